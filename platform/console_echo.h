#pragma once

// Hides what the user types at a terminal, for a password prompt: while a
// `console_echo_off` lives, the terminal on its descriptor does not echo
// input. The settings are put back when it goes, and also when the process
// is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT meanwhile: the handler puts
// them back and then lets the signal end the process as it would have. A
// descriptor that is not a terminal is left alone.
//
// One at a time per process: the signal handler has to find the saved
// settings in one process-wide place.

class console_echo_off {
public:
    explicit console_echo_off(int fd);
    ~console_echo_off();
    console_echo_off(const console_echo_off&) = delete;
    console_echo_off& operator=(const console_echo_off&) = delete;

    // Echo was switched off (the descriptor is a terminal).
    bool active() const { return active_; }

private:
    bool active_ = false;
};
