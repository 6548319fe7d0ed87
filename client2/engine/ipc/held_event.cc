/*
 * Builds held events from a chat or system record and serializes them on demand: the factories
 * copy the record in, and message() encodes those fields afresh at each call, so no encoded bytes
 * are kept.
 */
#include "client2/engine/ipc/held_event.h"

#include "client2/shared/ipc_types.h"

namespace {

// The framing's length field, which it writes in front of the message in
// place when the message leaves room for it.
constexpr size_t held_frame_head = 4;

} // namespace

ref_ptr<held_event> held_event::chat(bool to_network, const std::string& target, const im_record& rec)
{
    auto e = ref_ptr<held_event>::adopt(new held_event);
    e->what = to_network ? kind::network_chat : kind::peer_chat;
    e->target = target;
    e->im = rec;
    // Measured by encoding once and dropping the result, so the kind, target and record must be
    // set first; changing them later would leave the size stale.
    e->size = e->message().size();
    return e;
}

ref_ptr<held_event> held_event::system_message(const sm_record& rec)
{
    auto e = ref_ptr<held_event>::adopt(new held_event);
    e->what = kind::system;
    e->sm = rec;
    e->size = e->message().size();
    return e;
}

bytes held_event::message() const
{
    bytes m;
    if (what == kind::system) {
        // Only capacity is reserved: the spare bytes for the framing do not count in m.size(), nor
        // in `size`.
        m.reserve(sm.text.size() + sm.text2.size() + 32 + held_frame_head);
        msg_put_u8(m, IPC_sm_message);
        sm_record_write(m, sm);
        return m;
    }
    m.reserve(target.size() + im.from.size() + im.text.size() + 32 + held_frame_head);
    msg_put_u8(m, IPC_ev_im_message);
    msg_put_string(m, target);
    // System events have returned above, so 0 here can only mean a peer's chat.
    msg_put_u8(m, what == kind::network_chat ? 1 : 0);
    im_record_write(m, im);
    return m;
}
