/*
 * Walks the label macro table into rows and renders each row's value for one peer, value i
 * belonging to row i.
 */
#include "client2/ui/requests/peer_label_rows.h"

std::vector<lbl_macro_row> lbl_macro_rows()
{
    std::vector<lbl_macro_row> rows;
    // The table ends at the entry without a name.
    for (const lbl_macro_entry* e = lbl_macro_table; e->name; ++e)
        rows.push_back({e, e->name, lbl_help_text(e->name)});
    return rows;
}

std::vector<std::string> lbl_macro_values(const std::vector<lbl_macro_row>& rows, const peer* p,
                                          const stats_windows& w)
{
    std::vector<std::string> values(rows.size());
    if (!p)
        return values;
    for (size_t i = 0; i < rows.size(); ++i)
        values[i] = rows[i].entry->render(p, w);
    return values;
}
