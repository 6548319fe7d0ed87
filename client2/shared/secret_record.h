#pragma once

// Messages and records that carry passwords in the clear: the requests that
// create or join a network or set a network's, the login's or the proxy's
// password, the server messages made of them, the settings record that the
// engine and its user interfaces exchange (the login, proxy and peer
// passwords) and a peer's settings. Every one of them is put together in a
// `secret_msg`. A byte string that grows moves to a larger block and gives
// the old one, with what it held, back to the heap; so each password goes in
// as blanks of its length while the message is put together, and is copied
// over them once the message is whole (`seal`), after which the message does
// not grow; its buffer is wiped when it goes. The layers that send a message
// copy it into blocks reserved for what they add, or move it by hand
// (common/buf_wipe.h), so that no copy is left in freed memory on the way.

#include "common/msg.h"

#include <string>
#include <utility>
#include <vector>

// Where the passwords of a record written with blanks go. The texts are the
// record's own and must not change before they are copied in.
struct secret_blanks {
    std::vector<std::pair<size_t, const std::string*>> at;
};

// A text field: `text` itself, or, with `blanks`, zeros of its length whose
// place is noted.
void msg_put_secret(bytes& out, const std::string& text, secret_blanks* blanks);

// A message that carries passwords: fields go into `b` with the msg_put_*
// functions, passwords with put_secret (or a record writer given `blanks`).
class secret_msg {
public:
    secret_msg() = default;
    // A message that starts with its type byte.
    explicit secret_msg(uint8_t type);
    ~secret_msg();
    secret_msg(const secret_msg&) = delete;
    secret_msg& operator=(const secret_msg&) = delete;

    // A text field that holds a password; `text` must stay as it is until
    // seal.
    void put_secret(const std::string& text) { msg_put_secret(b, text, &blanks); }
    // Copies the passwords over their blanks, once the message is whole; `b`
    // must not grow afterwards.
    bytes& seal();

    bytes b;
    secret_blanks blanks;
};
