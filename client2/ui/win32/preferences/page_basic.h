#pragma once

// CDialogConfigBasic (template IDD_CONFIG_BASIC): the simple form of the
// Preferences window's settings entry. Three check boxes (splash screen,
// offline members, chat), the encryption and compression choices of the
// default peer options, automatic update, and a link to the full list of
// settings (the Settings page). It keeps "Disable UPnP" without a control,
// so that the value travels when the user switches between the two forms
// (client2/ui/preferences/config_mirror.h). In managed mode only the display settings
// and the link show, and only they are stored.
//
// The page edits nothing until the window's OK calls OnOK. The window reads
// and writes `values` (UpdateData moves them to or from the controls) when
// it switches forms. GUI thread only.

#include "client2/ui/preferences/config_mirror.h"
#include "client2/ui/win32/preferences/dialog_page.h"

#include <functional>

class QComboBox;
class ui;
class win32_config;

enum : uint32_t { IDD_CONFIG_BASIC = 594 };

class CDialogConfigBasic final : public CDialogPage {
    Q_OBJECT
public:
    enum : uint32_t {
        IDC_LABEL1 = 1013,
        IDC_LABEL2 = 1016,
        IDC_LABEL3 = 1018,
        IDC_LABEL4 = 1020,
        IDC_LABEL5 = 1022,
        IDC_ENCRYPTION = 1044,
        IDC_COMPRESSION = 1045,
        IDC_SHOW_SPLASH = 1207,
        IDC_HIDE_OFFLINES = 1209,
        IDC_ENABLE_CHAT = 1210,
        IDC_AUTO_UPDATE = 1211,
        IDC_SWITCH_MODE = 1212,
    };

    // `switch_mode` is the window's; the link calls it once it has set
    // Settings.Advanced.
    CDialogConfigBasic(ui& u, std::function<void()> switch_mode, QWidget* sheet);

    bool OnInitDialog() override;
    void OnOK() override;

    // true: the controls into `values`; false: `values` into the controls.
    void UpdateData(bool save);
    void OnSwitchMode();

    basic_values values;
    QComboBox* encryption() const;
    QComboBox* compression() const;

private:
    bool managed() const;
    win32_config& cfg() const;

    ui& u_;
    std::function<void()> switch_mode_;
};
