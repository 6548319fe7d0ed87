/*
 * Runs one blocking lookup on a worker thread and hands its string to the GUI thread through a
 * socket notifier on the worker's descriptor.
 */
#include "client2/ui/win32/main_window/computer_name_job.h"

#include <QSocketNotifier>

computer_name_job::computer_name_job(lookup_fn lookup) : lookup_(std::move(lookup)) {}

computer_name_job::~computer_name_job()
{
    notifier_.reset();
    worker_.join();
}

bool computer_name_job::start(done_fn done)
{
    if (running())
        return false;
    worker_.join();
    if (worker_.start([this] { result_ = lookup_(); }) != 0)
        return false;
    done_ = std::move(done);
    notifier_ = std::make_unique<QSocketNotifier>(worker_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { finish(); });
    return true;
}

void computer_name_job::finish()
{
    // The notifier goes later: this call comes from its signal.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
    worker_.join();
    // Moved out and cleared before the call, so that done may call start again: running() is
    // already false and the worker joined.
    done_fn done = std::move(done_);
    done_ = nullptr;
    done(result_);
}
