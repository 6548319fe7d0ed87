/*
 * Sorts the model's networks by their online field and finishes with the ids of those where it is
 * not 1, or with empty details while the level is still green.
 */
#include "client2/ui/win32/diagnosis/dt_networks.h"

#include "client2/ui/diagnosis/diag_ids.h"
#include "client2/ui/diagnosis/diag_text.h"
#include "client2/ui/model/ui_model.h"

#include <vector>

std::string DTNetworks::test_name() const
{
    return diag_text_en(IDS_DT_NETWORKS_TESTNAME);
}

void DTNetworks::run()
{
    cb->set_name(test_name());
    std::vector<std::string> ids;
    u_.for_each_network([&](const win32_network& n) { ids.push_back(n.id); });
    std::vector<std::string> offline;
    for (const std::string& id : ids) {
        auto* found = u_.find_network(id);
        if (!found)
            continue;
        // Only this flag and the copied id are used from here on, because found may dangle after
        // set_progress.
        const bool online = found->online == 1;
        cb->set_progress(id);
        if (!online) {
            offline.push_back(id);
            raise(DIAG_yellow);
        }
    }
    cb->set_result(result);
    if (result == DIAG_green) {
        cb->finish(diag_text(IDS_DT_FIN_OK), "", true);
        return;
    }
    std::string details = diag_text_en(IDS_DT_NETWORKS_FIN_1_B) + ": ";
    // A single offline network "n1" makes the details end in ": \n\t[n1]".
    for (const std::string& id : offline)
        details += "\n\t[" + id + "]";
    cb->finish(diag_text(IDS_DT_NETWORKS_FIN_1_A), details, true);
}
