#pragma once

// The report of one side of a remote test, as ev_remote_test carries the
// local and the peer's report (each as a counted text holding this record):
// the result and the measured values.

#include "common/msg.h"

#include <cstdint>
#include <vector>

struct remote_test_rec {
    uint32_t result = 0;
    std::vector<uint16_t> values;

    bool operator==(const remote_test_rec&) const = default;
};

// u32 result, a count, that many u16 values.
void remote_test_rec_write(bytes& out, const remote_test_rec& r);
void remote_test_rec_read(parser& p, remote_test_rec& r);
