// The replay driver of a fuzz target in the ordinary builds: it feeds the
// target the empty input, then each file of the folders (or the files) it
// is given, folder by folder in name order, the way libFuzzer replays a
// corpus. A broken invariant or a failed ASSERT (fuzz_assert.cc) aborts
// the run as it would under libFuzzer, so the test that runs the driver
// fails with the input named last; a target that no longer compiles fails
// the build.
//
// A folder that does not exist is passed over with a line: a target need
// have neither seeds nor saved inputs.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Defined by the targets that set themselves up once (log sinks, Qt).
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The regular files of `folder`, in name order.
std::vector<fs::path> files_in(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool replay(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fprintf(stderr, "replay: cannot read %s\n", file.c_str());
        return false;
    }
    // A buffer of exactly the input's size, so that a sanitizer build sees
    // a read past its end.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), data.size());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    const uint8_t none = 0;
    LLVMFuzzerTestOneInput(&none, 0);
    size_t count = 1;
    bool ok = true;
    for (int i = 1; i < argc; i++) {
        const fs::path arg = argv[i];
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (const fs::path& file : files_in(arg)) {
                ok = replay(file) && ok;
                count++;
            }
        } else if (fs::exists(arg, ec)) {
            ok = replay(arg) && ok;
            count++;
        } else {
            fprintf(stderr, "replay: no %s, passed over\n", arg.c_str());
        }
    }
    fprintf(stderr, "replay: %zu inputs, the empty one included\n", count);
    return ok ? 0 : 1;
}
