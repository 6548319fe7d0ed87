#include "stack/io_ssl_pipe.h"

#include "common/log.h"
#include "crypto/digest_openssl.h"
#include "stack/ssl_cipher_state.h"
#include "stack/ssl_messages.h"

#include <openssl/crypto.h>

// The record layer and the pipe's faces; the handshake is in
// io_ssl_handshake.cc.
//
// Texts and codes that reach the user's on_io_error:
//   "ssl_error"            the alert the pipe sent (10, 20, 47, 51, 70, 80)
//   "ssl_alert"            level * 256 + description of an alert received
//   "ssl_alert_syntax"     length of an alert fragment that is not 2 bytes
//   "ssl_write_error"      0: a record could not be sealed
//   "io->write()"          bytes taken: the lower pipe did not take a
//                          handshake flight whole
//   "dh_compute_public()"  0xFFFFFFFF
//   "dh_compute_shared()"  0xFFFFFFFF: also a server value out of range
//   "report_traffic_hash()" 0
//   the lower pipe's own text and code, unchanged

gauge ssl_pipe_gauge("ssl_pipe");

ssl_pipe::ssl_pipe(io_pipe* lower, io_ssl_cb* user_ssl_cb) : io_filter_pipe(lower), ssl_cb(user_ssl_cb)
{
    traffic_hash = alg_sha1.create();
}

ssl_pipe::~ssl_pipe()
{
    if (io_)
        io_->close();
    wipe_handshake();
}

void ssl_pipe::open(io_pipe_cb* _cb)
{
    ASSERT(!cb_ && _cb);
    if (!_cb)
        return; // with no one to tell, opening would only fail later
    cb_ = _cb;
    io_->open(this);
}

int32_t ssl_pipe::write(bytes& data)
{
    if (state_ != SSL_ready || !tx_buf.empty() || data.empty())
        return 0;
    hold self(this);
    size_t len = data.size();
    size_t records = (len + ssl_max_record_plain - 1) / ssl_max_record_plain;
    tx_buf.reserve(records * (5 + ssl_max_record_plain + ssl_max_overhead) + 5 + ssl_max_overhead);
    // The empty record in front chains the CBC state through a MAC the
    // sender of chosen plaintext cannot predict before the data's first
    // block is encrypted.
    if (!seal(SSL_ct_application_data, {}))
        return 0;
    for (size_t off = 0; off < len; off += ssl_max_record_plain) {
        std::string_view part = std::string_view(data).substr(off, ssl_max_record_plain);
        if (!seal(SSL_ct_application_data, part))
            return 0;
    }
    if (!ssl_flush())
        return 0;
    return int32_t(len);
}

void ssl_pipe::close()
{
    // A second close from inside the same callback changes nothing.
    if (state_ == SSL_closed)
        return;
    state_ = SSL_closed;
    release();
}

bool ssl_pipe::room(uint32_t count)
{
    // The empty record, and per record its header, MAC and padding.
    uint64_t records = count / ssl_max_record_plain + 1;
    uint64_t want = uint64_t(count) + 5 + ssl_max_overhead + records * (5 + ssl_max_overhead);
    return want <= UINT32_MAX && io_->room(uint32_t(want));
}

void ssl_pipe::on_io_ready()
{
    hold self(this);
    if (state_ == CLI_want_ready) {
        start_handshake();
        return;
    }
    if (state_ != SSL_ready)
        return;
    if (!tx_buf.empty()) {
        int32_t took = io_->write(tx_buf);
        if (took > 0)
            tx_buf.erase(0, size_t(took));
    }
    if (state_ == SSL_ready && tx_buf.empty())
        cb_->on_io_ready();
}

void ssl_pipe::on_io_read(bytes& data)
{
    hold self(this);
    // A dead pipe parses nothing more; keeping the bytes would only grow the
    // buffer until the user closes.
    if (state_ == SSL_dead || state_ == SSL_closed)
        return;
    rx_buf += data;
    parse_records();
}

void ssl_pipe::on_io_close()
{
    hold self(this);
    if (state_ == SSL_dead || state_ == SSL_closed)
        return;
    state_ = SSL_dead;
    cb_->on_io_close();
}

void ssl_pipe::on_io_error(const char* text, int32_t code)
{
    hold self(this);
    if (state_ == SSL_dead || state_ == SSL_closed)
        return;
    state_ = SSL_dead;
    cb_->on_io_error(text, code);
}

void ssl_pipe::parse_records()
{
    if (in_parse)
        return;
    in_parse = true;
    while (!(state_ & ssl_state_hold)) {
        size_t avail = rx_buf.size() - rx_pos;
        if (avail < 5)
            break;
        uint8_t* rec = reinterpret_cast<uint8_t*>(rx_buf.data()) + rx_pos;
        size_t frag_len = size_t(rec[3]) << 8 | rec[4];
        if (avail < 5 + frag_len)
            break;
        rx_pos += 5 + frag_len;
        if (traffic_hash)
            traffic_hash->update(rec, 5 + frag_len);
        process_record(rec, frag_len);
    }
    rx_buf.erase(0, rx_pos);
    rx_pos = 0;
    in_parse = false;
}

void ssl_pipe::process_record(uint8_t* rec, size_t frag_len)
{
    if (rec[1] != ssl_version_major || rec[2] != ssl_version_minor) {
        ssl_fatal(SSL_alert_protocol_version);
        return;
    }
    if (int alert = tls_decrypt(rx.get(), rec, frag_len)) {
        ssl_fatal(uint8_t(alert));
        return;
    }
    if (!first_rx) {
        first_rx = true;
        uint32_t before = state_;
        ssl_cb->on_ssl_first_record();
        if (state_ != before)
            return;
    }
    std::string_view frag(reinterpret_cast<const char*>(rec) + 5, frag_len);
    switch (rec[0]) {
    case SSL_ct_change_cipher_spec:
        on_change_cipher_spec();
        break;
    case SSL_ct_alert:
        // Any alert ends the pipe, a warning or close_notify included: the
        // protocol has nothing to say after one.
        if (frag.size() == 2)
            on_io_error("ssl_alert", int32_t(uint8_t(frag[0])) * 256 + uint8_t(frag[1]));
        else
            on_io_error("ssl_alert_syntax", int32_t(frag.size()));
        break;
    case SSL_ct_handshake:
        hs_buf += frag;
        parse_handshake();
        break;
    case SSL_ct_application_data:
        if (state_ != SSL_ready) {
            ssl_fatal(SSL_alert_unexpected_message);
        } else if (!frag.empty()) {
            app_buf.assign(frag);
            cb_->on_io_read(app_buf);
        }
        break;
    default:
        ssl_fatal(SSL_alert_unexpected_message);
        break;
    }
}

bool ssl_pipe::seal(uint8_t type, std::string_view plain)
{
    size_t offset = tx_buf.size();
    tx_buf.resize(offset + 5);
    ssl_put_record_header(reinterpret_cast<uint8_t*>(tx_buf.data()) + offset, type, plain.size());
    tx_buf.append(plain);
    if (!tls_encrypt(tx.get(), tx_buf, offset)) {
        tx_buf.resize(offset);
        on_io_error("ssl_write_error", 0);
        return false;
    }
    return true;
}

bool ssl_pipe::ssl_flush()
{
    if (!hs_out.empty()) {
        bool ok = seal(SSL_ct_handshake, hs_out);
        hs_out.clear();
        if (!ok)
            return false;
    }
    if (tx_buf.empty())
        return true;
    if (traffic_hash)
        traffic_hash->update(tx_buf.data(), tx_buf.size());
    int32_t took = io_->write(tx_buf);
    if (took < 0)
        took = 0;
    tx_buf.erase(0, size_t(took));
    if (tx_buf.empty() || state_ == SSL_ready)
        return true;
    // During the handshake the lower pipe must take each flight whole: a
    // flight cut in two would leave the traffic hash and the server apart.
    tx_buf.clear();
    on_io_error("io->write()", took);
    return false;
}

void ssl_pipe::ssl_fatal(uint8_t description)
{
    hold self(this);
    if (state_ == SSL_dead || state_ == SSL_closed)
        return;
    if (!hs_out.empty()) {
        bool ok = seal(SSL_ct_handshake, hs_out);
        hs_out.clear();
        if (!ok)
            return;
    }
    const char alert[2] = {2, char(description)};
    if (!seal(SSL_ct_alert, std::string_view(alert, 2)))
        return;
    ssl_flush();
    on_io_error("ssl_error", description);
}
