// Messages from the page's script bridge and their one answer each.
#include "shell/gtk/app_impl.hpp"

namespace marloch::shell::gtk {

// Every path calls respond exactly once: the origin check, the non-text check, or the router. That
// one call is where the reply and the context references are released.
void GtkApp::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
  };
  // The reply and the JS context are referenced so they outlive this handler until the answer,
  // which may come later. The shared_ptr lets copies of the Responder share them.
  auto pending = std::make_shared<Pending>(Pending{webkit_script_message_reply_ref(reply),
                                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  // Answers on the main thread, whatever thread the command answers from.
  Responder respond = [pending](Answer answer) {
    // The WebKit objects are touched only on the main thread, so the answer is posted there.
    on_main([pending, answer = std::move(answer)] {
      std::string text = reply_text(answer);
      JSCValue* reply_value = jsc_value_new_string(pending->js, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, reply_value);
      g_object_unref(reply_value);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->js);
    });
  };

  const char* uri = webkit_web_view_get_uri(view);
  // This checks the web view's current address, not anything the message says about itself.
  if (!uri || !is_own_origin(uri)) return respond(std::unexpected("the page is not the launcher's own"));
  if (!jsc_value_is_string(value)) return respond(std::unexpected(Router::malformed("not a text")));
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  router->serve(message, std::move(respond));
}

}  // namespace marloch::shell::gtk
