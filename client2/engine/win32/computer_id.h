#pragma once

// The machine's identity for the login: the machine identifier that the
// maker's products share and this product's identifier, kept as registry
// values under HKLM "SOFTWARE\Brantor, Inc.", and the computer's name. Plain
// functions, callable from any thread.

#include <optional>
#include <string>

// Reads "ComputerGUID" (the machine) and "Brantor Tarnell" (the product).
// Missing values leave their output empty and still count as success; a
// value that is not a string fails the load.
bool computer_guid_load(std::string& product, std::string& machine);

// Stores the product's identifier, and first the machine's when given; a
// failing write of the machine's leaves the product's unwritten.
void computer_guid_save(const std::string& product, const std::optional<std::string>& machine);

// The computer's name as other machines see it: the host name up to its
// first dot, in upper case, at most 15 characters; empty when unknown.
std::string win32_get_computer_name();
std::string computer_name_of(const std::string& host_name);
