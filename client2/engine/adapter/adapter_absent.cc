// The virtual adapter's job queue is not built yet: it never holds a job.

#include "client2/engine/adapter/adapter.h"

bool tapdev_task_busy() { return false; }
