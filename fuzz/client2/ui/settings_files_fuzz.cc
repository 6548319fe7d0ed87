// libFuzzer target for the user interface's settings and state files: the
// input is cut at each "\n----\n" into the texts of "t2-ui.cfg",
// "t2-ui-peers.cfg", "t2-ui.ini", "t2-ui-peers.ini" and "t2-ui-nets.ini"
// (missing parts are missing files), written into a folder, loaded by the
// settings and the state objects and saved (forced) into a second folder;
// that folder is loaded by fresh objects and saved into a third.
//
// The invariant: what a save wrote loads back as it was: the second and
// the third folder's files are the same bytes. A value that the writer
// writes and the reader reads otherwise (an emptied text once came back as
// its default) breaks it.
//
// Build: as lng_fuzz (fuzz/client2/ui/lng_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/ui/settings_files_fuzz -max_total_time=300
//        (seeds: fuzz/client2/ui/corpus/settings_files)

#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "fuzz/fuzz_check.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const names[] = {"t2-ui.cfg", "t2-ui-peers.cfg", "t2-ui.ini", "t2-ui-peers.ini", "t2-ui-nets.ini"};

// The process's folder, removed with what it holds when the process exits.
// Its name is in static storage of its own: the removal runs after the
// function's other statics are gone.
std::filesystem::path base()
{
    static char name[] = "/tmp/tarnell-fuzz-XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(name))
            abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(name, ec);
        });
        return true;
    }();
    (void)made;
    return name;
}

std::filesystem::path fresh(const char* name)
{
    std::filesystem::path dir = base() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    return dir;
}

std::string read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Loads both objects from `from` and saves them into `to`; false when a
// load refused the files.
bool load_save(const std::filesystem::path& from, const std::filesystem::path& to)
{
    win32_config cfg;
    win32_state sta;
    cfg.folder = sta.folder = from.string();
    if (!cfg.load() || !sta.load())
        return false;
    cfg.folder = sta.folder = to.string();
    FUZZ_CHECK(cfg.save(true));
    FUZZ_CHECK(sta.save(true));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    base();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path in = fresh("in"), once = fresh("once"), twice = fresh("twice");
    size_t at = 0;
    for (const char* name : names) {
        if (at > input.size())
            break;
        size_t end = input.find("\n----\n", at);
        const std::string part = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::ofstream(in / name, std::ios::binary) << part;
        at = end == std::string::npos ? input.size() + 1 : end + 6;
    }
    if (!load_save(in, once))
        return 0;
    FUZZ_CHECK(load_save(once, twice));
    for (const char* name : names)
        FUZZ_CHECK(read(once / name) == read(twice / name));
    return 0;
}
