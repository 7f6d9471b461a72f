// The embedded page's scheme (app://localhost/) and the navigation policy that keeps every frame on it.
#include "shell/gtk/app_impl.hpp"

namespace marloch::shell::gtk {

// Answers each request exactly once through finish. A missing URI or path, or another origin, gets
// a plain-text 404. Anything else gets page_response's status, type and body for the request path.
void GtkApp::Impl::serve_scheme(WebKitURISchemeRequest* request) {
  auto finish = [request](int status, std::string_view content_type, std::string body) {
    // The stream reads the body where it lies: a copy would be fresh memory, slow to touch here.
    auto* owned = new std::string(std::move(body));
    // The GBytes takes the heap string without copying it. Its free function deletes the string
    // when the last reference drops, so the unrefs at the end of finish do not free a body that
    // the stream still reads.
    auto* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The page's own fetch() sees the type too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !path || !is_own_origin(uri)) return finish(404, "text/plain; charset=utf-8", "Not Found");
  auto response = page_response(context.page, path);
  finish(response.status, response.content_type, std::move(response.body));
}

// New-window requests are always refused. Navigations are allowed only to the own origin,
// including from subframes. Other decision types return FALSE and keep WebKit's default handling.
gboolean GtkApp::Impl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && is_own_origin(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // TRUE tells WebKit that the decision was made here.
  return TRUE;
}

}  // namespace marloch::shell::gtk
