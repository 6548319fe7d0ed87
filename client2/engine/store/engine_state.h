#pragma once

// The engine's state: what it learns or decides while it runs and must keep
// across a restart (the shared state record, the account's bits, the
// networks' online states, a few markers), stored in t2-engine.ini of the
// configuration folder in the typed text format. The process-wide object
// is a win32_state, built with the settings object whose folder it uses;
// it is loaded by the host and by the engine start, and saved by whoever
// changes a stored value. Loop thread only; nothing locks.

#include "client2/shared/cfg_table.h"
#include "client2/shared/chat_records.h"
#include "client2/shared/shared_config.h"
#include "client2/shared/shared_state.h"

#include <cstdint>
#include <string>
#include <vector>

class engine_state : public shared_state {
public:
    // The folder is read from `config` at every load and save.
    explicit engine_state(const shared_config& config);
    engine_state(const engine_state&) = delete;
    engine_state& operator=(const engine_state&) = delete;
    virtual ~engine_state();

    // A missing or unreadable file leaves the values as they are; always true.
    virtual bool load();
    // False when the file could not be written. While the enrolment's
    // account is not saved (STATUS_account_unsaved), CreateAcc is written
    // as still to do.
    virtual bool save();

    std::string file_path() const;

    cfg_table table;

    std::string host_sent;              // HostSent
    uint32_t retry_disc = 0;            // RetryDisc
    uint64_t vbyte = 0;                 // VByte, in the host's own encoding
    uint32_t cu_date = 0;               // CU.Date; kept, not used
    bool cu_used = false;               // CU.Used; kept, not used

    // Not stored: rates the start and the servers set.
    uint32_t relay_limit = 90000000;    // bits per second of the relay limiter
    uint32_t relay_rate_low = 64000;    // relay rates; server message 80 replaces them
    uint32_t relay_rate_high = 1000000;
    // Tuning values of the peer transport and the server session.
    uint32_t tuning[3] = {0x07000000, 154000000, 250};
    // Not stored: the account's user id from the servers' information about
    // this client.
    uint64_t account_user_id = 0;

protected:
    const shared_config& config_;
};

// One NetState value: the escaped network id, then ", <online>" and an
// optional ", <wanted>" (each 0 or 1; a missing second value equals the
// first). False for any other form; the map is then unchanged.
bool net_state_line_parse(const std::string& value, net_state_map& map);
// "<escaped id>, <online>, <wanted>"
std::string net_state_line_format(const std::string& id, const net_state& s);
