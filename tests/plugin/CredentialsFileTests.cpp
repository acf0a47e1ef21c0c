/*
 * Tests for the saved sign-in file, credentials.json, in the user application data folder. They
 * check reading it into a processor's saved username, password and server, and writing it with
 * writeCredentialsFile: exact round trip, CR LF layout, owner-only mode and no leftover temporary
 * file. They also check failure when a folder or file sits where the other is expected, and
 * deleting it. Each case starts from a folder that freshAppDataFolder has just removed, and reads
 * the processor's fields under its stateMutex.
 */
#include "ProductConstants.h"
#include "plugin/CredentialsFile.h"
#include "plugin/PluginProcessor.h"
#include "tests/plugin/ScratchHome.h"
#include "tests/support/CaseName.h"
#include "tests/support/NestedJson.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// The saved sign-in file, read into a processor and written owner-only.

namespace
{
namespace credentials = vorn::credentials;

constexpr auto kServerOrigin = "http://127.0.0.1:5173";
// Built once for the whole program, so the pointer its c_str gives to the NestedTooDeeply case
// stays valid while the case list is in use.
const std::string hostileFile = vorn::test::withHostileNesting (R"("username": "ada", "password": "pw")");

class CredentialsFileTest : public testing::Test
{
protected:
    // Clears the folder before each case, so a processor built in the test body finds no file
    // unless the case writes one.
    void SetUp() override { folder = brindlewave::test::freshAppDataFolder(); }

    juce::File file() const { return folder.getChildFile ("credentials.json"); }

    // Creates the folder first, because SetUp has just removed it and the file cannot be written
    // without it.
    void writeRaw (const juce::String& text) const
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (file().replaceWithText (text));
    }

    // Takes both fields under one lock of stateMutex, so the pair read is consistent.
    static std::pair<juce::String, juce::String> savedPairOf (VornGeneratorProcessor& processor)
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        return { processor.savedUsername, processor.savedPassword };
    }

    static juce::String savedServerOf (VornGeneratorProcessor& processor)
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        return processor.savedServerOrigin;
    }

    // Keeps the permission bits, including setuid, setgid and sticky, from stat; for example a
    // mode of 0100600 gives 0600. Answers -1 when stat fails, which never equals an expected mode.
    static int modeOf (const juce::File& f)
    {
        struct stat info
        {
        };
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    juce::File folder;
};

//==============================================================================
struct ReadCase
{
    const char* name;
    const char* text; // nullptr: no file
    const char* username; // nullptr: every field keeps its value
    const char* password;
    const char* server; // nullptr: the default server URL's origin
};

// Names the case in test listings.
void PrintTo (const ReadCase& c, std::ostream* out) { *out << c.name; }

class CredentialsReadTest : public CredentialsFileTest, public testing::WithParamInterface<ReadCase>
{
};

// The processor is seeded with kept-* values before reading, so a case can tell a field left alone
// from one cleared to empty.
TEST_P (CredentialsReadTest, ReadsAnObjectAndIgnoresEverythingElse)
{
    const auto& c = GetParam();

    if (c.text != nullptr)
        writeRaw (juce::CharPointer_UTF8 (c.text));

    VornGeneratorProcessor processor;
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        processor.savedUsername = "kept-user";
        processor.savedPassword = "kept-password";
        processor.savedServerOrigin = "kept-server";
    }

    processor.readCredentialsFile();

    const auto [username, password] = savedPairOf (processor);

    if (c.username == nullptr)
    {
        EXPECT_EQ (username, "kept-user");
        EXPECT_EQ (password, "kept-password");
        EXPECT_EQ (savedServerOf (processor), "kept-server");
    }
    else
    {
        EXPECT_EQ (username, juce::String (juce::CharPointer_UTF8 (c.username)));
        EXPECT_EQ (password, juce::String (juce::CharPointer_UTF8 (c.password)));
        EXPECT_EQ (savedServerOf (processor), c.server != nullptr ? juce::String (c.server) : "https://" + juce::String (brindlewave::kWebUiHost).toLowerCase());
    }

    // Only writeRaw creates the folder, so it exists just in the cases that have file text.
    EXPECT_EQ (folder.exists(), c.text != nullptr) << "reading never creates the folder";
}

// An object fills all three fields and any member it lacks becomes empty: OnlyUsername leaves the
// password empty, the number 42 is read as the text "42", and an empty server stays empty rather
// than taking the default. Arrays, bare strings, non-JSON, the deeply nested text, an empty file
// and no file all leave every kept value as it was.
INSTANTIATE_TEST_SUITE_P (
    Files,
    CredentialsReadTest,
    testing::Values (ReadCase { "Pair", R"({"username": "ada", "password": "p\u00e4ss \"w\""})", "ada", "p\xc3\xa4ss \"w\"", nullptr },
                     ReadCase { "ExtraMembersIgnored", R"({"x": 1, "password": "pw", "username": "ada"})", "ada", "pw", nullptr },
                     ReadCase { "OnlyUsername", R"({"username": "ada"})", "ada", "", nullptr },
                     ReadCase { "NumberUsername", R"({"username": 42, "password": "pw"})", "42", "pw", nullptr },
                     ReadCase { "EmptyObject", "{}", "", "", nullptr },
                     ReadCase { "PairOfItsServer", R"({"username": "ada", "password": "pw", "server": "http://127.0.0.1:5173"})", "ada", "pw", kServerOrigin },
                     ReadCase { "EmptyServerBelongsToNone", R"({"username": "ada", "password": "pw", "server": ""})", "ada", "pw", "" },
                     ReadCase { "Array", R"(["ada", "pw"])", nullptr, nullptr, nullptr },
                     ReadCase { "BareString", R"("ada")", nullptr, nullptr, nullptr },
                     ReadCase { "NotJson", "username=ada", nullptr, nullptr, nullptr },
                     ReadCase { "NestedTooDeeply", hostileFile.c_str(), nullptr, nullptr, nullptr },
                     ReadCase { "EmptyFile", "", nullptr, nullptr, nullptr },
                     ReadCase { "NoFile", nullptr, nullptr, nullptr, nullptr }),
    vorn::test::caseName);

// No explicit readCredentialsFile call here: building the processor reads the file on its own.
TEST_F (CredentialsFileTest, TheConstructorLoadsTheSavedPair)
{
    writeRaw (R"({"username": "ada", "password": "secret"})");

    VornGeneratorProcessor processor;

    EXPECT_EQ (savedPairOf (processor), std::make_pair (juce::String ("ada"), juce::String ("secret")));
}

// A directory named credentials.json blocks both paths: the processor reads nothing and the write
// fails without removing it.
TEST_F (CredentialsFileTest, AFolderInTheFilesPlaceIsNeitherReadNorReplaced)
{
    ASSERT_TRUE (file().createDirectory().wasOk());

    VornGeneratorProcessor processor;
    EXPECT_EQ (savedPairOf (processor).first, juce::String());

    EXPECT_FALSE (credentials::writeCredentialsFile ("ada", "secret", kServerOrigin));
    EXPECT_TRUE (file().isDirectory());
    // With hidden entries ignored, the one child is the blocking directory; the next check counts
    // files with hidden ones included, so a hidden temporary file would also be caught.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1)
        << "no temporary file is left behind";
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}

// Here the app data folder itself is a plain file, so the write cannot create the folder and
// fails, and a processor finds no pair.
TEST_F (CredentialsFileTest, AFileInTheFoldersPlaceMakesWritesFailAndReadsFindNothing)
{
    ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    EXPECT_FALSE (credentials::writeCredentialsFile ("ada", "secret", kServerOrigin));
    EXPECT_TRUE (folder.existsAsFile());

    VornGeneratorProcessor processor;
    EXPECT_EQ (savedPairOf (processor).first, juce::String());
}

//==============================================================================
TEST_F (CredentialsFileTest, WritesTheMultiLineFormThatReadsBackExactly)
{
    // A non-ASCII first character and a password with a quote, a backslash, a newline and braces
    // make the writer escape everything JSON needs escaped.
    const juce::String username (juce::CharPointer_UTF8 ("\xc3\xa5"
                                                         "da"));
    const juce::String password ("p\"w\\ord\nwith {json}");

    ASSERT_TRUE (credentials::writeCredentialsFile (username, password, kServerOrigin)) << "creates the missing folders";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file().loadFileAsData (bytes));
    const auto text = bytes.toString();

    // 0xef would be the first byte of a UTF-8 byte-order mark.
    EXPECT_NE ((uint8_t) bytes[0], 0xef) << "no byte-order mark";
    EXPECT_TRUE (text.contains ("\r\n")) << "multi-line, CR LF";
    // Removing every CR LF pair must leave no newline, so no line ends in a bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line end is CR LF";
    EXPECT_LT (text.indexOf ("\"username\""), text.indexOf ("\"password\""));
    EXPECT_LT (text.indexOf ("\"password\""), text.indexOf ("\"server\""));

    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed["username"].toString(), username);
    EXPECT_EQ (parsed["password"].toString(), password);
    EXPECT_EQ (parsed["server"].toString(), kServerOrigin);

    // A fresh processor reads the file back in its constructor, which proves the written form is
    // the one the reader accepts.
    VornGeneratorProcessor processor;
    EXPECT_EQ (savedPairOf (processor), std::make_pair (username, password));
    EXPECT_EQ (savedServerOf (processor), kServerOrigin);
}

TEST_F (CredentialsFileTest, TheFileIsOwnerOnlyWhateverTheUmaskAndTheOldFile)
{
    // The mode must not depend on the process umask, which a host may have opened wide (0) or set
    // oddly (0277 would even take the owner's own write and read bits from a new file).
    for (const auto mask : { mode_t { 0 }, mode_t { 0277 }, mode_t { 022 } })
    {
        // Each round first leaves an existing file readable by others, so the writer must set the
        // mode, not just keep what it finds.
        writeRaw ("{}");
        ASSERT_EQ (::chmod (file().getFullPathName().toRawUTF8(), 0644), 0);

        // The umask is changed only around the write and restored before any assertion, so a
        // failing ASSERT cannot leave the process with the test's mask.
        const auto previousMask = ::umask (mask);
        const bool written = credentials::writeCredentialsFile ("ada", "secret", kServerOrigin);
        ::umask (previousMask);

        ASSERT_TRUE (written) << "umask " << mask;
        EXPECT_EQ (modeOf (file()), 0600) << "umask " << mask;
        EXPECT_EQ (juce::JSON::parse (file())["password"].toString(), "secret");
        // The folder must hold just credentials.json after each round, hidden files included.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file is left behind";
    }
}

TEST_F (CredentialsFileTest, ReplacingKeepsOnlyTheLatestPair)
{
    ASSERT_TRUE (credentials::writeCredentialsFile ("first", "one", kServerOrigin));
    // The second write replaces the first pair as a whole; nothing of "first" or "one" remains.
    ASSERT_TRUE (credentials::writeCredentialsFile ("second", "two", kServerOrigin));

    const auto parsed = juce::JSON::parse (file());
    EXPECT_EQ (parsed["username"].toString(), "second");
    EXPECT_EQ (parsed["password"].toString(), "two");
}

TEST_F (CredentialsFileTest, DeletingAMissingFileIsNoError)
{
    // Runs with neither file nor folder present and must not fail.
    credentials::deleteCredentialsFile();
    EXPECT_FALSE (file().exists());

    ASSERT_TRUE (credentials::writeCredentialsFile ("ada", "secret", kServerOrigin));
    credentials::deleteCredentialsFile();
    EXPECT_FALSE (file().exists());
    // Deleting removes only the file; the folder it sat in stays.
    EXPECT_TRUE (folder.isDirectory());
}
} // namespace
