#include "crypto/aes_core.h"

const aes_engine* aes_engine_vperm()
{
    return nullptr;
}
