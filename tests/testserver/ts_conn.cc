/*
 * Each incoming frame restarts the silence timer, has its form judged and goes to the server as a
 * ts_received record, even when malformed; outgoing payloads are framed and written to the top
 * pipe. A null io_ marks the connection as ended. Every way of ending goes through shut(), which
 * clears io_, so the server gets on_conn_ended at most once.
 */
#include "testserver/ts_conn.h"

#include "clisrv/msg_crypto.h"
#include "common/log.h"
#include "stack/io_crypto_pipe.h"
#include "testserver/test_server.h"
#include "testserver/ts_messages.h"

const char* ts_kind_name(ts_kind kind)
{
    switch (kind) {
    case ts_kind::native:
        return "native";
    case ts_kind::tls:
        return "tls";
    case ts_kind::redirect:
        return "redirect";
    }
    return "?";
}

bytes ts_frame(const bytes& payload)
{
    bytes f;
    // The length counts the zero word but not itself: a 3-byte payload gives 7 here and a frame of
    // 11 bytes.
    msg_put_u32(f, static_cast<uint32_t>(payload.size() + 4));
    msg_put_u32(f, 0);
    f += payload;
    return f;
}

ts_conn::ts_conn(test_control_server& server, uint32_t id, ts_kind kind, io_pipe* top, evl& loop,
                 uint32_t silence_ms)
    : evl_cb(loop), id(id), kind(kind), server_(server), io_(top), silence_ms_(silence_ms)
{
    io_->open(this);
    silence_.interval = silence_ms_;
    if (silence_ms_)
        loop.timer_set(silence_);
}

// The server goes first: nobody is told.
ts_conn::~ts_conn() { shut(); }

bool ts_conn::send(const bytes& payload)
{
    if (!io_ || payload.empty())
        return false;
    log_printf("tsv: [%u %s] << %s, %zu bytes\n", id, ts_kind_name(kind), ts_message_name(uint8_t(payload[0])),
        payload.size() - 1);
    bytes frame = ts_frame(payload);
    return io_->write(frame) > 0;
}

void ts_conn::protect(std::unique_ptr<msg_crypto> protection)
{
    if (!io_ || protected_)
        return;
    protected_ = true;
    // The crypto pipe is stacked on the current top and takes its place in io_, so later writes
    // and the close enter through it.
    io_ = new crypto_pipe(io_, std::move(protection));
    io_->open(this);
}

bool ts_conn::shut()
{
    if (silence_.armed())
        loop().timer_cancel(silence_);
    // io_ is cleared before the pipe is closed, so a callback raised during close() finds the
    // connection already ended and reports nothing.
    io_pipe* io = io_;
    io_ = nullptr;
    if (!io)
        return false;
    io->close();
    return true;
}

void ts_conn::close()
{
    if (shut())
        server_.on_conn_ended(*this);
}

void ts_conn::on_timer(evl_timer&)
{
    log_printf("tsv: [%u %s] nothing came within %u ms, dropped\n", id, ts_kind_name(kind), silence_ms_);
    close();
}

void ts_conn::on_io_read(bytes& frame)
{
    if (silence_ms_ && io_)
        loop().timer_set(silence_);
    ts_received m;
    m.conn = id;
    m.kind = kind;
    // Eight header bytes and the type byte are the least a frame can have; below that, payload[0]
    // would not exist.
    if (frame.size() < 9) {
        m.malformed = true;
        log_printf("tsv: [%u %s] >> short frame of %zu bytes\n", id, ts_kind_name(kind), frame.size());
        server_.on_message(*this, m);
        return;
    }
    m.payload = frame.substr(8);
    uint8_t type = uint8_t(m.payload[0]);
    // A type without a table entry, or with negative fields, has no size check; with fields 12 the
    // payload must be 13 bytes.
    const ts_message_info* info = ts_message(type);
    // Protected messages carry their sequence number in the second word.
    m.malformed = (!protected_ && frame.compare(4, 4, bytes(4, '\0')) != 0) ||
        (info && info->fields >= 0 && m.payload.size() - 1 != size_t(info->fields));
    log_printf("tsv: [%u %s] >> %s, %zu bytes%s\n", id, ts_kind_name(kind), ts_message_name(type),
        m.payload.size() - 1, m.malformed ? ", malformed" : "");
    server_.on_message(*this, m);
}

void ts_conn::on_io_close()
{
    log_printf("tsv: [%u %s] closed by the client\n", id, ts_kind_name(kind));
    close();
}

void ts_conn::on_io_error(const char* text, int32_t code)
{
    log_printf("tsv: [%u %s] error %s, %d\n", id, ts_kind_name(kind), text, code);
    close();
}
