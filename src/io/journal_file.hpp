#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace axb {

// The journal's bytes on disk, with POSIX calls only. What the bytes say is
// the actions' business.

// A journal as found at start.
struct JournalFile {
    enum class Status { absent, read, refused };
    Status status = Status::absent;
    // read: the file's bytes; refused: why, as the end of a sentence that
    // begins with the path.
    std::string text;
};

// The file at `path`, refused when it is a symbolic link, not a regular file
// or another user's (the journal is the user's own).
JournalFile readJournal(const std::string& path);

// Replaces the file whole, so that a crash at any moment leaves the old bytes
// or the new ones: a temporary file (mode 0600) in the same folder, written and
// synced, renamed over the journal, the folder synced. False when any step
// failed; the journal is then as it was.
bool replaceJournal(const std::string& path, std::string_view bytes);

// Removes the journal (the folder synced); true also when there was none.
bool removeJournal(const std::string& path);

// Why no journal can be written at `path` (its folder missing, not a folder,
// or not writable), as the end of a sentence; nothing when it can.
std::optional<std::string> journalFolderProblem(const std::string& path);

}  // namespace axb
