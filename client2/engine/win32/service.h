#pragma once

// What the service runner drives: the process object (win32_app). The runner
// knows nothing of the engine; it starts it, turns it and stops it through
// these five operations, all on the thread that runs the service (the main
// thread).

class service {
public:
    // The service's name, "Tarnell2Svc".
    virtual const char* name() = 0;
    // Its display name, "Tarnell Tunneling Engine": the unit's description.
    virtual const char* display_name() = 0;
    // Starts the engine; false ends the run.
    virtual bool init(bool as_service) = 0;
    // One turn of the event loop (at most 500 ms); false when the run must
    // end.
    virtual bool poll() = 0;
    // Stops the engine; called once, after the last poll.
    virtual void cleanup() = 0;
    virtual ~service() = default;
};
