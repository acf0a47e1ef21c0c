#include "editor/OriginCheckedWebView.h"

#include "editor/WebUiAddress.h"

OriginCheckedWebView::OriginCheckedWebView (const Options& options) : juce::WebBrowserComponent (options) {}

void OriginCheckedWebView::loadWebUiPage (const juce::String& pageUrl, const juce::String& baseUrl)
{
    // While a foreign page is still showing, it keeps running until the new page replaces it: it
    // stays untrusted until the new page has finished loading.
    const auto foreignPageShowing = topLevelUrl.isNotEmpty() && ! isShowingWebUiOrigin();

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
    topLevelUrl = url;
}
