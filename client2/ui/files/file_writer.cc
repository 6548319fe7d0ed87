#include "client2/ui/files/file_writer.h"

#include "client2/shared/cfg_file.h"
#include "common/log.h"
#include "platform/file.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct batch {
    const void* owner = nullptr;
    std::vector<written_file> files;
    std::function<void(bool)> done;
};

// One writer for the process, started with its first batch. Never
// destroyed: a thread that a static destructor joined could still be
// writing for a copy that ends by exit(); the end of the program drains it
// instead.
struct writer {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<batch> queue;
    bool busy = false;
    bool started = false;

    void run()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [&] { return !queue.empty(); });
            batch b = std::move(queue.front());
            queue.pop_front();
            busy = true;
            hold.unlock();
            const bool ok = file_writer_write(b.files);
            if (b.done)
                b.done(ok);
            hold.lock();
            busy = false;
            if (queue.empty())
                idle.notify_all();
        }
    }
};

writer& the_writer()
{
    static writer* w = new writer;
    return *w;
}

} // namespace

bool file_writer_write(const std::vector<written_file>& files)
{
    bool ok = true;
    for (const written_file& f : files) {
        if (f.with_backup) {
            // cfg_save logs its own failure.
            ok = cfg_save(f.path, f.text) && ok;
        } else if (!os_replace_file(f.path, f.text.data(), f.text.size())) {
            log_printf("%s: cannot write [%s]: %s\n", f.tag, f.path.c_str(), strerror(errno));
            ok = false;
        }
    }
    return ok;
}

void file_writer_queue(const void* owner, std::vector<written_file> files, std::function<void(bool ok)> done)
{
    writer& w = the_writer();
    std::lock_guard<std::mutex> hold(w.lock);
    if (!w.started) {
        w.started = true;
        std::thread([&w] { w.run(); }).detach();
    }
    // A batch of the owner that waits is older than this one and writes the
    // same files: this one takes its place.
    for (batch& b : w.queue) {
        if (b.owner != owner)
            continue;
        b.files = std::move(files);
        b.done = std::move(done);
        return;
    }
    w.queue.push_back(batch{owner, std::move(files), std::move(done)});
    w.wake.notify_one();
}

void file_writer_queue_save(const void* owner, std::vector<written_file> files, const write_failure& failed,
                            const char* saved)
{
    file_writer_queue(owner, std::move(files), [failed, saved](bool ok) {
        if (ok)
            log_printf("%s", saved);
        else
            failed->store(true);
    });
}

bool file_writer_failed(const write_failure& failed, const char* again)
{
    if (!failed->exchange(false))
        return false;
    log_printf("%s", again);
    return true;
}

void file_writer_drain()
{
    writer& w = the_writer();
    std::unique_lock<std::mutex> hold(w.lock);
    w.idle.wait(hold, [&] { return w.queue.empty() && !w.busy; });
}
