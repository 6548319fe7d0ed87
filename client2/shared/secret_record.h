#pragma once

// Records that carry passwords in the clear: the settings record that the
// engine sends its user interfaces (the login, proxy and peer passwords) and
// a peer's settings. A byte string that grows moves to a larger block and
// leaves the old one, with what it held, to the heap; so the passwords are
// written as blanks of their length while a record is put together and
// copied in once it is whole, and the buffer is wiped when it goes.

#include "common/msg.h"

#include <string>
#include <utility>
#include <vector>

// A buffer wiped when it goes.
struct wiped_bytes {
    wiped_bytes() = default;
    wiped_bytes(const wiped_bytes&) = delete;
    wiped_bytes& operator=(const wiped_bytes&) = delete;
    ~wiped_bytes();
    bytes b;
};

// Where the passwords of a record written with blanks go. The texts are the
// record's own and must not change before secret_fill.
struct secret_blanks {
    std::vector<std::pair<size_t, const std::string*>> at;
};

// A text field: `text` itself, or, with `blanks`, zeros of its length whose
// place is noted.
void msg_put_secret(bytes& out, const std::string& text, secret_blanks* blanks);
// Copies every noted text over its blank; `out` must not grow afterwards.
void secret_fill(bytes& out, const secret_blanks& blanks);
