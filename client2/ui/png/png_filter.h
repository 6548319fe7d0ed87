#pragma once

// The PNG row filters' shared arithmetic: the value that filter type f
// (1 Sub, 2 Up, 3 Average, 4 Paeth; 0 None predicts 0) predicts for a sample
// from its left neighbour a, the sample above b and the one above-left c,
// the bytes outside the image counting as 0. A filtered sample is the
// sample minus the prediction, modulo 256.

#include <cstdint>
#include <cstdlib>

inline uint8_t png_predict(uint8_t f, uint8_t a, uint8_t b, uint8_t c)
{
    switch (f) {
    case 1:
        return a;
    case 2:
        return b;
    case 3:
        return uint8_t((a + b) / 2);
    case 4: {
        int p = int(a) + b - c;
        int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        if (pa <= pb && pa <= pc)
            return a;
        return pb <= pc ? b : c;
    }
    default:
        return 0;
    }
}
