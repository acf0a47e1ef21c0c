// The exports of the built VST3 plug-in's editor in a host, on an X server of this program's own,
// with real input made through XTEST: a press on the page makes the page call dragFile, and the
// pointer drags the file onto another X client that takes file drops; the save dialog of
// downloadFile (JUCE's own, as no desktop chooser is installed) is answered with keys. The plug-in's
// web view runs JUCE's embedded helper program here.

#include "EndToEndSupport.h"
#include "FileDragGesture.h"
#include "PageDriver.h"
#include "PrivateDisplay.h"
#include "tests/host/support/EditorHostProcess.h"
#include "tests/host/support/PluginHost.h"
#include "tests/support/ScopedHomeFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

namespace
{
using namespace brindlewave::host;
using namespace vorn::e2e;

// Real input on a screen of this program's own, then X readied for the editors.
const PrivateDisplay display;
const bool processPrepared = prepareProcessForEditors();

constexpr int kLoadTimeoutMs = 60000;
constexpr int kDialogTimeoutMs = 20000;
constexpr int kAnswerTimeoutMs = 10000;
constexpr auto kSaveDialogTitle = "Save audio as...";

// Right of the editor, which sits at the top left of the 1280 x 800 screen.
const juce::Rectangle<int> kDropTargetBounds { 1150, 20, 120, 120 };

void dispatchMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); }

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** `size` bytes that start like a WAV file and go on with a pattern of their own (`seed`). */
juce::MemoryBlock audioLikeBytes (size_t size, int seed)
{
    juce::MemoryBlock bytes (size);
    juce::Random random (seed);

    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) random.nextInt (256);

    bytes.copyFrom ("RIFF\0\0\0\0WAVE", 0, 12);
    return bytes;
}

/** JUCE shows the desktop's save dialog instead of its own when zenity or kdialog is installed. */
bool desktopSaveDialogInstalled()
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        for (const auto* program : { "zenity", "kdialog" })
            if (juce::File (folder).getChildFile (program).existsAsFile())
                return true;

    return false;
}

bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.getParentDirectory().createDirectory() && file.replaceWithData (bytes.getData(), bytes.getSize());
}

class ExportsInHost : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "no display: the export tests need one (run them under xvfb-run)";

        ASSERT_TRUE (processPrepared);
        ASSERT_TRUE (input.isAvailable()) << "the display has no XTEST extension";
        ASSERT_TRUE (webUi.start());
        setenv ("BRINDLEWAVE_WEBUI_URL", webUi.getBaseUrl().toRawUTF8(), 1);

        auto loaded = loadBuiltVst3 (48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        plugin = std::move (loaded.instance);

        const auto openedAtMs = juce::Time::currentTimeMillis();
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        page = driver.waitForLoadAfterFirstProbe (openedAtMs, kLoadTimeoutMs);
        ASSERT_TRUE (page.has_value()) << "the page never loaded in the plug-in's editor";
    }

    void TearDown() override
    {
        editor.reset();
        plugin.reset();
        unsetenv ("BRINDLEWAVE_WEBUI_URL");
    }

    bool dropTargetShows (const DropTargetProcess& target) const
    {
        return driver.waitUntil ([&]
                                 { return target.isReady(); },
                                 kLoadTimeoutMs);
    }

    juce::File dataFolder() const { return home.applicationDataFolder().getChildFile ("Brindlewave"); }
    juce::File cacheFile (const juce::String& name) const { return dataFolder().getChildFile ("audio_cache").getChildFile (name); }
    juce::File draggedFile (const juce::String& name) const { return dataFolder().getChildFile ("dragged").getChildFile (name); }

    vorn::test::ScopedHomeFolder home;
    vorn::test::TempFolder temporary;
    XTestInput input;
    DevServer webUi { quietPageOptions() };
    PageDriver driver { webUi, dispatchMessages };
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::optional<PageDriver::Load> page;
};
} // namespace

//==============================================================================
TEST_F (ExportsInHost, DragsTheFileThePageNamesOntoAnotherProgram)
{
    const DropTargetProcess target (kDropTargetBounds);
    ASSERT_TRUE (dropTargetShows (target));

    const auto take = cacheFile ("take.wav");
    const auto blocked = cacheFile ("blocked.wav");
    const auto result = temporary.child ("results/result #1 take.mp3");
    const auto lastOne = cacheFile ("last.wav");

    struct Case
    {
        const char* what;
        std::function<bool()> arrange;
        juce::File source, expectedDrop;
    };

    // In order: each case finds the drag folder as the cases before it left it.
    const std::vector<Case> cases {
        { "first drag: a copy in the drag folder", [&]
          { return writeFile (take, audioLikeBytes (4000, 1)); },
          take,
          draggedFile ("take.wav") },
        { "same file again: the copy is reused", []
          { return true; },
          take,
          draggedFile ("take.wav") },
        { "another take of the same length: a copy of its own", [&]
          { return writeFile (take, audioLikeBytes (4000, 2)); },
          take,
          draggedFile ("take(2).wav") },
        { "a take of another length: the next number", [&]
          { return writeFile (take, audioLikeBytes (5000, 3)); },
          take,
          draggedFile ("take(3).wav") },
        { "a result download with a space and a # in its name", [&]
          { return writeFile (result, audioLikeBytes (3000, 4)); },
          result,
          draggedFile (result.getFileName()) },
        { "a folder in the way of the copy: the source itself", [&]
          { return writeFile (blocked, audioLikeBytes (2000, 5)) && writeFile (draggedFile ("blocked.wav/keep"), audioLikeBytes (10, 6)); },
          blocked,
          blocked },
        { "a drag folder that cannot be made: the source itself", [&]
          { return writeFile (lastOne, audioLikeBytes (2000, 7)) && dataFolder().getChildFile ("dragged").deleteRecursively()
                   && dataFolder().getChildFile ("dragged").replaceWithText ("not a folder"); },
          lastOne,
          lastOne },
    };

    std::map<juce::String, juce::MemoryBlock> copiesSoFar;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto& [path, bytes] : copiesSoFar)
            EXPECT_EQ (bytesOf (juce::File (path)), bytes) << "an earlier copy changed: " << path;

        ASSERT_TRUE (c.arrange());

        const auto outcome = dragFileOutOfPage (driver, *page, input, target, editor->getScreenBounds().getCentre(), c.source.getFullPathName());

        ASSERT_EQ (outcome.answer.json(), "true");
        ASSERT_EQ (outcome.dropped.joinIntoString (" | ").toStdString(), c.expectedDrop.getFullPathName().toStdString());
        EXPECT_EQ (bytesOf (c.expectedDrop), bytesOf (c.source)) << "the host got other bytes than the page named";

        if (c.expectedDrop != c.source)
            copiesSoFar[c.expectedDrop.getFullPathName()] = bytesOf (c.expectedDrop);
    }
}

TEST_F (ExportsInHost, WithNoButtonHeldDragFileStartsNoDragAndLeavesThePointerFree)
{
    // A drag lasts until its button comes up. Started with none held it would keep the pointer of
    // the whole display, and the user's next press-and-drag anywhere would drop the file there.
    const DropTargetProcess target (kDropTargetBounds);
    ASSERT_TRUE (dropTargetShows (target));

    const auto take = cacheFile ("take.wav");
    ASSERT_TRUE (writeFile (take, audioLikeBytes (4000, 9)));
    const auto path = take.getFullPathName();
    const auto onThePage = editor->getScreenBounds().getCentre();

    {
        SCOPED_TRACE ("from a click handler, after the release");
        const auto id = driver.callOnNextClick (*page, "dragFile", { path });
        ASSERT_TRUE (id.isNotEmpty());

        input.moveTo (onThePage);
        input.pressButton();
        input.releaseButton();

        EXPECT_EQ (driver.answerTo (id, kAnswerTimeoutMs).json(), "false");
        EXPECT_TRUE (input.pointerIsFree());
    }

    {
        SCOPED_TRACE ("with no press at all");
        EXPECT_EQ (driver.call (*page, "dragFile", { path }).json(), "false");
        EXPECT_TRUE (input.pointerIsFree());
    }

    {
        SCOPED_TRACE ("the user's next press-and-drag, from a bare spot of the screen onto the drop target");
        const auto besideTheEditor = juce::Point<int> (editor->getScreenBounds().getRight() + 40, kDropTargetBounds.getBottom() + 100);
        ASSERT_FALSE (editor->getScreenBounds().contains (besideTheEditor));

        input.moveTo (besideTheEditor);
        input.pressButton();
        input.glideTo (kDropTargetBounds.getCentre(), 20);
        driver.pause (500);
        input.releaseButton();
        driver.pause (1000);

        EXPECT_EQ (target.droppedFiles().joinIntoString (" | ").toStdString(), "");
        EXPECT_FALSE (draggedFile ("take.wav").exists()) << "a copy was made for a drag that could not be";
    }

    {
        SCOPED_TRACE ("the drag from a press still works");
        const auto outcome = dragFileOutOfPage (driver, *page, input, target, onThePage, path);
        EXPECT_EQ (outcome.answer.json(), "true");
        EXPECT_EQ (outcome.dropped.joinIntoString (" | ").toStdString(), draggedFile ("take.wav").getFullPathName().toStdString());
    }
}

TEST (FileDragOnX11, WithNoButtonHeldJuceTakesNoPointer)
{
    // JUCE's own drag answers false with no button held, however late the button came up: a
    // caller that found one held a moment before is still safe.
    if (! haveDisplay())
        GTEST_SKIP() << "no display: the export tests need one (run them under xvfb-run)";

    ASSERT_TRUE (processPrepared);
    const XTestInput input;
    ASSERT_TRUE (input.isAvailable());

    const vorn::test::TempFolder folder;
    const auto file = folder.child ("take.wav");
    ASSERT_TRUE (file.replaceWithText ("a take"));

    juce::Component source;
    source.setBounds (100, 100, 200, 200);
    source.addToDesktop (0);
    source.setVisible (true);
    dispatchMessages();

    EXPECT_FALSE (juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, &source));
    EXPECT_TRUE (input.pointerIsFree());
}

TEST_F (ExportsInHost, APressThatCallsAnotherFunctionKeepsItsReleaseOutsideTheWindow)
{
    // Only a drag takes the pointer from the page. A page that calls the plug-in while a button is
    // held (a level meter polled during a slider drag, a hold-to-record button) must still get the
    // mouseup when the button comes up beyond the window, or its slider stays stuck to the pointer
    // and recording never stops.
    const auto pressAt = editor->getScreenBounds().getCentre();
    const auto beyondTheWindow = editor->getScreenBounds().getBottomRight() + juce::Point<int> (60, 40);

    for (const auto* name : { "getDawBpm", "startListening" })
    {
        SCOPED_TRACE (name);

        const auto id = driver.callOnNextPress (*page, name, {}, true);
        ASSERT_TRUE (id.isNotEmpty());

        input.moveTo (pressAt);
        input.pressButton();
        EXPECT_TRUE (driver.answerTo (id, kAnswerTimeoutMs).reported) << "the call made by the press was not answered";

        input.glideTo (beyondTheWindow, 20);
        input.releaseButton();

        EXPECT_TRUE (driver.waitForRelease (id, kAnswerTimeoutMs)) << "the page never saw the button come up";
    }
}

TEST_F (ExportsInHost, ADragOfThePageEndsWithItsButtonAndLetsThePointerGo)
{
    // A drag of the page's own (a clip dragged out, a link, a selection) begins in the web view's
    // process only once the page has handled its dragstart. A button that comes up before then
    // must still end it: else the page waits for a drop that never comes, and the web view keeps
    // the pointer of the whole display until the next click, which drops the drag wherever it lands.
    const DropTargetProcess target (kDropTargetBounds);
    ASSERT_TRUE (dropTargetShows (target));

    const auto clip = temporary.child ("clip.wav");
    const auto pressAt = editor->getScreenBounds().getCentre();

    struct Case
    {
        const char* what;
        bool releasedBeforeTheDragBegins;
        juce::StringArray expectedDrops;
    };

    const std::vector<Case> cases {
        { "the button up before the drag began: it ends with no drop", true, {} },
        { "the button held: the drag goes onto the other program and drops there", false, { clip.getFullPathName() } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The image of a drag that found no drop slides back to where the drag began, then goes.
        ASSERT_TRUE (driver.waitUntil ([&]
                                       { return input.isUncovered (editor->getPeer()->getNativeHandle()); },
                                       kAnswerTimeoutMs))
            << "another window stays over the editor";

        const auto id = driver.dragOnNextPress (*page, juce::URL (clip).toString (false));
        ASSERT_TRUE (id.isNotEmpty());

        input.moveTo (pressAt);
        input.pressButton();
        input.glideTo (pressAt + juce::Point<int> (30, 20), 10);
        ASSERT_TRUE (driver.waitForDrag (id, PageDriver::DragStep::starting, kAnswerTimeoutMs)) << "the press and move started no drag";

        juce::StringArray dropped;

        if (c.releasedBeforeTheDragBegins)
        {
            input.releaseButton();
            driver.letDragBegin (*page);
        }
        else
        {
            driver.letDragBegin (*page);
            dropped = dropOntoTarget (driver, input, target);
        }

        EXPECT_TRUE (driver.waitForDrag (id, PageDriver::DragStep::ended, kAnswerTimeoutMs)) << "the page never heard its drag end";
        EXPECT_TRUE (input.pointerIsFree());
        EXPECT_EQ (dropped.joinIntoString (" | ").toStdString(), c.expectedDrops.joinIntoString (" | ").toStdString());
    }
}

/** downloadFile's dialog: JUCE's own, answered with keys once it has the keyboard. */
class SaveDialogInHost : public ExportsInHost
{
protected:
    void SetUp() override
    {
        if (desktopSaveDialogInstalled())
            GTEST_SKIP() << "zenity or kdialog is installed: the test answers JUCE's own dialog only";

        ExportsInHost::SetUp();

        if (! HasFatalFailure() && ! IsSkipped())
        {
            ASSERT_TRUE (downloads.createDirectory());
            ASSERT_TRUE (writeFile (take, audioLikeBytes (6000, 8)));
        }
    }

    bool waitForDialogToTakeTheKeyboard() const
    {
        return driver.waitUntil ([this]
                                 { return input.titleOfFocusedWindow() == kSaveDialogTitle; },
                                 kDialogTimeoutMs);
    }

    const juce::File downloads = home.home().getChildFile ("Downloads");
    const juce::File take = cacheFile ("take.wav");
};

TEST_F (SaveDialogInHost, CopiesTheFileUnderTheNameChosen)
{
    const auto path = take.getFullPathName();

    struct Case
    {
        const char* what;
        juce::Array<juce::var> args;
        const char* key;
        const char* expectedAnswer;
        const char* savedAs;
    };

    const std::vector<Case> cases {
        { "no name given: audio.mp3 proposed and taken", { path }, "Return", "true", "audio.mp3" },
        { "characters that names cannot hold dropped; the WAV keeps its bytes under .mp3", { path, "take: final/mix?.mp3" }, "Return", "true", "take finalmix.mp3" },
        { "cancelled", { path, 42 }, "Escape", "false", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto filesBefore = downloads.getNumberOfChildFiles (juce::File::findFiles);

        const auto id = driver.startCall (*page, "downloadFile", c.args, kDialogTimeoutMs);
        ASSERT_TRUE (waitForDialogToTakeTheKeyboard()) << "the save dialog never took the keyboard";

        input.tapKey (c.key);
        EXPECT_EQ (driver.answerTo (id, kDialogTimeoutMs).json(), c.expectedAnswer);

        if (c.savedAs != nullptr)
            EXPECT_EQ (bytesOf (downloads.getChildFile (c.savedAs)), bytesOf (take));
        else
            EXPECT_EQ (downloads.getNumberOfChildFiles (juce::File::findFiles), filesBefore);
    }
}

TEST_F (SaveDialogInHost, StillOpenWhenTheEditorClosesItCopiesNothing)
{
    driver.startCall (*page, "downloadFile", { take.getFullPathName(), "late.mp3" }, kDialogTimeoutMs);
    ASSERT_TRUE (waitForDialogToTakeTheKeyboard());

    editor.reset();
    ASSERT_TRUE (input.findShownWindow (kSaveDialogTitle).has_value()) << "closing the editor closed the dialog";

    // The user confirms the proposed name after the window has gone.
    input.tapKey ("Return");
    ASSERT_TRUE (driver.waitUntil ([this]
                                   { return ! input.findShownWindow (kSaveDialogTitle).has_value(); },
                                   kDialogTimeoutMs));
    driver.pause (500);

    EXPECT_FALSE (downloads.getChildFile ("late.mp3").exists());
}
