#pragma once

// Whole-file and folder helpers by UTF-8 path, for the configuration,
// state, key and chat files. They run on the calling thread, hold no state
// and report failure by their result; outputs stay unchanged on failure.
// Every descriptor is close-on-exec, and a file they create is readable and
// writable by its owner only (0600), since several of them hold keys.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Opens in binary mode: "r"/"rb", "r+b"/"rb+", "w"/"wb", "w+b"/"wb+",
// "a"/"ab", "a+b"/"ab+". Any other mode (also "r+", "w+", "a+") fails the
// check "false" and opens nothing.
FILE* os_fopen(const std::string& path, const char* mode);

// Opens a log file for appending (created 0600). A link in the file's place
// is refused rather than followed, so a log written by root cannot be aimed
// at another file. `created` (when given) tells whether this call made the
// file: false for one found there, also one that came meanwhile.
FILE* os_fopen_log(const std::string& path, bool* created = nullptr);

// Flushes the stream and the file's system buffers to the disk.
bool os_fsync(FILE* f);

// The size in bytes of the open file, or -1 when it cannot be measured.
int64_t os_fsize(FILE* f);

// The largest file that os_read_file reads: a file that a program writes to
// read back stays within it.
inline constexpr size_t os_read_file_limit = 1 << 20;

// Reads the whole file; false when it cannot be opened or measured, when it
// is empty or larger than os_read_file_limit (1 MiB), or when the read comes
// up short.
bool os_read_file(const std::string& path, std::string& out);
// The same with a limit of the caller's own, for a file that may grow past
// the general one: the caller writes it within that same limit.
bool os_read_file(const std::string& path, std::string& out, size_t limit);

// Appends the bytes to the end of a regular file that is there (never made
// here; a link in its place is refused) and flushes them to the disk. False,
// with errno, for 0 bytes and when a step fails: the file then may hold any
// part of the bytes, so a caller that needs it whole writes it anew.
bool os_append_file(const std::string& path, const void* data, size_t size);

// Creates or truncates the file, writes the bytes, flushes them to disk and
// closes it. False for 0 bytes (checked first: the old file is left as it
// was), when it cannot be opened or when the write fails.
bool os_write_file(const std::string& path, const void* data, size_t size);
bool os_write_text(const std::string& path, const char* text);

// What the name of os_replace_file's temporary file has between the saved
// file's name and its six random characters.
inline constexpr const char* replace_temp_marker = ".t2tmp-";

// Replaces the file as one step: the bytes go to a new hidden temporary file
// beside it ("." + name + ".t2tmp-" + six random letters or digits, 0600),
// which is given `mode`, flushed to disk and renamed over the path, and the
// rename is flushed too. A crash at any moment leaves either the old file or
// the new one whole, never a mix, and the result has `mode` whatever mode an
// old file had. False for 0 bytes (checked first) and when any step fails,
// with errno telling the failed step's error; the old file is then left as
// it was and no temporary file stays behind.
bool os_replace_file(const std::string& path, const void* data, size_t size, unsigned mode = 0600);

// True when `name` (a name in a folder, no path) has the form of the
// temporary file that os_replace_file writes beside `target`, which it then
// names: what a save that a crash stopped may leave behind. Temporaries of
// older versions (".name." and six characters, no marker) are not taken:
// that form is also a name a user might give a copy.
bool os_replace_file_temp(const std::string& name, std::string& target);

// Takes every permission bit outside `mode` away from a regular file or a
// folder, never following a link (a link in the path's place is refused).
// A folder with the sticky bit (a shared temporary folder) is left alone
// and refused. `old_mode` gets the permission bits it had. False, with
// errno, when it cannot be examined or changed.
bool os_restrict_mode(const std::string& path, unsigned mode, unsigned& old_mode);
// The same for a folder only: anything else there (a file, also when the
// path ends in "/") is refused with ENOTDIR and keeps its mode.
bool os_restrict_folder_mode(const std::string& path, unsigned mode, unsigned& old_mode);

// Creates a new file (0600) and writes the bytes to disk: a file or a link
// already in its place makes it fail (errno EEXIST or ELOOP) and stays as it
// was, so a report written by root cannot be aimed elsewhere.
bool os_write_new_file(const std::string& path, const void* data, size_t size);

enum class path_kind {
    missing,   // nothing there (also a path through a non-folder)
    file,
    folder,
    other,     // a device, socket or pipe
    unknown,   // it could not be examined (no access, I/O error)
};

// What the path names, following links. `size` gets a file's length.
path_kind os_path_kind(const std::string& path, uint64_t* size = nullptr);

// The owner's user id and the permission bits (07777) of what the path
// names, following links; false when it cannot be examined.
bool os_path_owner(const std::string& path, uint32_t& uid, unsigned& mode);

// The absolute name of what the path names, every link and "." or ".."
// resolved; false with errno when a part of it is missing or cannot be
// examined.
bool os_real_path(const std::string& path, std::string& real);

// What stands in a folder's place, a trailing slash aside, when that is a
// link.
enum class folder_link {
    none,   // no link (a folder, a file or nothing)
    folder, // a link that leads to a folder
    other,  // a link to nothing or to no folder, or one that could not be
            // followed to its end (errno)
};

// Whether the path is a link and where it leads: with folder_link::folder,
// `real` gets the absolute name of the folder at its end (every link
// resolved) and `uid` that folder's owner, read from the folder itself as
// opened by `real` without following a link in its place, so a link put
// there meanwhile is not taken for it (folder_link::other, ELOOP).
folder_link os_folder_link(const std::string& path, std::string& real, uint32_t& uid);

// A file's size and modification time (seconds since 1970, UTC), following
// links; false when it cannot be examined.
bool os_file_times(const std::string& path, uint64_t& size, int64_t& mtime);

// True when the path is a folder afterwards: the missing parents are created
// first, outermost first (mode 0755), then the folder itself with `mode`
// (trailing slashes do not change which folder that is). False with errno,
// ENOTDIR when something other than a folder stands on the way.
bool os_mkdirs(const std::string& path, unsigned mode = 0755);

// A folder that a call's own mkdir created, with the identity it had then,
// so that taking it away again can tell it from one that took its place.
struct os_made_folder {
    std::string path;
    uint64_t dev = 0;
    uint64_t ino = 0;
};

// os_mkdirs that also says what it made: `made` gets, outermost first, each
// folder that this call's own mkdir created. A folder found there, or made
// by another program while the call ran, is not among them.
bool os_mkdirs(const std::string& path, unsigned mode, std::vector<os_made_folder>& made);

// A folder of the program's own that it saves into: made when it is
// missing (private, 0700; its missing parents 0755, each one made going to
// `made`) and one the program may write in, since a run that cannot save
// would lose its changes without a word. A link in its place counts as the
// folder it names; one that names nothing is refused, never made. False
// with `why` (a file in its place or on the way: "Not a directory"; a link
// to nothing: "it is a link to <target>, which does not exist").
bool os_private_folder_usable(const std::string& folder, std::vector<os_made_folder>& made, std::string& why);

// Takes the folders that os_mkdirs made away again, deepest first, each by
// rmdir and only while its path still names that very folder (not a link,
// nor another folder in its place): a folder that holds anything stays, and
// so does every folder above it. Nothing is removed recursively. The number
// removed.
size_t os_rmdir_made(const std::vector<os_made_folder>& made);

// True when the path does not exist, is a folder, or was unlinked. A file
// that is open elsewhere unlinks like any other.
bool os_remove(const std::string& path);
// True when the path does not exist or was unlinked (a link itself, not
// what it names). False with errno otherwise, also for a folder (EISDIR),
// which is left alone: for a caller that must know the name is gone.
bool os_unlink(const std::string& path);
