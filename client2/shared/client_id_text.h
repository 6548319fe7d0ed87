#pragma once

// The form of a client id as the servers give them and as the per-peer
// files are named after them: three groups of decimal digits joined by "-"
// (900-000-001), nothing before, between or after.

#include <string_view>

bool client_id_text_ok(std::string_view text);
