#pragma once

// The pages' own origin: the URI scheme that serves the built-in assets, the
// content security policy sent with every page, and the mapping from request
// paths to built-in resources. Free of any windowing library.

#include <optional>
#include <string>
#include <string_view>

namespace deziv {

inline constexpr const char* kPageScheme = "deziv";
inline constexpr const char* kPageHost = "app";
inline constexpr const char* kDashboardPage = "index.html";
inline constexpr const char* kWidgetPage = "overlay.html";
// Where glib-compile-resources puts ui/ and icons/ inside the program.
inline constexpr const char* kResourcePrefix = "/com/zelvik/voice";

// "deziv://app/{page}".
std::string page_url(std::string_view page);

// True only for URIs of the exact origin deziv://app: another scheme, host,
// port, user part or a host that merely begins with "app" is foreign.
bool is_own_page_uri(std::string_view uri);

// The policy of both pages: everything from the program itself; inline styles
// but no inline scripts; no plug-ins; never framed.
std::string content_security_policy();

// The built-in resource for a request path such as "/index.html" (from ui/)
// or "/icons/128x128.png" (from icons/). nullopt for anything that could
// escape those folders or is not a plain file name.
std::optional<std::string> page_resource_path(std::string_view request_path);

// The MIME type the page engine needs to treat the file right.
std::string_view page_content_type(std::string_view resource_path);

}  // namespace deziv
