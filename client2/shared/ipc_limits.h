#pragma once

// The bounds of what the control socket carries, one at every end.
//
// A frame is a 4-byte length and the message. Both ends build their pipe
// stacks with the limit of their Ipc.IoBuff setting (MiB; at most 4095, as
// the limit is a u32 count of bytes): the reader takes a message of at most
// that many bytes, and the writer's backlog holds at most that many bytes of
// frames. So a message longer than the limit less the length field is never
// written: each writer (the user interface's link, the command-line client,
// the engine's client) refuses it where it is made and logs why, where the
// reader would end the link.
//
// A chat text is at most chat_text_max bytes (UTF-8): the chat windows refuse
// a longer one in words and keep it in their input, and the engine refuses it
// with IPCR_too_long. The bound leaves room, in the smallest frame (Ipc.IoBuff
// 1), for the request's other fields: its type, kind and target id. The
// engine hands the text to the peer in pieces of 1024 bytes, which the peer's
// engine passes on to its user interfaces one by one, in order.

#include <cstddef>
#include <cstdint>

constexpr uint32_t ipc_frame_head = 4;

// The frame limit of an Ipc.IoBuff setting, in bytes.
constexpr uint32_t ipc_frame_limit(uint32_t io_buff_mib)
{
    return (io_buff_mib < 4095 ? io_buff_mib : 4095) << 20;
}

// The longest message a writer with that setting may write.
constexpr size_t ipc_message_max(uint32_t io_buff_mib)
{
    const uint32_t limit = ipc_frame_limit(io_buff_mib);
    return limit > ipc_frame_head ? limit - ipc_frame_head : 0;
}

constexpr size_t chat_text_max = 1000000;

// A peer's or network's id is far shorter; what is left above it is the
// room the request's fields take.
constexpr size_t chat_target_id_max = 4096;
static_assert(1 + 1 + 5 + chat_target_id_max + 5 + chat_text_max <= ipc_message_max(1),
              "a chat request of the longest text fits the smallest frame");
