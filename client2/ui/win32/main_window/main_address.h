#pragma once

// The main window's address label: the client's own virtual address in
// the font that fits it, and the menu that copies the address (opened by
// a left or a right click on the label). The main window owns one and
// shows the address again whenever the engine's state record changes.
// GUI thread only.

#include <cstdint>

class CxStatic;
class QMenu;
class QWidget;
class win32_state;

class main_address final {
public:
    // `window` parents the menu and owns the clipboard's text.
    main_address(QWidget& window, const win32_state& sta, CxStatic& label);
    main_address(const main_address&) = delete;
    main_address& operator=(const main_address&) = delete;

    // Shows the state record's address, in the small font when it is long.
    void show();
    // The menu as it is about to be tracked (the caller owns it): the
    // commands that copy the addresses the client has.
    QMenu* build_menu();
    // Copies the IPv4 or IPv6 address to the clipboard; others: nothing.
    void on_command(uint32_t id);
    // Tracks the menu at the cursor and carries out its command.
    void on_menu();

private:
    QWidget& window_;
    const win32_state& sta_;
    CxStatic& label_;
    // The font the label was last given: the small one or the usual one.
    bool small_ = false;
};
