// libFuzzer target for the engine's messages as the user interface applies
// them: the input is a state byte and a run of messages (a length byte,
// then that many bytes), dispatched in order to a `ui` whose link starts
// in the state that the first byte picks and then in those that the
// dispatcher sets. No
// message may crash the model or leave a pointer to a freed object: the
// `ui` is torn down after each input, and every listener call touches the
// object it is given. No check fails but the interface's designed checks
// of the engine's protocol (engine_protocol_checks.h).
//
// Build: as lng_fuzz (fuzz/client2/ui/lng_fuzz.cc).
// Run:   build-fuzz/fuzz/client2/ui/ui_dispatch_fuzz -max_total_time=300

#include "client2/ui/model/ui.h"
#include "client2/ui/link/ui_ipc_dispatch.h"
#include "client2/ui/model/ui_model_rw.h"
#include "client2/ui/settings/win32_config.h"
#include "client2/ui/settings/win32_state.h"
#include "common/log.h"
#include "fuzz/client2/ui/engine_protocol_checks.h"
#include "fuzz/client2/ui/ui_fuzz_doubles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_set_sink(nullptr);
    log_set_assert_hook(engine_protocol::check_failed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    win32_config cfg;
    win32_state sta;
    if (size == 0)
        return 0;
    fuzz_link link;
    // The first byte picks the state: the hello out, the sync out, ready.
    link.state = IPCS_hello + data[0] % 3;
    touching_listener l;
    {
        ui u(cfg, sta, link);
        ui_add_cb(u, &l);
        size_t at = 1;
        while (at < size && !link.closed) {
            size_t len = data[at++];
            if (len > size - at)
                len = size - at;
            bytes msg(reinterpret_cast<const char*>(data + at), len);
            at += len;
            ui_ipc_dispatch(u, msg);
        }
        // Whatever the batch left undelivered is delivered once more.
        ui_model_rw::ipc_batching(u) = false;
        ui_model_flush_changes(u);
        ui_del_cb(u, &l);
    }
    return 0;
}
