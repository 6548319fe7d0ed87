/*
 * Takes one pass over a list of network adapters and turns it into a single verdict with details.
 * The constructor fixes which listing function is used; run calls it, keeps the entries whose
 * component id matches, and passes name, progress, result and closing text to cb, with the result
 * ahead of finish on each path.
 */
#include "client2/ui/win32/diagnosis/dt_adapters.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "netdev/netdev_list.h"

DTAdapters::DTAdapters(diag_cb* cb, listing list) : DiagTestBase(cb), list_(std::move(list))
{
    // run calls list_ unchecked, and an empty std::function throws when called.
    if (!list_)
        list_ = list_netdev_win32;
}

std::string DTAdapters::test_name() const
{
    return diag_text_en(IDS_DT_ADAPTERS_TESTNAME);
}

void DTAdapters::run()
{
    cb->set_name(test_name());
    cb->set_progress(diag_text(IDS_DT_ADAPTERS_CURR_1));
    std::vector<netdev_rec> all;
    if (!list_(all)) {
        raise(DIAG_yellow);
        cb->set_result(result);
        cb->finish(diag_text(IDS_DT_ADAPTERS_FIN_1_A), diag_text_en(IDS_DT_ADAPTERS_FIN_1_B), true);
        return;
    }
    std::string details = diag_text_en(IDS_DT_ADAPTERS_DEATILS_1) + ": ";
    size_t found = 0;
    for (const netdev_rec& r : all) {
        if (r.component_id != tapdev_component_id)
            continue;
        found++;
        details += "\n\t[" + r.conn_name + "]";
        if (!r.enabled) {
            details += " - " + diag_text_en(IDS_DT_ADAPTERS_DISABLED);
            // The loop carries on, so one disabled adapter of two still leaves both in the
            // details.
            raise(DIAG_yellow);
        }
    }
    if (found == 0) {
        // Nothing was looked at, so nothing can be called OK: the engine
        // has no adapter to carry a network's traffic.
        raise(DIAG_yellow);
        cb->set_result(result);
        cb->finish(diag_text(IDS_DT_ADAPTERS_NONE), "", true);
        return;
    }
    cb->set_result(result);
    cb->finish(diag_text(result == DIAG_green ? IDS_DT_FIN_OK : IDS_DT_TUNNELS_FIN_1_A), details, true);
}
