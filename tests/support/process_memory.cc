#include "support/process_memory.h"

#include "support/password_forms.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

namespace {

// Reads the memory of process `pid` in chunks of 1 MiB that overlap by
// `overlap` bytes, so that a copy that begins in one chunk is read whole
// from it; `fn(chunk, fresh, size, at)` counts what begins in the first
// `fresh` bytes. Only writable mappings with `writable`. False when the
// memory cannot be read at all.
template <class chunk_fn>
bool scan_process_memory(pid_t pid, bool writable, size_t overlap, chunk_fn fn)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    const int fd = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr size_t chunk = size_t(1) << 20;
    std::string line, buf;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms, offset, dev, inode, path;
        in >> range >> perms >> offset >> dev >> inode >> path;
        if (perms.empty() || perms[0] != 'r' || (writable && (perms.size() < 2 || perms[1] != 'w'))
            || path == "[vvar]" || path == "[vsyscall]")
            continue;
        const size_t dash = range.find('-');
        uint64_t at = std::stoull(range.substr(0, dash), nullptr, 16);
        const uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // A program's own memory is far below this; only a sanitized
        // build's shadow maps reserve terabytes, which hold no data of its
        // own and could not be read in any useful time.
        if (end - at > (uint64_t(1) << 32))
            continue;
        while (at < end) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(end - at, chunk + overlap));
            buf.resize(want);
            const ssize_t got = pread(fd, buf.data(), want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            buf.resize(static_cast<size_t>(got));
            const bool last = at + buf.size() >= end;
            const size_t fresh = last ? buf.size() : std::min(buf.size(), chunk);
            fn(reinterpret_cast<const unsigned char*>(buf.data()), fresh, buf.size(), at);
            if (last)
                break;
            at += fresh;
        }
    }
    close(fd);
    return true;
}

} // namespace

std::vector<size_t> copies_in_memory(pid_t pid, const std::vector<std::string>& needles)
{
    std::vector<size_t> found(needles.size());
    size_t longest = 0;
    for (const std::string& n : needles)
        longest = std::max(longest, n.size());
    const bool read = scan_process_memory(pid, false, longest,
                                          [&](const unsigned char* data, size_t fresh, size_t size, uint64_t) {
        const std::string_view buf(reinterpret_cast<const char*>(data), size);
        for (size_t i = 0; i < needles.size(); i++)
            for (size_t p = buf.find(needles[i]); p != std::string_view::npos && p < fresh;
                 p = buf.find(needles[i], p + 1))
                found[i]++;
    });
    return read ? found : std::vector<size_t>(needles.size(), SIZE_MAX);
}

std::vector<size_t> password_copies_in_memory(pid_t pid, const std::string& utf8, size_t run)
{
    std::vector<size_t> found(password_form_count);
    auto forms = std::make_unique<password_forms>();
    if (!password_forms_make(*forms, utf8.data(), utf8.size(), run))
        return std::vector<size_t>(found.size(), SIZE_MAX);
    // The longest copy: a UTF-32 character in each of the widest records.
    const size_t overlap = password_stride_max * (forms->char_count + 1) + 4;
    auto state = std::make_unique<password_forms_state>();
    const bool read = scan_process_memory(pid, true, overlap,
                                          [&](const unsigned char* data, size_t fresh, size_t size, uint64_t at) {
        password_forms_count(*forms, *state, data, fresh, size, at, found.data());
    });
    return read ? found : std::vector<size_t>(found.size(), SIZE_MAX);
}
