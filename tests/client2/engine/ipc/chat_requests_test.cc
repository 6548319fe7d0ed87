// The chat and system-message requests through the dispatcher of an engine
// of the test's own: the answers' forms, the typing packet, and malformed
// requests that must change nothing.

#include "client2/engine/session/server_session.h"
#include "client2/engine/store/engine_state.h"
#include "client2/engine/transport/p2p_packets.h"
#include "client2/engine/transport/peer_transport.h"
#include "client2/shared/ipc_limits.h"
#include "../engine_fixture.h"

#include <filesystem>

namespace {

class chat_requests : public engine_fixture {
protected:
    network* known_network(const std::string& id)
    {
        auto n = ref_ptr<network>::adopt(new network);
        n->rec.id = id;
        eng.ros().add_network(id, n);
        return n.get();
    }

    // The peer's engine says, through the servers, that it answers texts.
    void answers_texts(const std::string& id)
    {
        const bytes word("\x01\x08", 2);
        parser pr(word);
        eng.tun().p2p().p2p_dispatch(*eng.ros().find_peer(id), pr, 0);
    }
};

bytes targeted(uint8_t type, uint8_t kind, const std::string& id)
{
    bytes m = msg_of(type);
    msg_put_u8(m, kind);
    msg_put_string(m, id);
    return m;
}

bytes answer(uint8_t type, uint8_t result, uint8_t kind, const std::string& id)
{
    bytes m = msg_of(type);
    msg_put_u8(m, result);
    return m + targeted(0, kind, id).substr(1);
}

bytes im_message(uint8_t kind, const std::string& id, const std::string& text)
{
    bytes m = targeted(IPC_im_message, kind, id);
    msg_put_string(m, text);
    return m;
}

im_record record(const std::string& from, uint32_t time, const std::string& text)
{
    im_record r;
    r.from = from;
    r.time = time;
    r.text = text;
    return r;
}

TEST_F(chat_requests, a_message_needs_a_known_target_and_a_transport_that_takes_it)
{
    known_peer("111");
    answers_texts("111");
    known_network("N1");
    known_network("N2")->rec.online = 1;
    ipc_peer* a = client();
    struct row {
        bool online;
        uint8_t kind;
        const char* id;
        uint8_t result;
    };
    // Offline nothing reaches the linkless peer through the servers: 6.
    // Online it does, and is answered when the peer's engine, which said
    // that it answers texts, answers (0 here); a network must be online to take a text, and one that no
    // member took is answered busy (5).
    const row rows[] = {
        {false, 1, "N9", 3}, {false, 0, "999", 3}, {false, 0, "N1", 3}, {false, 1, "111", 3},
        {false, 0, "111", 6}, {true, 0, "111", 0}, {true, 1, "N1", 6}, {true, 7, "N1", 6}, {true, 1, "N2", 5},
    };
    for (const row& r : rows) {
        if (r.online)
            go_online();
        request(a, im_message(r.kind, r.id, "hello"));
        uint8_t kind = r.kind ? 1 : 0;
        if (r.result == 0)
            EXPECT_TRUE(take(a).empty()) << r.id;
        else
            EXPECT_EQ(take(a), std::vector<bytes>{answer(IPC_im_message, r.result, kind, r.id)}) << r.id;
    }
    ASSERT_EQ(server_link.written.size(), 2u) << "only the peer's text went through the servers";

    // The peer's engine says it kept the text ([1][7][id][length], then
    // [1][2] "hello" went): only then is the request answered sent.
    const bytes& announced = server_link.written[0];
    ASSERT_GE(announced.size(), 10u);
    EXPECT_EQ(announced.substr(announced.size() - 10, 2), bytes("\x01\x07", 2));
    EXPECT_EQ(announced.substr(announced.size() - 4), bytes("\0\0\0\x05", 4));
    EXPECT_TRUE(server_link.written[1].ends_with(bytes("\x01\x02hello", 7)));
    bytes kept("\x01\x05", 2);
    kept += announced.substr(announced.size() - 8, 4);
    // Another peer that answers for it, or an id that waits for nothing,
    // answers no text.
    known_peer("222");
    bytes other_id = kept;
    other_id[5] = char(other_id[5] ^ 1);
    for (const auto& [from, packet] : {std::pair{"222", kept}, std::pair{"111", other_id}}) {
        parser pr(packet);
        eng.tun().p2p().p2p_dispatch(*eng.ros().find_peer(from), pr, 0);
        EXPECT_TRUE(take(a).empty()) << from;
        EXPECT_EQ(eng.ses().chat().texts_waiting(), 1u) << from;
    }
    parser pr(kept);
    eng.tun().p2p().p2p_dispatch(*eng.ros().find_peer("111"), pr, 0);
    EXPECT_EQ(take(a), std::vector<bytes>{answer(IPC_im_message, IPCR_ok, 0, "111")});
    EXPECT_EQ(eng.ses().chat().texts_waiting(), 0u);

    // A peer that has not said that it answers texts (222's answers above
    // said so): sent once the servers took it, the same packets.
    known_peer("333");
    server_link.written.clear();
    request(a, im_message(0, "333", "hello"));
    EXPECT_EQ(take(a), std::vector<bytes>{answer(IPC_im_message, IPCR_ok, 0, "333")});
    ASSERT_EQ(server_link.written.size(), 2u);
    EXPECT_TRUE(server_link.written[1].ends_with(bytes("\x01\x02hello", 7)));
    EXPECT_EQ(eng.ses().chat().texts_waiting(), 0u);
}

// Texts through the servers, which no tunnel bounds, wait for their
// answers within 32 MiB (each is kept for the chat log until its answer):
// past it one is answered busy and none of it goes.
TEST_F(chat_requests, texts_waiting_for_answers_hold_a_bounded_number_of_bytes)
{
    known_peer("111");
    answers_texts("111");
    go_online();
    ipc_peer* a = client();
    const std::string text(chat_text_max, 'w');
    for (int i = 0; i < 33; i++)
        request(a, im_message(0, "111", text));
    EXPECT_TRUE(take(a).empty()) << "33 texts of 1,000,000 bytes fit 32 MiB";
    server_link.written.clear();
    request(a, im_message(0, "111", text));
    EXPECT_EQ(take(a), std::vector<bytes>{answer(IPC_im_message, IPCR_busy, 0, "111")});
    EXPECT_TRUE(server_link.written.empty());
    EXPECT_EQ(eng.ses().chat().texts_waiting(), 33u);
}

// A text of the bound goes; one byte more is refused (7), whoever sent it,
// and nothing of it goes out.
TEST_F(chat_requests, a_text_over_the_chat_bound_is_refused_and_none_of_it_sent)
{
    known_peer("111");
    answers_texts("111");
    go_online();
    ipc_peer* a = client();
    const struct {
        size_t size;
        uint8_t result;
        size_t written;
    } rows[] = {{chat_text_max + 1, IPCR_too_long, 0}, {chat_text_max, 0, 1}};
    for (const auto& r : rows) {
        server_link.written.clear();
        request(a, im_message(0, "111", std::string(r.size, 'x')));
        // 0: it went, and waits for the peer's answer.
        if (r.result == 0)
            EXPECT_TRUE(take(a).empty()) << r.size;
        else
            EXPECT_EQ(take(a), std::vector<bytes>{answer(IPC_im_message, r.result, 0, "111")}) << r.size;
        EXPECT_EQ(server_link.written.size() != 0, r.written != 0) << r.size;
        EXPECT_FALSE(a->dead());
    }
}

TEST_F(chat_requests, typing_goes_to_the_peer_as_a_last_piece_never_through_the_server)
{
    known_peer("111");
    go_online();
    ipc_peer* a = client();
    bytes m = msg_of(IPC_im_typing);
    msg_put_string(m, "111");
    request(a, m);
    EXPECT_TRUE(server_link.written.empty()) << "a peer without a link is not told";
    EXPECT_TRUE(take(a).empty());
    EXPECT_FALSE(a->dead());
}

TEST_F(chat_requests, load_log_answers_a_page_without_looking_the_target_up)
{
    cfg.chat_path = dir.file("Chat Logs");
    std::filesystem::create_directories(cfg.chat_path);
    const std::string log = "\xef\xbb\xbf"
                            "24/03/01 10:00:00,<,first\n"
                            "24/03/01 10:00:01,>,second\n";
    temp_dir::write(cfg.chat_path + "/peer-111.log", log);
    ipc_peer* a = client();

    bytes m = targeted(IPC_im_load_log, 0, "111");
    msg_put_u32(m, 1);  // skip
    msg_put_u32(m, 5);  // count
    msg_put_u32(m, 0);  // offset
    request(a, m);
    std::vector<bytes> got = take(a);
    ASSERT_EQ(got.size(), 1u);
    parser p(got[0]);
    EXPECT_EQ(msg_get_u8(p), IPC_im_load_log);
    EXPECT_EQ(msg_get_u8(p), 1);
    EXPECT_EQ(msg_get_u8(p), 0);
    EXPECT_EQ(msg_get_string(p), "111");
    EXPECT_EQ(msg_get_u32(p), 1u);
    EXPECT_EQ(get_len(p), 1u);
    EXPECT_EQ(msg_get_u8(p), '>');
    im_record r;
    im_record_read(p, r);
    EXPECT_EQ(r.from, "");
    EXPECT_EQ(r.text, "second");
    EXPECT_EQ(msg_get_u32(p), log.size());
    EXPECT_NO_THROW(p.expect_end());

    bytes missing = targeted(IPC_im_load_log, 0, "222");
    msg_put_u32(missing, 0);
    msg_put_u32(missing, 5);
    msg_put_u32(missing, 0);
    request(a, missing);
    EXPECT_EQ(take(a), std::vector<bytes>{answer(IPC_im_load_log, 3, 0, "222")});
}

// Each row is one byte too many or too few for its request: the client is
// dropped, gets no answer, and nothing kept is handed over or cleared.
TEST_F(chat_requests, short_or_long_requests_drop_the_client_and_change_nothing)
{
    known_peer("111");
    eng.ipc().ipc_im_message(nullptr, record("111", 1, "kept"));
    sm_record s;
    eng.ipc().ipc_sm_message(s);

    bytes receipt = msg_of(IPC_im_receipt);
    msg_put_u64(receipt, eng.ipc().outbox().run_id());
    msg_put_u64(receipt, 2);
    msg_put_u8(receipt, 0);
    bytes load = targeted(IPC_im_load_log, 0, "111");
    msg_put_u32(load, 0);
    msg_put_u32(load, 5);
    msg_put_u32(load, 0);
    bytes typing = msg_of(IPC_im_typing);
    msg_put_string(typing, "111");
    const bytes extra(1, '\0');
    const bytes rows[] = {
        // A count of chats whose lines wait, and no chat.
        receipt + bytes(1, '\1'),
        receipt.substr(0, receipt.size() - 1),
        im_message(0, "111", "hi") + extra,
        load.substr(0, load.size() - 1),
        load + extra,
        typing + extra,
    };
    for (const bytes& r : rows) {
        ipc_peer* a = client();
        ref_ptr<ipc_peer> hold(a);
        request(a, r);
        EXPECT_TRUE(a->dead()) << "type " << int(uint8_t(r[0]));
        EXPECT_TRUE(take(a).empty());
    }
    EXPECT_EQ(eng.ipc().outbox().size(), 2u);
    EXPECT_TRUE(seams().calls.empty());
}

} // namespace
