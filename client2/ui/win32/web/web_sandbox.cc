#include "client2/ui/win32/web/web_sandbox.h"

#include "common/log.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool web_sandbox_off = false;
bool web_sandbox_logged = false;

bool sandbox_env_says_off()
{
    const char* disable = getenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (disable && *disable && strcmp(disable, "0") != 0)
        return true;
    const char* flags = getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    return flags && strstr(flags, "--no-sandbox");
}

} // namespace

bool web_sandbox_prepare()
{
    if (geteuid() == 0 && !sandbox_env_says_off())
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    web_sandbox_off = sandbox_env_says_off();
    return web_sandbox_off;
}

void web_sandbox_log_once()
{
    if (web_sandbox_logged || !web_sandbox_off)
        return;
    web_sandbox_logged = true;
    log_printf("bld: the web windows run without their sandbox (%s)\n",
               geteuid() == 0 ? "running as root" : "turned off in the environment");
}

#ifdef __SANITIZE_ADDRESS__
// Qt's web engine frees some of its own objects through a base of another
// size, which the address sanitizer stops the program for at the first web
// window; that check is left to builds of the engine itself.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
