#pragma once

// Chat: texts to one peer or to every member of a network, cut into packets
// that the peer transport carries (through the servers when no link
// exists; chat_texts.h has their forms); received texts and typing notices
// go to the user interfaces, and what none of them could take is kept by
// the roster. A text to a peer whose engine answers texts is answered only
// once that engine has said that it kept or refused it (or its tunnel went
// first); one to any other peer once the tunnel or the servers took every
// piece. The receiving side holds at most Chat.KeptMiB for the user
// interfaces: a text that would pass it is refused back to its sender, and
// the user is told how many were, once per burst. Sent and received texts
// go to the chat logs. The session owns it. Loop thread only.

#include "client2/engine/session/chat_texts.h"
#include "common/msg.h"
#include "common/refcnt.h"
#include "events/evl.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct engine_ctx;
struct network;
struct peer;
class rddp_session;

class session_chat : public evl_cb {
public:
    // A text's answer: IPCR_ok (kept by the peer's engine, or by at least
    // one member's), IPCR_refused, IPCR_busy (a network's text that no
    // member took) or IPCR_not_sent; for a network's text, the members it
    // did not reach.
    using im_done = std::function<void(uint8_t result, const std::vector<std::string>& not_reached)>;

    explicit session_chat(engine_ctx& ctx);
    ~session_chat() override;
    session_chat(const session_chat&) = delete;
    session_chat& operator=(const session_chat&) = delete;

    // Sends a text to a peer, the whole text or none of it. False when it
    // was not handed on; otherwise `done` follows once the peer's engine
    // answers, and the chat log has the text once it was kept.
    bool im_send_peer(const std::string& peer_id, const std::string& text, im_done done = {});
    // Whether the tunnel to the peer takes the whole text now (it holds a
    // bound of bytes not yet acknowledged), and the texts waiting for their
    // answers leave room for it; a refusal is logged.
    bool im_fits_peer(const std::string& peer_id, const std::string& text);
    // Sends a text to each member of an online network whose tunnel takes
    // it whole. False when the network is not online; otherwise `done`
    // follows (at once when no member took it).
    bool im_send_network(const std::string& net_id, const std::string& text, im_done done = {});
    // A peer's chat packet and network chat packet, after the type byte;
    // `time` is when it was sent, `road` the tunnel's reliable datagrams it
    // came in (null: through the servers). Throw parser::err when short.
    void on_rddp_chat(peer* p, parser& r, uint32_t time, rddp_session* road = nullptr);
    void on_rddp_net_chat(peer* p, parser& r, uint32_t time, rddp_session* road = nullptr);
    // The peer's tunnel has new reliable datagrams, nothing sent in them
    // yet: the first says that this engine answers texts.
    void on_rddp_session(peer* p);
    // Tests only: the engine speaks as one that does not answer texts: it
    // sends a text's pieces alone, answered once handed on, says and
    // answers nothing, and takes typing notices and pieces only.
    void speak_plain(bool on) { plain_ = on; }

    // Texts sent and not answered yet.
    size_t texts_waiting() const { return out_.size(); }
    // The receiving side's account of texts on their way in.
    const chat_intake& intake() const { return intake_; }

    // A text's sender waits this long for its answer after the tunnel
    // acknowledged its last piece (an engine that said it answers and did
    // not), or, through the servers, after it went.
    static constexpr int64_t answer_wait_ms = 15000;
    static constexpr int64_t via_server_wait_ms = 60000;
    // A text whose last piece the tunnel acknowledged while nothing of the
    // peer's came in the tunnel's reliable datagrams (a lost first datagram
    // is sent again within their timeout) waits this long to learn whether
    // the peer answers; then it is answered as taken.
    static constexpr int64_t answers_heard_wait_ms = 3000;
    // The most texts waiting for answers, and the most bytes they hold (a
    // text is kept until it is known to be kept, for the chat log): past
    // either a text is answered busy. Through the servers no tunnel bounds
    // what waits.
    static constexpr size_t waiting_max = 1024;
    static constexpr size_t waiting_bytes_max = size_t(32) << 20;
    // A burst of refusals ends after this long without one (or at most
    // burst_max_ms after it began): then the user is told.
    static constexpr uint32_t burst_quiet_ms = 2000;
    static constexpr int64_t burst_max_ms = 60000;

private:
    // taken: handed on to a peer that does not answer texts.
    enum class dest_state : uint8_t { waiting, kept, refused, lost, taken };
    struct out_dest {
        std::string peer_id;
        ref_ptr<rddp_session> rddp; // null: the text went through the servers
        uint32_t last = 0;          // the last piece's datagram number
        int64_t acked_ms = -1;      // when the tunnel acknowledged it
        dest_state state = dest_state::waiting;
    };
    struct out_text {
        bool network = false;
        std::string target;
        std::string text; // for the chat log once kept
        int64_t sent_ms = 0;
        std::vector<out_dest> dests;
        std::vector<std::string> skipped; // members whose tunnel did not take it
        im_done done;
    };

    void on_event(evl_sock&, uint32_t) override {}
    void on_timer(evl_timer& t) override;

    uint32_t next_text_id();
    // Whether a text of `size` bytes may wait for its answers too.
    bool waiting_room(size_t size) const;
    // Sends `text` to one peer as pieces behind `head` (the type byte, and
    // the network's id for a network's text); false, with nothing sent,
    // when the tunnel does not take it whole.
    bool send_pieces(const std::string& peer_id, const bytes& head, uint32_t id, const std::string& text,
                     uint8_t via_server, out_dest& dest);
    void watch(uint32_t id, out_text t);
    void on_answer(peer* p, uint32_t id, bool kept);
    // Whether the peer last said on any road that it answers texts (for
    // the servers' road), and its saying so in `road` (null: the servers).
    bool answers(const std::string& peer_id) const;
    void note_answers(peer* p, rddp_session* road);
    // The state of a text in the tunnel whose last piece the tunnel
    // acknowledged (at `d.acked_ms`).
    dest_state after_ack(out_dest& d, int64_t now);
    // Answers every text none of whose members is still waiting.
    void finish_done();
    void finish(uint32_t id, out_text& t);

    // One received piece of any form, for `p` or for the network `n`.
    void take_piece(peer* p, network* n, const chat_piece& c, uint32_t time, rddp_session* road);
    // A piece that no announcement ties to a text, taken within the bound.
    void take_own(peer* p, network* n, const std::string& text, uint32_t time);
    void deliver(peer* p, network* n, std::string text, uint32_t time);
    void note_refused(peer* p);
    void tell_refusals();

    engine_ctx& ctx;
    uint32_t text_id_ = 0;
    std::map<uint32_t, out_text> out_;
    size_t out_bytes_ = 0; // of the texts in out_
    chat_intake intake_;
    std::map<std::string, uint32_t> refused_; // texts refused this burst, by sender
    // What each peer said last about answering texts, and the tunnel's
    // reliable datagrams it said it in.
    struct answering {
        ref_ptr<rddp_session> road;
        bool answers = false;
    };
    std::map<std::string, answering> answering_;
    bool plain_ = false;
    int64_t burst_start_ms_ = 0;
    evl_timer tick_{this, 500};
    evl_timer burst_{this, burst_quiet_ms};
};
