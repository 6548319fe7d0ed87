/*
 * Puts chat messages, system messages and chat-log lines into a byte buffer and reads them back.
 * The fields travel without tags, so a reader has to take them in exactly the order its writer put
 * them; a change on one side alone shifts everything behind it. The list functions share two
 * templates, which handle the count and call the record function they are given for each element.
 */
#include "client2/shared/chat_records.h"

namespace {

template <class R>
void write_list(bytes& out, const std::vector<R>& list, void (*write)(bytes&, const R&))
{
    put_len(out, static_cast<uint32_t>(list.size()));
    for (const R& r : list)
        write(out, r);
}

// Grows with the input rather than reserving what a count claims.
template <class R>
void read_list(parser& p, std::vector<R>& list, void (*read)(parser&, R&))
{
    uint32_t n = get_len(p);
    list.clear();
    // The reference from emplace_back is used up before the next turn can move the vector's
    // storage, and the fresh record starts from its default values.
    for (uint32_t i = 0; i < n; i++)
        read(p, list.emplace_back());
}

} // namespace

void im_record_write(bytes& out, const im_record& r)
{
    msg_put_string(out, r.from);
    msg_put_u32(out, r.time);
    msg_put_string(out, r.text);
}

void im_record_read(parser& p, im_record& r)
{
    r.from = msg_get_string(p);
    r.time = msg_get_u32(p);
    r.text = msg_get_string(p);
}

void sm_record_write(bytes& out, const sm_record& r)
{
    msg_put_u8(out, r.kind);
    msg_put_u32(out, r.time);
    msg_put_string(out, r.text);
    msg_put_u32(out, r.a);
    msg_put_u32(out, r.b);
    msg_put_string(out, r.text2);
    msg_put_u8(out, r.c);
}

void sm_record_read(parser& p, sm_record& r)
{
    r.kind = msg_get_u8(p);
    r.time = msg_get_u32(p);
    r.text = msg_get_string(p);
    r.a = msg_get_u32(p);
    r.b = msg_get_u32(p);
    r.text2 = msg_get_string(p);
    r.c = msg_get_u8(p);
}

void chat_log_entry_write(bytes& out, const chat_log_entry& r)
{
    msg_put_u8(out, r.direction);
    // The message is nested as it is, without a length of its own, so a field added to im_record
    // changes the format of the log entries as well.
    im_record_write(out, r.msg);
}

void chat_log_entry_read(parser& p, chat_log_entry& r)
{
    r.direction = msg_get_u8(p);
    im_record_read(p, r.msg);
}

void im_record_list_write(bytes& out, const std::vector<im_record>& list) { write_list(out, list, im_record_write); }
void im_record_list_read(parser& p, std::vector<im_record>& list) { read_list(p, list, im_record_read); }
void sm_record_list_write(bytes& out, const std::vector<sm_record>& list) { write_list(out, list, sm_record_write); }
void sm_record_list_read(parser& p, std::vector<sm_record>& list) { read_list(p, list, sm_record_read); }

void chat_log_list_write(bytes& out, const std::vector<chat_log_entry>& list)
{
    write_list(out, list, chat_log_entry_write);
}

void chat_log_list_read(parser& p, std::vector<chat_log_entry>& list) { read_list(p, list, chat_log_entry_read); }
