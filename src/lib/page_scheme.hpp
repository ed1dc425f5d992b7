#pragma once

// Serves the built-in pages to the web views over the program's own URI
// scheme, each response carrying the content security policy.

#include <webkit2/webkit2.h>

namespace deziv {

// Registers the scheme on the context and marks it secure and CORS-enabled,
// so that local storage and fetch work on the pages' origin.
void register_page_scheme(WebKitWebContext* context);

}  // namespace deziv
