#include "editor/OriginCheckedWebView.h"

#include "editor/WebUiAddress.h"

namespace
{
/** JUCE shows a failed load as a "data:text/plain," page: plain text, which runs no script. */
bool isPlainTextPage (const juce::String& url) { return url.startsWithIgnoreCase ("data:text/plain,"); }
} // namespace

OriginCheckedWebView::OriginCheckedWebView (const Options& options) : juce::WebBrowserComponent (options) {}

void OriginCheckedWebView::loadWebUiPage (const juce::String& pageUrl, const juce::String& baseUrl)
{
    // While a foreign page is still showing, it keeps running until the new page replaces it: it
    // stays untrusted until the new page has finished loading. A page that runs no script cannot
    // call in that time, so over it the new page is trusted at once.
    const auto foreignPageShowing = topLevelUrl.isNotEmpty() && ! isShowingWebUiOrigin() && ! isPlainTextPage (topLevelUrl);

    webUiBaseUrl = baseUrl;

    if (! foreignPageShowing)
        topLevelUrl = pageUrl;

    goToURL (pageUrl);
}

bool OriginCheckedWebView::isShowingWebUiOrigin() const
{
    return vorn::webui::isSameOrigin (topLevelUrl, webUiBaseUrl);
}

void OriginCheckedWebView::pageFinishedLoading (const juce::String& url)
{
    // The engine starts with a blank page, whose finish may be reported after the editor has begun
    // loading its own page: it is the page being replaced, not the one replacing it.
    if (! anyPageFinished && url == "about:blank")
        return;

    anyPageFinished = true;
    topLevelUrl = url;
}
