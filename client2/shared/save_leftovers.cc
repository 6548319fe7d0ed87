/*
 * Deletes temporary files that an interrupted save left in a folder. The scan first gathers the
 * names, and removal starts after it, so this code does not change the folder while reading it. A
 * file goes only if os_replace_file_temp accepts its name and the caller's own accepts the saved
 * name.
 */
#include "client2/shared/save_leftovers.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/log.h"
#include "platform/dir_scan.h"
#include "platform/file.h"

namespace {

class name_list : public dir_item_cb {
public:
    bool on_item(const dir_item& item) override
    {
        if (item.kind == DIR_file)
            names.push_back(item.name);
        return true;
    }
    std::vector<std::string> names;
};

} // namespace

size_t remove_save_leftovers(const std::string& folder, const std::function<bool(const std::string& saved)>& own,
                             const char* tag)
{
    name_list found;
    const std::string pattern = std::string(".*") + replace_temp_marker + "??????";
    dir_scan(folder, found, pattern.c_str());
    size_t removed = 0;
    for (const std::string& name : found.names) {
        std::string saved;
        if (!os_replace_file_temp(name, saved) || !own(saved))
            continue;
        const std::string path = folder + "/" + name;
        // A failed removal is logged but not counted, and the remaining names are still tried.
        if (os_remove(path)) {
            log_printf("%s: removed [%s], left by an unfinished save\n", tag, path.c_str());
            ++removed;
        } else {
            log_printf("%s: cannot remove [%s]: %s\n", tag, path.c_str(), strerror(errno));
        }
    }
    return removed;
}
