/*
 * Lists one folder through a callback, telling folders from everything else.
 */
#include "platform/dir_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

bool dir_scan(const std::string& folder, dir_item_cb& cb, const char* pattern)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        if (pattern && fnmatch(pattern, e->d_name, 0) != 0)
            continue;
        // Set before the callback runs, so a listing stopped at its first entry still returns
        // true.
        any = true;
        bool is_dir = e->d_type == DT_DIR;
        // Flags 0 make fstatat follow the link; a dangling one fails and counts as a file.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!cb.on_item({is_dir ? DIR_folder : DIR_file, e->d_name}))
            break;
    }
    closedir(d);
    return any;
}
