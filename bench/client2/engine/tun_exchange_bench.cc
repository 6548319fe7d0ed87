// The tunnel key exchange: the key derivation alone (two nonces of 80
// bytes and a 256-byte shared secret into the key material of two
// associations), for both tunnel protocol versions.

#include "client2/engine/transport/tun_exchange_keys.h"
#include "crypto/random.h"

#include <benchmark/benchmark.h>

namespace {

void BM_xhg_derive(benchmark::State& bs)
{
    const uint32_t version = uint32_t(bs.range(0));
    std::string ni, nr, z;
    random_string(ni, 80);
    random_string(nr, 80);
    random_string(z, 256);
    for (auto _ : bs) {
        bytes k = xhg_derive(version, ni, nr, z, 0x1234, 0x5678);
        benchmark::DoNotOptimize(k.data());
    }
    bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_xhg_derive)->Arg(1)->Arg(2);

} // namespace
