/*
 * Passes the engine log's kept lines to the given descriptor.
 */
#include "client2/engine/win32/crash_history.h"

#include "client2/engine/win32/engine_log.h"

void write_log_history(int fd) { log_history_write(fd, engine_log_history()); }
