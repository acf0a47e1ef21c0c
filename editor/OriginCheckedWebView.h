#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

/** The editor's web view, which knows whether the page it shows at the top level comes from the
    web UI's own origin.

    JUCE hands a native function no hint of which page called it, so the editor asks this view
    instead: the native functions serve only a page of the web UI's origin and refuse every other.
    The address is the one the editor last loaded itself, replaced by the address of every page that
    finishes loading at the top level (a link, a redirect, a script navigation, the engine's error
    page), except the blank page the engine starts with.
*/
class OriginCheckedWebView : public juce::WebBrowserComponent
{
public:
    explicit OriginCheckedWebView (const Options& options);

    /** Loads a page of the web UI: `pageUrl` is trusted when its origin is that of `webUiBaseUrl`. */
    void loadWebUiPage (const juce::String& pageUrl, const juce::String& webUiBaseUrl);

    /** True while the top-level page is of the web UI's origin. Message thread. */
    bool isShowingWebUiOrigin() const;

    /** True while the top-level page is the engine's error page, which it shows when a load fails
        (no connection, a connection reset): no page that a server sent shows. Message thread.
    */
    bool isShowingEngineErrorPage() const;

    /** Counts the documents shown at the top level: it moves on before the scripts of a new page
        run, so a call stamped with it can tell later whether the page that made it is still there.
        Message thread.
    */
    int getDocumentNumber() const { return documentNumber; }

    void pageFinishedLoading (const juce::String& url) override;

private:
    static Options withDocumentCount (const Options& options, OriginCheckedWebView& view);

    juce::String topLevelUrl, webUiBaseUrl;
    bool anyPageFinished = false;
    int documentNumber = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OriginCheckedWebView)
};
