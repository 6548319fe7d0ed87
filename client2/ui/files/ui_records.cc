#include "client2/ui/files/ui_records.h"

void ui_state_rec_defaults(shared_state& r)
{
    r = shared_state();
    r.step_done = false;
}
