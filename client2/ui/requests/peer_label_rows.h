#pragma once

// The peer label dialog's macro list, apart from its window: one row per
// entry of the label macro table in the table's order, each with the
// macro's description (lbl_help_text, empty for the macros that have none)
// and, for one peer, the value the macro renders for it now. GUI thread
// (the descriptions are translated texts).

#include "client2/ui/model/lbl_template.h"

#include <string>
#include <vector>

struct lbl_macro_row {
    const lbl_macro_entry* entry = nullptr;
    std::string name;
    std::string tip;
};

std::vector<lbl_macro_row> lbl_macro_rows();

// Column 1 for the rows: each macro rendered for `p`; all empty without a
// peer.
std::vector<std::string> lbl_macro_values(const std::vector<lbl_macro_row>& rows, const peer* p,
                                          const stats_windows& w);

// The label dialog's templates are at most this many UTF-16 code units.
constexpr int lbl_template_max = 128;
