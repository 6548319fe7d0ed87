#pragma once

// The engine program's process entry. One executable, several roles chosen
// by the command line: the command-line client (--cli), the installer's
// adapter maintenance options, the writer of the configuration-directory
// record (-s --get-config), and the engine itself, as a service (-s) or in
// the foreground (-a); -i and -u install and remove the service. Arguments
// compare exactly, letter case included. Runs on the main thread before any
// other thread exists.
//
// Exit codes: 0 done; 1 no switch (or --upd-tap without a folder in the
// program's path); 2 an unknown switch or a failed foreground start; 10
// "-cli"; 11 a failed maintenance or registry operation; 12 adapter not
// found, or the service not created or started; 13 the service not removed;
// 111 no configuration directory. The client has its own.

class adapter_ops;
class engine_iface;

// The entry: the "-cli" hint, the client, the early setup log of a service
// start, then win32_main.
int wmain(int argc, char** argv, engine_iface& engine, adapter_ops& adapters);

// Options, configuration directory, log, service runner.
int win32_main(int argc, char** argv, engine_iface& engine, adapter_ops& adapters);

// The setup log of the maintenance options and of the start before the
// configuration directory is known: in the root-owned log folder.
const char* setup_log_name();
