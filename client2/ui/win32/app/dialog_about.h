#pragma once

// CDialogAbout (template IDD_ABOUT): the product line in bold, the program's
// version in the (translated) line "Version %s", the project's notice and
// the banner picture IDB_ABOUT across the top. GUI thread only.

#include <array>
#include <cstdint>

#include "client2/ui/win32/controls/ui_dialog.h"

class CDialogAbout final : public ui_dialog {
    Q_OBJECT
public:
    // `version`: the four numbers of the program's own version.
    CDialogAbout(const std::array<uint32_t, 4>& version, QWidget* parent);
    ~CDialogAbout() override;

    bool OnInitDialog() override;

private:
    std::array<uint32_t, 4> version_;
};
