#pragma once

// The command-line client's entry: `tarnell-2 --cli [command ...]` hands it
// the arguments after "--cli"; its result is the exit code. The client lives
// in client2/engine/cli (client2/engine/cli/cli_main.h).

int cli_main(int argc, char** argv);
