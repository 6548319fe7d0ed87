// The image decoder's costs: decoding every image of the built skin (what
// the windows load at start), and inflate of 1 MiB beside zlib's own
// uncompress, whose ratio is the cost of the decoder's contract (the result
// codes and the exact counts) over plain zlib.

#include "client2/ui/png/inflate.h"
#include "client2/ui/png/png_decode.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <dirent.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads whole files into memory so that decoding is timed without disk access. The list is empty
// if the folder cannot be opened.
std::vector<std::string> skin_files()
{
    std::vector<std::string> out;
    if (DIR* d = opendir(test_paths::ui_images_dir)) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
                std::string bytes;
                if (FILE* f = fopen((std::string(test_paths::ui_images_dir) + "/" + name).c_str(), "rb")) {
                    char buf[4096];
                    size_t n;
                    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                        bytes.append(buf, n);
                    fclose(f);
                }
                out.push_back(bytes);
            }
        }
        closedir(d);
    }
    return out;
}

void decode_skin(benchmark::State& state)
{
    const std::vector<std::string> files = skin_files();
    if (files.empty()) {
        state.SkipWithError("no skin images (build with TARNELL_UI)");
        return;
    }
    // Summed over all passes, so it is reported below without multiplying by the iterations; the
    // rate is in PNG file bytes, not pixels.
    size_t bytes = 0;
    for (auto _ : state)
        for (const std::string& f : files) {
            auto img = png_decode_memory(f.data(), f.size());
            benchmark::DoNotOptimize(img);
            bytes += f.size();
        }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["images"] = double(files.size());
}
BENCHMARK(decode_skin);

// 1 MiB of text-like rows, as zlib packs it at its default level.
struct packed {
    std::string plain, stream;
    packed()
    {
        // 7919 and 100003 share no factor and far fewer than 100003 rows are needed, so no peer
        // number repeats: i = 13 gives 102947 % 100003 = 2944. The last row may overshoot and is
        // cut below.
        for (int i = 0; plain.size() < (1u << 20); ++i)
            plain += "peer " + std::to_string(i * 7919 % 100003) + " linked over udp, rtt " +
                     std::to_string(i % 301) + " ms\n";
        plain.resize(1u << 20);
        // The upper limit for the packed size. compress2 takes n as the room available and leaves
        // the true length in it, to which the stream is then cut.
        uLongf n = compressBound(uLong(plain.size()));
        stream.resize(n);
        compress2(reinterpret_cast<Bytef*>(stream.data()), &n, reinterpret_cast<const Bytef*>(plain.data()),
                  uLong(plain.size()), Z_DEFAULT_COMPRESSION);
        stream.resize(n);
    }
};
const packed& data()
{
    // Built on the first call and shared by both benchmarks, which call this before their loops so
    // that packing is not timed.
    static const packed p;
    return p;
}

void inflate_1mib(benchmark::State& state)
{
    const packed& p = data();
    std::vector<uint8_t> out(p.plain.size());
    for (auto _ : state) {
        // A zlib stream wraps the raw deflate data in a 2-byte header and a 4-byte Adler-32
        // trailer, so the input starts at offset 2 and is 6 bytes shorter.
        uint32_t dl = uint32_t(out.size()), sl = uint32_t(p.stream.size() - 6);
        auto r = rfc1951::inflate(out.data(), dl, reinterpret_cast<const uint8_t*>(p.stream.data()) + 2, sl);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(inflate_1mib);

void zlib_uncompress_1mib(benchmark::State& state)
{
    const packed& p = data();
    std::vector<uint8_t> out(p.plain.size());
    for (auto _ : state) {
        // Set again in each pass because uncompress overwrites it with the length produced. Unlike
        // the benchmark above, this one passes the whole stream, so zlib also checks the header
        // and the checksum.
        uLongf dl = uLongf(out.size());
        int r = uncompress(out.data(), &dl, reinterpret_cast<const Bytef*>(p.stream.data()), uLong(p.stream.size()));
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(zlib_uncompress_1mib);

} // namespace
