// The command-line client as its own process, as `tarnell-2 --cli` runs it:
// the arguments after the program name are the words after `--cli`.

#include "client2/engine/cli/cli_main.h"

int main(int argc, char** argv) { return cli_main(argc - 1, argv + 1); }
