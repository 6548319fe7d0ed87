#pragma once

// The crash log's extra section of the engine: the line "[log history]",
// then the sink's kept lines from the oldest to the newest, and a final
// line feed when the last one written has none. Async-signal-safe: it reads
// the sink's fixed arrays without the log lock.

void write_log_history(int fd);
