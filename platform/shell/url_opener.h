#pragma once

#include <string>
#include <string_view>

#include "foundation/result.h"

namespace tessary {

// Checks that `url` may be handed to the system browser: secure web addresses only (and, when
// the test-only flag allows it, http://127.0.0.1 addresses). Returns the failure text.
Status check_openable_url(std::string_view url, bool allow_loopback_http);

// Whether the app's window may go to `uri`: the application's own page (tessary://app/…), or
// a blank page. Anything else (a dropped link or file, a page script's address) stays out.
bool is_app_navigation(std::string_view uri);

// Opens the link in the system browser: the command named by $BROWSER when set, otherwise the
// desktop's default handler.
Status open_url(const std::string& url, bool allow_loopback_http);

}  // namespace tessary
