/*
 * Wraps POSIX file calls for whole-file reads and writes, log and stdio opening, permission
 * tightening, and making or removing folders. Failures come back as false, null or an enum value,
 * with the reason generally left in errno, which is why several functions save it around close.
 * Writers differ in what they promise: os_write_file truncates in place, os_append_file needs an
 * existing file, os_write_new_file refuses one, and os_replace_file swaps a finished temporary
 * file in by rename. Folders recorded by os_mkdirs can be handed to os_rmdir_made to undo the
 * making.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/log.h"

namespace {

// Ties the two accepted spellings of a mode to its open flags and to the one spelling that fdopen
// gets. A new mode needs all three to agree.
struct mode_map {
    const char* given[2];
    int flags;
    const char* stdio;
};

const mode_map modes[] = {
    {{"r", "rb"}, O_RDONLY, "rb"},
    {{"r+b", "rb+"}, O_RDWR, "r+b"},
    {{"w", "wb"}, O_WRONLY | O_CREAT | O_TRUNC, "wb"},
    {{"w+b", "wb+"}, O_RDWR | O_CREAT | O_TRUNC, "w+b"},
    {{"a", "ab"}, O_WRONLY | O_CREAT | O_APPEND, "ab"},
    {{"a+b", "ab+"}, O_RDWR | O_CREAT | O_APPEND, "a+b"},
};

} // namespace

FILE* os_fopen(const std::string& path, const char* mode)
{
    for (auto& m : modes) {
        if (strcmp(mode, m.given[0]) && strcmp(mode, m.given[1]))
            continue;
        // open() rather than fopen() to choose the new file's mode.
        int fd = open(path.c_str(), m.flags | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
        // On success the stream owns the descriptor and fclose closes it; on failure it is still
        // ours to close.
        FILE* f = fdopen(fd, m.stdio);
        if (!f)
            close(fd);
        return f;
    }
    // Reached by a mode outside the table, which includes "r+" and "w+" without the b.
    ASSERT(false);
    return nullptr;
}

FILE* os_fopen_log(const std::string& path, bool* created)
{
    // O_NOFOLLOW refuses a link as the last part of the path, in both opens.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    // Made here only when the exclusive create succeeds; a file that
    // appears between the two opens counts as found.
    int fd = open(path.c_str(), flags | O_EXCL, 0600);
    if (created)
        *created = fd >= 0;
    // Only an existing name leads to the second open; other errors, such as a missing folder, are
    // final.
    if (fd < 0 && errno == EEXIST)
        fd = open(path.c_str(), flags, 0600);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "a");
    if (!f)
        close(fd);
    return f;
}

bool os_fsync(FILE* f)
{
    // fflush first: fsync writes out what the kernel holds and knows nothing of the stream's own
    // buffer.
    return fflush(f) == 0 && fsync(fileno(f)) == 0;
}

int64_t os_fsize(FILE* f)
{
    // Counts what has reached the kernel; bytes still in the stream's buffer are not included.
    struct stat st;
    if (fstat(fileno(f), &st) != 0)
        return -1;
    return st.st_size;
}

bool os_read_file(const std::string& path, std::string& out) { return os_read_file(path, out, os_read_file_limit); }

bool os_read_file(const std::string& path, std::string& out, size_t limit)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Empty files are refused, and with them files that report size 0 whatever they hold, as many
    // under /proc do.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && uint64_t(st.st_size) <= limit;
    std::string data;
    if (ok) {
        data.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            ssize_t n = read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            // A file that shrank since fstat ends early here and fails the size test below. Bytes
            // added since then are not read.
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        ok = got == data.size();
    }
    close(fd);
    // `out` keeps its old content on failure.
    if (ok)
        out = std::move(data);
    return ok;
}

bool os_write_file(const std::string& path, const void* data, size_t size)
{
    // Checked before the open, which would already have cut the file to nothing.
    if (size == 0)
        return false;
    FILE* f = os_fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    // The call stands before `ok` so that it runs even after a short write; the same goes for
    // fclose, which must release the stream.
    ok = os_fsync(f) && ok;
    ok = fclose(f) == 0 && ok;
    return ok;
}

bool os_append_file(const std::string& path, const void* data, size_t size)
{
    if (size == 0) {
        errno = EINVAL;
        return false;
    }
    // There is no O_CREAT, so a missing file is an error. O_NONBLOCK keeps the open from hanging
    // on a pipe without a reader, before fstat can reject it.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (ok && left) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so the caller gets EIO instead of a stale
            // value.
            if (n == 0)
                errno = EIO;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data and the length that makes it part of the file; the file's
    // times may wait.
    ok = ok && fdatasync(fd) == 0;
    int err = ok ? 0 : errno;
    // A close error is reported only when nothing failed earlier, so the first cause survives. On
    // success errno is set to 0.
    if (close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    errno = err;
    return ok;
}

// O_EXCL makes an existing name, even a dangling link, an error. Unlike the other writers, this
// one accepts size 0 and makes an empty file.
bool os_write_new_file(const std::string& path, const void* data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (ok && left) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    int saved = errno;
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    errno = saved;
    return ok;
}

bool os_file_times(const std::string& path, uint64_t& size, int64_t& mtime)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    size = static_cast<uint64_t>(st.st_size);
    mtime = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool os_write_text(const std::string& path, const char* text)
{
    // An empty text has size 0 and is therefore refused.
    return os_write_file(path, text, strlen(text));
}

bool os_replace_file(const std::string& path, const void* data, size_t size, unsigned mode)
{
    if (size == 0)
        return false;
    // A unique hidden name beside the file: two writers never share one,
    // and a crash's leftover never matches a scan for the file's prefix.
    // The marker makes it a name that nobody picks for a file of their
    // own, so a clean-up can tell it from theirs. mkostemp creates it 0600.
    size_t slash = path.find_last_of('/');
    // "/etc/a.conf" gives "/etc" and "a.conf", "/a" gives "/" and "a", and a bare "a" gives "."
    // and "a".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // It must be in the target's folder, because rename cannot cross file systems. The template's
    // last six characters have to be the X's that mkostemp fills in.
    std::string tmp = folder + "/." + base + replace_temp_marker + "XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    // fchmod sets the mode exactly, without the umask, and before the file gets its final name.
    bool ok = mode == 0600 || fchmod(fd, static_cast<mode_t>(mode)) == 0;
    while (ok && done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an incomplete file.
    ok = ok && fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno ? errno : err;
        unlink(tmp.c_str());
        errno = err;
        return false;
    }
    // The new directory entry must reach the disk too.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The result of this sync is not reported, since the new file is already in place under its
    // name.
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool os_replace_file_temp(const std::string& name, std::string& target)
{
    // mkostemp's six characters replace the template's "XXXXXX" above.
    constexpr size_t random = 6;
    const size_t marker = strlen(replace_temp_marker);
    // The shortest match is a dot, one character of the target's name, the marker and the six
    // random characters.
    if (name.size() < 2 + marker + random || name[0] != '.')
        return false;
    // Counted from the end, so a marker inside the target's own name does no harm. For "a.conf"
    // the marker starts at 7, after the dot and six characters, and substr(1, 6) returns "a.conf".
    size_t at = name.size() - random - marker;
    if (name.compare(at, marker, replace_temp_marker) != 0)
        return false;
    for (size_t i = name.size() - random; i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    target = name.substr(1, at - 1);
    return true;
}

namespace {

bool restrict_mode(const std::string& path, int kind_flag, unsigned mode, unsigned& old_mode)
{
    // Changed through a descriptor of what was checked, so a file swapped
    // for a link in between cannot aim the change elsewhere.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | kind_flag);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    // Only regular files and folders pass, and a folder with the sticky bit, such as /tmp, is
    // refused because it is shared by design.
    if (ok && (!(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))) {
        errno = EPERM;
        ok = false;
    }
    if (ok) {
        old_mode = st.st_mode & 07777;
        // The mask can take bits away but never add them: 0644 with mode 0750 becomes 0640. Set-id
        // bits go too unless `mode` contains them.
        mode_t wanted = st.st_mode & 07777 & mode;
        // When no bit changes there is no fchmod, so a file of another owner that is strict enough
        // already succeeds.
        ok = wanted == (st.st_mode & 07777) || fchmod(fd, wanted) == 0;
    }
    int err = errno;
    close(fd);
    errno = err;
    return ok;
}

} // namespace

bool os_restrict_mode(const std::string& path, unsigned mode, unsigned& old_mode)
{
    return restrict_mode(path, 0, mode, old_mode);
}

bool os_restrict_folder_mode(const std::string& path, unsigned mode, unsigned& old_mode)
{
    // O_DIRECTORY makes the open itself fail when the path is not a folder.
    return restrict_mode(path, O_DIRECTORY, mode, old_mode);
}

path_kind os_path_kind(const std::string& path, uint64_t* size)
{
    struct stat st;
    // ENOTDIR means that a parent is a file, so the path cannot exist. A dangling link is missing
    // too, as stat follows it; other errors, such as denied access, leave the answer open.
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? path_kind::missing : path_kind::unknown;
    if (S_ISDIR(st.st_mode))
        return path_kind::folder;
    if (!S_ISREG(st.st_mode))
        return path_kind::other;
    if (size)
        *size = static_cast<uint64_t>(st.st_size);
    return path_kind::file;
}

bool os_path_owner(const std::string& path, uint32_t& uid, unsigned& mode)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    uid = st.st_uid;
    mode = st.st_mode & 07777;
    return true;
}

namespace {

bool make_folders(const std::string& path, unsigned mode, std::vector<os_made_folder>* made)
{
    struct stat st;
    if (path.empty())
        return false;
    // "a/b/" names the folder "a/b": made with the mode asked for, not as
    // a parent of an empty last name.
    size_t end = path.find_last_not_of('/');
    if (end != std::string::npos && end + 1 < path.size())
        return make_folders(path.substr(0, end + 1), mode, made);
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            errno = ENOTDIR;
        return S_ISDIR(st.st_mode);
    }
    size_t slash = path.find_last_of('/');
    // Steps back over repeated slashes: in "a//b" the index goes from 2 to 1, and the parent is
    // "a".
    while (slash != std::string::npos && slash > 0 && path[slash - 1] == '/')
        --slash;
    // Parents are made first and get 0755 whatever `mode` says, so `made` lists outer folders
    // before inner ones.
    if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash), 0755, made))
        return false;
    if (mkdir(path.c_str(), mode) == 0) {
        // Device and inode identify the folder itself, so that os_rmdir_made can tell it from a
        // later one of the same name.
        if (made && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            made->push_back({path, uint64_t(st.st_dev), uint64_t(st.st_ino)});
        return true;
    }
    // Made by someone else meanwhile, or a name such as "a/.." that names
    // a folder already made: usable, but not this call's to take away.
    if (errno != EEXIST || stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        errno = ENOTDIR;
    return S_ISDIR(st.st_mode);
}

} // namespace

bool os_mkdirs(const std::string& path, unsigned mode)
{
    return make_folders(path, mode, nullptr);
}

bool os_mkdirs(const std::string& path, unsigned mode, std::vector<os_made_folder>& made)
{
    return make_folders(path, mode, &made);
}

bool os_real_path(const std::string& path, std::string& real)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    real = resolved;
    free(resolved);
    return true;
}

folder_link os_folder_link(const std::string& path, std::string& real, uint32_t& uid)
{
    std::string name = path;
    // With a trailing slash lstat would follow the link and report the folder behind it. A lone
    // "/" is kept.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return folder_link::none;
    std::string resolved;
    if (!os_real_path(name, resolved))
        return folder_link::other;
    // The owner is the opened folder's: a link swapped in after the name
    // was resolved is refused here rather than followed.
    int fd = open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return folder_link::other;
    bool ok = fstat(fd, &st) == 0;
    int err = errno;
    close(fd);
    if (!ok) {
        errno = err;
        return folder_link::other;
    }
    real = resolved;
    uid = st.st_uid;
    return folder_link::folder;
}

bool os_private_folder_usable(const std::string& folder, std::vector<os_made_folder>& made, std::string& why)
{
    // Cleared so that a value left by an earlier call is not reported as the reason.
    errno = 0;
    if (!os_mkdirs(folder, 0700, made)) {
        // A file where a folder should be fails without an error of its own.
        const int err = errno ? errno : ENOTDIR;
        why = strerror(err);
        // mkdir does not make what a link names: "No such file or
        // directory" for a name that is there would leave the user
        // guessing which part is missing.
        std::string name = folder;
        while (name.size() > 1 && name.back() == '/')
            name.pop_back();
        char target[4096];
        // readlink adds no terminating zero, so one byte is held back for it. A name that is no
        // link gives -1, and the plain error text stays.
        ssize_t n = err == ENOENT ? readlink(name.c_str(), target, sizeof target - 1) : -1;
        if (n > 0) {
            target[n] = 0;
            why = std::string("it is a link to ") + target + ", which does not exist";
        }
        return false;
    }
    // Creating a file in a folder takes both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        why = strerror(errno);
        return false;
    }
    return true;
}

size_t os_rmdir_made(const std::vector<os_made_folder>& made)
{
    size_t removed = 0;
    // Backwards, so inner folders go before the ones that hold them. rmdir fails on a folder that
    // is not empty, which keeps anything put there since.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        struct stat st;
        if (lstat(it->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || uint64_t(st.st_dev) != it->dev ||
            uint64_t(st.st_ino) != it->ino)
            continue;
        if (rmdir(it->path.c_str()) == 0)
            removed++;
    }
    return removed;
}

// A name that is already gone counts as removed.
bool os_unlink(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

bool os_remove(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    // A folder is left in place and still reported as success. lstat does not follow links, so a
    // link to a folder is itself removed.
    if (S_ISDIR(st.st_mode))
        return true;
    return os_unlink(path);
}
