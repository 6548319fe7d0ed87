/*
 * Plays sounds through one libcanberra context that the player creates and owns for its whole
 * life. File and event sounds take the same path and differ only in the property that names the
 * sound. Without a context the player can still be called, and each play then returns false.
 */
#include "platform/sound_player.h"

#include <canberra.h>

#include <cstdint>

#include "common/log.h"

namespace {

class canberra_player final : public sound_player {
public:
    canberra_player()
    {
        int r = ca_context_create(&ctx_);
        if (r != CA_SUCCESS) {
            // A null context is what play() and the destructor test for.
            ctx_ = nullptr;
            failed("context", r);
            return;
        }
        ca_context_change_props(ctx_, CA_PROP_APPLICATION_NAME, "Tarnell", CA_PROP_APPLICATION_ID,
                                "tarnell-2-ui", nullptr);
    }
    ~canberra_player() override
    {
        if (ctx_)
            ca_context_destroy(ctx_);
    }
    canberra_player(const canberra_player&) = delete;
    canberra_player& operator=(const canberra_player&) = delete;

    bool play_file(const std::string& path) override { return play(CA_PROP_MEDIA_FILENAME, path); }
    bool play_event(const std::string& event_id) override { return play(CA_PROP_EVENT_ID, event_id); }

private:
    // ca_context_play hands the sound to the backend's own thread and
    // returns; the driver is opened on the first play.
    bool play(const char* property, const std::string& value)
    {
        if (!ctx_)
            return false;
        int r = ca_context_play(ctx_, ++sound_id_, property, value.c_str(), nullptr);
        if (r != CA_SUCCESS) {
            failed(value.c_str(), r);
            return false;
        }
        // A successful start re-arms the log: with the results fail, fail, success, fail, the
        // first and the last failure are logged and the second is not.
        logged_ = false;
        return true;
    }

    void failed(const char* what, int r)
    {
        if (logged_)
            return;
        logged_ = true;
        log_printf("sound: cannot play %s: %s\n", what, ca_strerror(r));
    }

    ca_context* ctx_ = nullptr;
    uint32_t sound_id_ = 0;
    bool logged_ = false;
};

} // namespace

std::unique_ptr<sound_player> sound_player_create() { return std::make_unique<canberra_player>(); }
