/*
 * Answers WebKit's requests for the pages' scheme from resources built into the program. A request
 * passes the origin check, is mapped to a resource path and looked up, and is then finished with a
 * stream and its headers; a failure on the way finishes it with a not-found error. Each path must
 * finish the request, or the page would wait for it forever.
 */
#include "lib/page_scheme.hpp"

#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "lib/gobject_ptr.hpp"
#include "lib/page_origin.hpp"
#include "lib/shell_resources.hpp"

namespace deziv {
namespace {

// WebKit only borrows the error; the wrapper frees it on return.
void refuse(WebKitURISchemeRequest* request, const char* why) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_page_asset(WebKitURISchemeRequest* request, gpointer) {
  // Only the program's own origin is served; "deziv://elsewhere/" is not.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_own_page_uri(uri)) return refuse(request, "not a page of this program");

  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<std::string> resource = page_resource_path(path ? path : "");
  if (!resource) return refuse(request, "no such page");
  GBytes* bytes = lookup_shell_resource(*resource);
  if (!bytes) return refuse(request, "no such page");

  // The size is read while this function still holds its reference to the bytes. The stream takes
  // one of its own, which is why the unref below is harmless to it.
  gsize size = g_bytes_get_size(bytes);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  // One string feeds both the response and the explicit header, so the two cannot disagree. It is
  // a std::string because the C calls need a terminated text, which a string_view does not
  // promise.
  std::string content_type(page_content_type(*resource));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");

  // The policy travels as a real header so that it binds before any script of
  // the page runs; a meta element could be placed after one.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string policy = content_security_policy();
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // Keeps responses out of the cache, so a page from an earlier build of the program is not shown
  // after an update.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership

  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// Needed once per context, before the first page loads. The handler gets no user data, since it
// works from the request alone.
void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace deziv
