#pragma once

// The crash-data block that the escort shares with the watchdog: 1760
// bytes, the 64-bit layout, little-endian, in the same place in both
// programs. Addresses are the escorted process's own. On Linux the exception
// record is a signal's (escort_exception_record) and the context record the
// machine context of the signal's ucontext, which fits its 1232 bytes.

#include <cstddef>
#include <cstdint>
#include <string>

enum : uint32_t {
    ESCORT_block_size = 1760,
    ESCORT_block_format = 1,
    ESCORT_guard = 0x55AA,
    ESCORT_no_revision = 0xFFFFFFFF,
    // The exception code of a terminate (and of a pure call, which ends in
    // one): a fatal application exit.
    ESCORT_code_terminate = 0x40000015,
};

// 152 bytes, shaped as the 64-bit exception record: the code is the signal
// number (or ESCORT_code_terminate), the flags the signal's si_code, the
// address the fault address.
struct escort_exception_record {
    uint32_t code;
    uint32_t flags;
    uint64_t nested_record;
    uint64_t address;
    uint32_t parameter_count;
    uint32_t pad;
    uint64_t parameters[15];
};
static_assert(sizeof(escort_exception_record) == 152);

struct escort_crash_data {
    uint32_t escorted_pid;
    uint32_t crash_thread_id;
    uint32_t start_tick;
    uint32_t dump_thread_id;          // dump_exception_info: the thread again
    uint64_t dump_exception_pointers; // address of exception_pointers
    uint32_t dump_client_pointers;    // 0
    uint32_t align0;
    uint64_t exception_record_address; // exception_pointers: two addresses
    uint64_t context_record_address;
    uint8_t exception_record[152];
    uint32_t exception_record_valid;
    uint32_t align1;
    uint8_t context_record[1232];
    uint32_t context_record_valid;
    uint32_t reserved0;
    char module_name[52];
    char module_version[52];
    char module_time[52];
    char reserved_text[52];
    uint32_t os_identity;
    uint32_t os_version;
    uint32_t module_revision;
    uint32_t block_format;
    uint32_t guard_head;
    uint32_t reserved1;
    uint8_t reserved_area[66];
    uint8_t align2[2];
    uint32_t guard_tail;
    uint8_t align3[8];
};
static_assert(sizeof(escort_crash_data) == ESCORT_block_size);
static_assert(offsetof(escort_crash_data, dump_exception_pointers) == 16);
static_assert(offsetof(escort_crash_data, exception_record_address) == 32);
static_assert(offsetof(escort_crash_data, exception_record) == 48);
static_assert(offsetof(escort_crash_data, exception_record_valid) == 200);
static_assert(offsetof(escort_crash_data, context_record) == 208);
static_assert(offsetof(escort_crash_data, context_record_valid) == 1440);
static_assert(offsetof(escort_crash_data, module_name) == 1448);
static_assert(offsetof(escort_crash_data, module_time) == 1552);
static_assert(offsetof(escort_crash_data, os_identity) == 1656);
static_assert(offsetof(escort_crash_data, module_revision) == 1664);
static_assert(offsetof(escort_crash_data, guard_head) == 1672);
static_assert(offsetof(escort_crash_data, reserved_area) == 1680);
static_assert(offsetof(escort_crash_data, guard_tail) == 1748);

// A new block: all zero but the revision (none yet), format and guards.
void escort_block_init(escort_crash_data& block);
// The three addresses, rewritten every time the block is mapped.
void escort_block_set_addresses(escort_crash_data& block);
// True when the block describes no crash (what a normal end leaves).
bool escort_block_is_empty(const escort_crash_data& block);

// The module fields from the program file's path ('/' separated), its
// four-part version and its modification time (seconds since 1970, UTC):
// the name between the last '/' and the last '.' after it, the version as
// "major.minor.revision", the revision, and the time as "Sep 29 2026
// 10:21:18 " (numbers without leading zeros, a trailing blank).
void escort_fill_module_info(escort_crash_data& block, const std::string& path, const uint32_t version[4],
                             int64_t mtime);
