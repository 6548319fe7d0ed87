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

#include <functional>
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

// Waits until every batch queued so far is written.
void file_writer_drain();

// Writes `files` at once on the calling thread; true when all were written.
bool file_writer_write(const std::vector<written_file>& files);
