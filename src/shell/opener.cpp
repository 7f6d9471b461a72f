/*
 * Serves the opener area's two operations. call answers open_url and reveal_item_in_dir through
 * the responder and returns true, and returns false for any other op. Each checks its argument and
 * hands what passes to the DesktopOpen function it was built with. A URL must pass may_open_url. A
 * path must be absolute, hold no NUL and exist, and then its parent folder opens.
 */
#include "shell/opener.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/utf8_path.hpp"

namespace marloch::shell {
namespace {

class Opener final : public Plugin {
 public:
  explicit Opener(DesktopOpen open) : open_(std::move(open)) {}
  std::string_view area() const override { return "opener"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }

  bool call(AppHandle&, std::string_view op, const nlohmann::json& args, Responder& respond) override {
    if (op == "open_url") {
      respond(open_url(args));
    } else if (op == "reveal_item_in_dir") {
      respond(reveal(args));
    } else {
      return false;
    }
    return true;
  }

 private:
  Answer open_url(const nlohmann::json& args) const {
    auto url = args.find("url");
    if (url == args.end() || !url->is_string()) return std::unexpected("opener.open_url needs a text `url`");
    std::string text = url->get<std::string>();
    if (!may_open_url(text)) {
      // Quoting through json dump shows quotes and control characters escaped in the error text.
      return std::unexpected("opening this URL is not allowed: " + nlohmann::json(text).dump());
    }
    return open_(text, "the URL");
  }

  // Shows an existing file or folder in the file manager: its folder is opened.
  Answer reveal(const nlohmann::json& args) const {
    auto path = args.find("path");
    if (path == args.end() || !path->is_string())
      return std::unexpected("opener.reveal_item_in_dir needs a text `path`");
    std::string text = path->get<std::string>();
    std::error_code ec;
    // An embedded NUL gets the same answer as a missing item.
    if (text.find('\0') != std::string::npos) {
      return std::unexpected("there is no such item to show: " + nlohmann::json(text).dump());
    }
    std::filesystem::path item = platform::path_from_utf8(text);
    if (!item.is_absolute() || !std::filesystem::exists(item, ec)) {
      return std::unexpected("there is no such item to show: " + nlohmann::json(text).dump());
    }
    // For /home/a/notes.txt the folder /home/a opens.
    return open_(platform::path_text(item.parent_path()), "the folder");
  }

  DesktopOpen open_;
};

}  // namespace

bool may_open_url(std::string_view url) {
  constexpr std::array<std::string_view, 4> allowed_prefixes{"http://", "https://", "mailto:", "tel:"};
  return url.find('\0') == std::string_view::npos &&
         std::ranges::any_of(allowed_prefixes, [&](std::string_view p) { return url.starts_with(p); });
}

std::unique_ptr<Plugin> opener_plugin(DesktopOpen open) {
  return std::make_unique<Opener>(std::move(open));
}

}  // namespace marloch::shell
