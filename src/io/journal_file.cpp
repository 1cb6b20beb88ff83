/*
 * Keeps the journal's bytes on disk so that they survive a crash. readJournal checks what lies at
 * the path before and after opening it; replaceJournal writes a temporary file and renames it over
 * the journal; removeJournal unlinks it. The last two then sync the containing folder, because a
 * changed folder entry is not on disk until the folder itself is synced.
 */
#include "io/journal_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/file_contents.hpp"

namespace axb {
namespace {

// Far above any journal a session writes (a few hundred bytes a window).
constexpr off_t largestJournal = 4 << 20;

// "journal" gives ".", "/journal" gives "/", and "/a/b" gives "/a".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, since trying again could loop for ever.
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool syncRetrying(int fd) {
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // A file system that cannot sync a folder has nothing to sync.
    return result == 0 || errno == EINVAL || errno == ENOTSUP;
}

// The rename or unlink in the folder reaches the disk.
bool syncFolder(const std::string& path) {
    const int fd = openRetrying(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = syncRetrying(fd);
    ::close(fd);
    return synced;
}

JournalFile refused(std::string why) { return {JournalFile::Status::refused, std::move(why)}; }

std::string cannotRead(int error) { return std::string("cannot be read: ") + std::strerror(error); }

}  // namespace

JournalFile readJournal(const std::string& path) {
    struct stat found {};
    // lstat looks at the link itself; stat would follow it and the check for links below could not
    // work.
    if (::lstat(path.c_str(), &found) != 0) {
        // The default status is absent: a missing journal is an ordinary result, not a refusal.
        if (errno == ENOENT) return {};
        return refused(cannotRead(errno));
    }
    if (S_ISLNK(found.st_mode)) return refused("is a symbolic link");
    if (!S_ISREG(found.st_mode)) return refused("is not a regular file");
    if (found.st_uid != ::geteuid()) return refused("belongs to another user");
    // The limit is 4 << 20, or 4194304 bytes; a file of exactly that size is still read.
    if (found.st_size > largestJournal) return refused("is too large to be a journal");
    // Neither following a link nor waiting on a FIFO put there since the look.
    const int fd = openRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refused(cannotRead(errno));
    struct stat opened {};
    // The same device and inode mean that the opened file is the one examined above, so the checks
    // of its type and owner hold for this descriptor.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != found.st_dev || opened.st_ino != found.st_ino) {
        ::close(fd);
        return refused("changed while it was opened");
    }
    // The limit is applied again because the file may have grown since its size was taken.
    FileContents read = readToEnd(fd, static_cast<std::size_t>(largestJournal));
    ::close(fd);
    if (read.error == EFBIG) return refused("is too large to be a journal");
    if (read.error != 0) return refused(cannotRead(read.error));
    return {JournalFile::Status::read, std::move(read.text)};
}

bool replaceJournal(const std::string& path, std::string_view bytes) {
    // mkstemp fills in the X's in place, so the string must be modifiable. The file shares the
    // journal's folder because rename cannot cross file systems.
    std::string temporary = path + ".tmp-XXXXXX";
    // mkstemp makes the file with mode 0600, whatever the umask.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The bytes are synced before the rename; otherwise a crash could leave the journal's name on
    // a file whose contents never reached the disk.
    const bool written = writeAll(fd, bytes) && syncRetrying(fd);
    // close can report a late write error, so its result counts as well. It runs even when writing
    // failed, so the descriptor is not leaked.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return syncFolder(path);
}

bool removeJournal(const std::string& path) {
    // With no file there, nothing in the folder changed and no sync is needed.
    if (::unlink(path.c_str()) != 0) return errno == ENOENT;
    return syncFolder(path);
}

std::optional<std::string> journalFolderProblem(const std::string& path) {
    const std::string folder = folderOf(path);
    struct stat found {};
    if (::stat(folder.c_str(), &found) != 0) return "cannot be written: its folder " + folder + " does not exist";
    if (!S_ISDIR(found.st_mode)) return "cannot be written: " + folder + " is not a folder";
    // Making and renaming a file needs both write and search permission on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "cannot be written: its folder " + folder + " is not writable";
    return std::nullopt;
}

}  // namespace axb
