#pragma once

// The temporary files that a save by os_replace_file leaves beside the
// saved file when a kill or a crash stops it half-way
// (".t2-engine.cfg.t2tmp-Ab12Cd"). One holds what the saved file was to
// hold, which may since have gone from the file itself (a key replaced, a
// chat message the user has read), so each program clears the leftovers of
// its own saves at its start, before it saves anything again.

#include <cstddef>
#include <functional>
#include <string>

// Removes from `folder` every file of that form whose saved file `own`
// takes (by its name, without the folder), and nothing else: another
// program's or the user's files stay, and so does a folder of such a name.
// Each removal, and each one that failed, is logged with `tag` ("cfg").
// The number removed.
size_t remove_save_leftovers(const std::string& folder, const std::function<bool(const std::string& saved)>& own,
                             const char* tag);
