#include "client2/ui/web/browser_login_web.h"

// The values come from the build (client2/ui/CMakeLists.txt), on this one
// file only, so that changing one rebuilds nothing else.
const browser_login_web& browser_login_web_names()
{
    static const browser_login_web names{
        TARNELL_LOGIN_START_PATH,
        TARNELL_LOGIN_EXCHANGE_PATH,
        TARNELL_LOGIN_DEPLOY_PATH,
        TARNELL_LOGIN_SESSION_COOKIE,
        TARNELL_LOGIN_SESSION_MEMBER,
    };
    return names;
}
