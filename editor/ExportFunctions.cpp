#include "editor/ExportFunctions.h"

#include "editor/DragFolder.h"
#include "editor/ExportSource.h"
#include "editor/FileCopy.h"
#include "editor/HeldMouseButton.h"
#include "editor/PluginEditor.h"
#include "editor/WebViewAsyncCounter.h"

#include <memory>

namespace vorn::bridge
{
namespace
{
    constexpr auto kSaveDialogTitle = "Save audio as...";
    constexpr auto kSaveDialogPatterns = "*.mp3;*.wav";
    constexpr auto kDefaultSaveName = "audio.mp3";

    // Save mode, files selectable, warn about overwriting.
    constexpr int kSaveDialogFlags = juce::FileBrowserComponent::saveMode
                                     | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting;
    static_assert (kSaveDialogFlags == 134);

    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    using EditorPointer = juce::Component::SafePointer<VornGeneratorEditor>;

    /** The accepted source named by argument 0, which must be a string. */
    std::optional<juce::File> sourceArgument (const juce::Array<juce::var>& args)
    {
        if (args.isEmpty() || ! args[0].isString())
            return std::nullopt;

        return vorn::exports::exportableSource (args[0].toString());
    }

    void dragWhenPosted (const EditorPointer& editor, const juce::File& source, const Completion& answer)
    {
        if (editor == nullptr)
            return;

        // A drag lasts until its button comes up: with none held (a click handler runs after the
        // release) it would never end, so nothing is copied or dragged.
        if (! vorn::exports::isMouseButtonHeld())
        {
            answer (false);
            return;
        }

        // The source is tested again: it may have gone, or been replaced, since the call.
        const auto stillExportable = vorn::exports::exportableSource (source.getFullPathName());

        if (! stillExportable.has_value())
        {
            answer (false);
            return;
        }

        const auto fileToDrag = vorn::exports::prepareFileToDrag (*stillExportable);

        // The copy takes a moment, in which the button may have come up.
        answer (fileToDrag.has_value() && vorn::exports::isMouseButtonHeld()
                && editor->performExternalDragDropOfFiles ({ fileToDrag->getFullPathName() }, false, editor.getComponent(), nullptr));
    }

    void saveWhenChosen (const EditorPointer& editor, const juce::File& source, const juce::File& chosen, const Completion& answer)
    {
        if (editor == nullptr)
            return;

        if (chosen == juce::File())
        {
            answer (false);
            return;
        }

        // The name the user chose stands as it is, extension included; the dialog has already asked
        // before replacing a file there.
        // The copy reads the file that was checked, through one handle opened without waiting.
        const auto stillExportable = vorn::exports::exportableSource (source.getFullPathName());
        const auto opened = stillExportable.has_value() ? vorn::files::RegularFileStream::open (*stillExportable) : nullptr;
        answer (opened != nullptr && vorn::files::replaceWithCopy (*opened, chosen));
    }
} // namespace

void dragFile (const NativeCall& call)
{
    const auto source = sourceArgument (call.args);

    if (! source.has_value())
    {
        call.refuse();
        return;
    }

    // The drag starts from a posted job, once the page's call has returned.
    juce::MessageManager::callAsync ([editor = call.editor, source = *source, answer = call.answer, token = WebViewAsyncCounter::make()]
                                     { dragWhenPosted (editor, source, answer); });
}

void downloadFile (const NativeCall& call)
{
    const auto source = sourceArgument (call.args);

    if (! source.has_value())
    {
        call.refuse();
        return;
    }

    const auto proposedName = juce::File::createLegalFileName (call.args.size() >= 2 && call.args[1].isString() ? call.args[1].toString()
                                                                                                                : juce::String (kDefaultSaveName));

    const auto startingFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads").getChildFile (proposedName);
    auto chooser = std::make_shared<juce::FileChooser> (kSaveDialogTitle, startingFile, kSaveDialogPatterns, true, false, nullptr);

    // The completion owns the chooser, which lives until the dialog has closed and the completion
    // has run and been released.
    chooser->launchAsync (kSaveDialogFlags,
                          [chooser, editor = call.editor, source = *source, answer = call.answer, token = WebViewAsyncCounter::make()] (const juce::FileChooser& closed)
                          { saveWhenChosen (editor, source, closed.getResult(), answer); });
}
} // namespace vorn::bridge
