#pragma once

// file_writer: writes the interface's settings and state files on a thread
// of its own. Each save replaces its files safely, which syncs them to the
// disk several times over (cfg_file.h); on a slow or busy disk that took
// the GUI thread a second and more after every change of the window's
// state, and a close or a restore that came meanwhile waited as long. The
// GUI thread now makes the files' text and hands it over; the writer
// writes batches in the order they came, a newer batch of an owner taking
// the place of one of that owner's that has not started. The end of the
// program drains it before its last saves, which it makes itself, so that
// they come last.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct written_file {
    std::string path;
    std::string text;
    // With the safe save's marker and backup (cfg_save), or replaced whole.
    bool with_backup = false;
    // The log's tag for a file replaced whole that could not be written.
    const char* tag = "cfg";
};

// Writes `files` (each tried even when another failed) and calls `done`
// with whether all were written, on the writer's thread.
void file_writer_queue(const void* owner, std::vector<written_file> files, std::function<void(bool ok)> done);

// A failure of a batch behind, told from the writer's thread to the
// owner's; shared, as the batch may end after its owner.
using write_failure = std::shared_ptr<std::atomic<bool>>;

// Queues an owner's save: `saved` is logged once it is written, `failed`
// set when a file could not be (each failure is logged too).
void file_writer_queue_save(const void* owner, std::vector<written_file> files, const write_failure& failed,
                            const char* saved);

// True once after a batch behind failed, logging `again` (the owner then
// saves again).
bool file_writer_failed(const write_failure& failed, const char* again);

// Waits until every batch queued so far is written.
void file_writer_drain();

// Writes `files` at once on the calling thread; true when all were written.
bool file_writer_write(const std::vector<written_file>& files);
