/*
 * Checks a client id in one pass, counting finished groups and the current group's digits; "1--2"
 * fails at the second dash.
 */
#include "client2/shared/client_id_text.h"

bool client_id_text_ok(std::string_view text)
{
    int groups = 0;
    size_t digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits++;
        } else if (c == '-' && digits && groups < 2) {
            groups++;
            digits = 0;
        } else {
            return false;
        }
    }
    return groups == 2 && digits;
}
