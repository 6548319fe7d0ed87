#pragma once

// The AES engines this processor runs, each forced by name, so every test
// holds all of them to the same results.

#include <vector>

#include "crypto/aes_core.h"

std::vector<const aes_engine*> aes_engines_here();
