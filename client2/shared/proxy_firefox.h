#pragma once

// The HTTP proxy that the user's Firefox profile is set to use by hand.
// profiles.ini in the Firefox folder names the profile (the first
// "[Profile" section's Path=, relative to the folder when IsRelative=1);
// its prefs.js holds network.proxy.type and the SSL and HTTP proxy hosts and
// ports. Only manual configuration (type 1) counts; the SSL proxy is taken
// before the HTTP proxy, each only with a host and a port from 1 to 65535.
// Lines are read up to 255 characters, as the files are written by Firefox.
//
// Blocking file reads: proxy discovery calls it on its worker thread.

#include <cstdint>
#include <string>

// $HOME/.mozilla/firefox, or empty when HOME is not set.
std::string ff_folder();

// True with the proxy's host and port; false when nothing is found. The
// outputs are changed only on success.
bool ff_proxy_find(const std::string& folder, std::string& host, uint16_t& port);

// The single steps, on the file texts.
// The profile path from profiles.ini; false when there is none.
bool ff_profile_path(const std::string& profiles_ini, std::string& path, bool& relative);
// The proxy from prefs.js; false when nothing is found.
bool ff_prefs_proxy(const std::string& prefs_js, std::string& host, uint16_t& port);
