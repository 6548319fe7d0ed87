#pragma once

// A unit of work that its owner hands to someone else to run: `run` does
// the computation alone and touches no pipe or loop object, so it may run
// on another thread; `finish` continues the owner's work and must be called
// on the loop thread, after `run`, or without it when the work is
// abandoned. The owner keeps the tasklet alive from the hand-off until
// `finish`.
class tasklet {
public:
    virtual void run() = 0;
    virtual void finish() = 0;
    virtual ~tasklet() = default;
};
