#pragma once

// The listening end of the local control link, as the engine's start and
// shutdown use it. The server greets each client and hands its framed pipe
// to `ipc_hub::ipc_add_client`. Loop thread only.

class ipc_server {
public:
    virtual ~ipc_server() = default;
    // Opens the listener; false makes the engine's start fail.
    virtual bool listen() = 0;
    // Closes the listener; connected clients stay.
    virtual void close() = 0;
    // No connection is accepted or greeted while paused (an event batch is
    // open).
    virtual void pause() = 0;
    virtual void resume() = 0;
};
