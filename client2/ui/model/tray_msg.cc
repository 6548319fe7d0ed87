#include "client2/ui/model/tray_msg.h"

#include "client2/shared/chat_records.h"

bool tray_msg_equal(const tray_msg& a, const tray_msg& b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case 1:
    case 2:
    case 5:
    case TM_server_notice:
        return true;
    case 4:
        return a.text2 == b.text2;
    case 6:
        return a.text3 == b.text3;
    case 7:
    case 8:
        return a.flag == b.flag;
    case TM_peer_chat:
        return a.text1 == b.text1;
    case TM_network_chat:
        return a.text2 == b.text2;
    default:
        // Types 3 and 10 are not meant to be queued, yet the engine sends
        // kind 3, and passes on whatever kind a server names: one copy of
        // each such kind at a time is what the user sees. That is input the
        // engine may send, so no check fails on it.
        return true;
    }
}

tray_msg tray_msg_from_sm(const sm_record& sm)
{
    tray_msg m;
    m.type = sm.kind;
    m.priority = sm.time;
    m.text2 = sm.text;
    m.num1 = sm.a;
    m.num2 = sm.b;
    m.text3 = sm.text2;
    m.flag = sm.c;
    return m;
}

tray_msg tray_msg_from_im(const im_record& im, const std::string& network_id)
{
    tray_msg m;
    m.type = network_id.empty() ? TM_peer_chat : TM_network_chat;
    m.priority = im.time;
    m.text1 = im.from;
    m.text3 = im.text;
    if (m.type == TM_network_chat)
        m.text2 = network_id;
    return m;
}
