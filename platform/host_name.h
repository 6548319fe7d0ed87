#pragma once

// The machine's host name as the kernel has it (uname's node name), e.g.
// "build-7.example.org"; empty when it cannot be read.

#include <string>

std::string os_host_name();
