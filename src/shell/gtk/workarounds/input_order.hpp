// Workaround: keys and clicks reach the page in the order the player gave them.
//
// Seen with WebKitGTK 2.50.6: the web view sends its key presses to the page one by one, each once
// the page has handled the one before, and its button presses and releases on a way of their own,
// at once. While the page is busy, a click on Save overtakes the last letters typed before it. So a
// button event waits in the shell while keys that the view took have not yet reached the page (a
// script in the page reports each key as it arrives), or until the page has been silent for 1.5 s.
//
// It can go when WebKitGTK hands the page its key and mouse events in one queue: the shell test
// "AClickAfterTypingFindsEveryKeyTypedBeforeIt" and the typing bench pass without it.
#pragma once
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <deque>
#include <utility>

namespace marloch::shell::gtk::workarounds {

class InputOrder {
 public:
  InputOrder() = default;
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;
  ~InputOrder();

  // Puts the page's key report into `content` and takes the view's keys and buttons; call it before
  // any other handler of the view's button events connects, so that held clicks reach none of them.
  void attach(WebKitWebView* view, WebKitUserContentManager* content);

 private:
  void count_key(const GdkEventKey& event);
  bool hold_button(const GdkEvent& event);
  void wait_for_keys();
  void key_reached_page();
  void release_buttons();

  WebKitWebView* view_ = nullptr;                              // cleared when the view goes
  std::uint64_t keys_to_page_ = 0;                             // keys the view took since the page loaded
  std::uint64_t keys_at_page_ = 0;                             // of those, the ones the page reports
  std::array<std::pair<guint32, guint16>, 16> recent_keys_{};  // (time, key code) of the last presses
  std::size_t next_recent_key_ = 0;
  std::deque<GdkEvent*> held_buttons_;
  guint held_timeout_ = 0;
  bool releasing_ = false;
};

}  // namespace marloch::shell::gtk::workarounds
