#include "test_engines.h"

std::vector<const aes_engine*> aes_engines_here()
{
    std::vector<const aes_engine*> e;
    for (const char* name : {"portable", "vperm", "aes-ni", "vaes-avx2", "vaes-avx512"})
        if (const aes_engine* x = aes_engine_named(name))
            e.push_back(x);
    return e;
}
