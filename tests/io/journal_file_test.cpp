/*
 * Runs the journal's replace, remove, read and folder check against real files and compares the
 * outcome with what is then on disk. Each test works in a temporary folder of its own, whose list
 * of names also reveals files left behind. Reading is driven by a table: a case puts one kind of
 * object at the path, and a shared body checks the status and text that come back. A case that the
 * current user cannot set up is skipped, not failed.
 */
#include "io/journal_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "support/process.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using test::TempFolder;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the text is flushed and the file closed by the end of the
// statement. Earlier content is replaced.
void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(JournalFile, ReplaceWritesTheWholeFileWithMode0600WhateverTheUmaskAndLeavesNoTemporaryFile) {
    const TempFolder folder;
    const std::string path = folder / "journal";
    // The old file gets a wider mode, so a replacement that took over the existing mode would be
    // noticed.
    put(path, "old");
    ::chmod(path.c_str(), 0644);
    // With a umask of 0 no permission bit is masked out: a file created with 0666 would stay 0666,
    // so 0600 has to come from the replacement itself.
    const mode_t before = ::umask(0);
    // The result is checked after the umask is restored, because a failing ASSERT returns at once
    // and would leave the umask at 0 for later tests.
    const bool replaced = replaceJournal(path, "new journal\n");
    ::umask(before);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(contentOf(path), "new journal\n");
    struct stat found {};
    ASSERT_EQ(::stat(path.c_str(), &found), 0);
    // The mask drops the file type and keeps the permission and special bits: 0100600 becomes
    // 0600.
    EXPECT_EQ(found.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"journal"});
}

TEST(JournalFile, AReplaceThatFailsLeavesWhatWasThereAndNoTemporaryFile) {
    const TempFolder folder;
    // A folder cannot be renamed over.
    const std::string path = folder / "journal";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(replaceJournal(path, "new"));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"journal"});
    // Here the folder itself is missing, so there is no place for a temporary file either.
    EXPECT_FALSE(replaceJournal(folder / "missing/journal", "new"));
}

TEST(JournalFile, RemoveTakesTheFileAndIsFineWithoutOne) {
    const TempFolder folder;
    put(folder / "journal", "x");
    EXPECT_TRUE(removeJournal(folder / "journal"));
    EXPECT_TRUE(folder.names().empty());
    // The file is gone by now, and removing it again still counts as success.
    EXPECT_TRUE(removeJournal(folder / "journal"));
}

struct ReadCase {
    std::string name;
    // Makes what lies at the path; false when this machine cannot.
    std::function<bool(const TempFolder&, const std::string& path)> make;
    JournalFile::Status status;
    // The content for a file that was read, the reason for a refused one, and empty for an absent
    // one.
    std::string text;
    AXB_CASE_NAME(ReadCase)
};

class JournalRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(JournalRead, TellsAbsentReadAndRefused) {
    const TempFolder folder;
    const std::string path = folder / "journal";
    if (!GetParam().make(folder, path)) GTEST_SKIP() << "this user cannot make it";
    // Must return for the fifo as well, where a plain blocking open for reading would wait for a
    // writer and hang the test.
    const JournalFile file = readJournal(path);
    EXPECT_EQ(file.status, GetParam().status);
    EXPECT_EQ(file.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalRead,
    ::testing::Values(
        ReadCase{"absent", [](const TempFolder&, const std::string&) { return true; }, JournalFile::Status::absent, ""},
        ReadCase{"regular",
                 [](const TempFolder&, const std::string& path) {
                     put(path, "bytes");
                     return true;
                 },
                 JournalFile::Status::read, "bytes"},
        ReadCase{"symbolic_link",
                 [](const TempFolder& folder, const std::string& path) {
                     // The target is an ordinary file of the same user, so the link is the one
                     // reason to refuse.
                     put(folder / "elsewhere", "bytes");
                     return ::symlink((folder / "elsewhere").c_str(), path.c_str()) == 0;
                 },
                 JournalFile::Status::refused, "is a symbolic link"},
        ReadCase{"folder", [](const TempFolder&, const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; },
                 JournalFile::Status::refused, "is not a regular file"},
        ReadCase{"fifo", [](const TempFolder&, const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
                 JournalFile::Status::refused, "is not a regular file"},
        ReadCase{"other_owner",
                 [](const TempFolder&, const std::string& path) {
                     // Root could read the file whoever owns it, so the refusal has to come from
                     // comparing owners. For other users the chown is not tried and the case is
                     // skipped.
                     put(path, "bytes");
                     // Only root can give a file away.
                     return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
                 },
                 JournalFile::Status::refused, "belongs to another user"}),
    [](const auto& c) { return c.param.name; });

TEST(JournalFile, AFolderThatCannotTakeTheJournalIsSaid) {
    const TempFolder folder;
    // No problem is reported although the journal does not exist yet; its folder is what counts.
    EXPECT_EQ(journalFolderProblem(folder / "journal"), std::nullopt);
    EXPECT_EQ(journalFolderProblem(folder / "missing/journal"),
              "cannot be written: its folder " + (folder / "missing") + " does not exist");
    // The path's parent exists this time but is a regular file, which gets a message of its own.
    put(folder / "file", "");
    EXPECT_EQ(journalFolderProblem(folder / "file/journal"), "cannot be written: " + (folder / "file") + " is not a folder");
}

}  // namespace
}  // namespace axb
