#pragma once

// The browser login's web names as this build has them, for the tests' web
// service, which must take the same.

#include "client2/ui/web/browser_login_web.h"
#include "support/login_web_service.h"

inline login_web_names build_login_names()
{
    const browser_login_web& w = browser_login_web_names();
    return {w.start_login_path, w.exchange_code_path, w.deploy_id_path, w.session_cookie, w.session_member};
}
