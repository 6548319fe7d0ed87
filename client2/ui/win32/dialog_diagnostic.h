#pragma once

// The self-diagnosis window, as far as the start-up needs it: its
// introduction (text 617 when the engine cannot be reached, 619 otherwise),
// the names of the tests it was given, and a close button. Runs modally.
// It derives from the skinned dialog base but applies no skin, so it keeps
// the window manager's frame.

#include <string>
#include <vector>

#include "client2/ui/win32/cx_dialog.h"

class QLabel;

class CDialogDiagnostic final : public CxDialog {
public:
    CDialogDiagnostic(QWidget* parent, bool default_tests);

    void AddTest(const std::string& name) { tests_.push_back(name); }
    void set_engine_unreachable(bool on) { engine_unreachable_ = on; }
    bool engine_unreachable() const { return engine_unreachable_; }
    const std::vector<std::string>& tests() const { return tests_; }

    // Builds the controls.
    bool OnInitDialog() override;
    QLabel* introduction() const { return intro_; }

private:
    std::vector<std::string> tests_;
    bool engine_unreachable_ = false;
    QLabel* intro_ = nullptr;
};
