#include "editor/OriginCheckedWebView.h"

#include "editor/WebUiAddress.h"

namespace
{
const juce::Identifier documentStartedEvent { "brindlewaveDocumentStarted" };

// Runs at the start of every document of the top frame, before the page's own scripts: the event
// reaches the editor before any call of the new page, through the same channel.
constexpr auto announceDocumentScript = "window.__JUCE__.backend.emitEvent(\"brindlewaveDocumentStarted\", {});";
} // namespace

OriginCheckedWebView::OriginCheckedWebView (const Options& options)
    : juce::WebBrowserComponent (withDocumentCount (options, *this))
{
}

juce::WebBrowserComponent::Options OriginCheckedWebView::withDocumentCount (const Options& options, OriginCheckedWebView& view)
{
    // JUCE's page-side script numbers calls from 0 in every document: an answer given late to a
    // page that has reloaded since would settle the new page's call of the same number.
    return options.withUserScript (announceDocumentScript)
        .withEventListener (documentStartedEvent, [&view] (const juce::var&)
                            { ++view.documentNumber; });
}

void OriginCheckedWebView::loadWebUiPage (const juce::String& pageUrl, const juce::String& baseUrl)
{
    // While a foreign page is still showing, it keeps running until the new page replaces it: it
    // stays untrusted until the new page has finished loading. A page that runs no script cannot
    // call in that time, so over it the new page is trusted at once.
    const auto foreignPageShowing = topLevelUrl.isNotEmpty() && ! isShowingWebUiOrigin() && ! vorn::webui::isEngineErrorPage (topLevelUrl);

    webUiBaseUrl = baseUrl;

    if (! foreignPageShowing)
        topLevelUrl = pageUrl;

    goToURL (pageUrl);
}

bool OriginCheckedWebView::isShowingWebUiOrigin() const
{
    return vorn::webui::isSameOrigin (topLevelUrl, webUiBaseUrl);
}

bool OriginCheckedWebView::isShowingEngineErrorPage() const { return vorn::webui::isEngineErrorPage (topLevelUrl); }

void OriginCheckedWebView::pageFinishedLoading (const juce::String& url)
{
    // The engine starts with a blank page, whose finish may be reported after the editor has begun
    // loading its own page: it is the page being replaced, not the one replacing it.
    if (! anyPageFinished && url == "about:blank")
        return;

    anyPageFinished = true;
    topLevelUrl = url;
}
