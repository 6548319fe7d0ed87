#pragma once

// The result codes that the program's dialogs and message boxes end with,
// as the system's dialogs give them. A dialog may end with a code of its
// own besides these (the network dialogs' 1025 asks for the account attach).

enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};
