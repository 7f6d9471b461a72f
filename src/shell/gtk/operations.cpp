// The shell's own operations: areas "window", "app" and "event".
#include "shell/gtk/app_impl.hpp"

namespace marloch::shell::gtk {
namespace {

class CoreOperations final : public Plugin {
 public:
  CoreOperations(GtkApp::Impl& app, std::string area) : app_(app), area_(std::move(area)) {}
  std::string_view area() const override { return area_; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }
  bool call(AppHandle&, std::string_view op, const nlohmann::json& args, Responder& respond) override {
    auto done = [&](Answer a) {
      respond(std::move(a));
      return true;
    };
    const std::string null = "null";
    if (area_ == "app" && op == "version") return done(script_json(app_.context.version));
    if (area_ == "event" && op == "listen") {
      auto event = args.find("event");
      if (event == args.end() || !event->is_string())
        return done(std::unexpected("event.listen needs a text `event`"));
      std::int64_t id = app_.next_listener++;
      app_.listeners.emplace(id, event->get<std::string>());
      return done(std::to_string(id));
    }
    if (area_ == "event" && op == "unlisten") {
      auto id = args.find("id");
      if (id != args.end() && id->is_number_integer()) app_.listeners.erase(id->get<std::int64_t>());
      return done(null);
    }
    if (area_ != "window" || !app_.main) return false;
    GtkWindow* w = app_.main->gtk();
    if (op == "minimize") {
      gtk_window_iconify(w);
    } else if (op == "close") {
      gtk_window_close(w);
    } else if (op == "start_dragging") {
      if (!app_.drag_from_current_press(args)) {
        return done(std::unexpected("the mouse button is no longer pressed where the drag began"));
      }
    } else if (op == "show") {
      (void)app_.main->show();
    } else if (op == "unminimize") {
      (void)app_.main->unminimize();
    } else if (op == "set_focus") {
      (void)app_.main->set_focus();
    } else {
      return false;
    }
    return done(null);
  }

 private:
  GtkApp::Impl& app_;
  std::string area_;
};

}  // namespace

std::unique_ptr<Plugin> core_operations(GtkApp::Impl& app, std::string area) {
  return std::make_unique<CoreOperations>(app, std::move(area));
}

}  // namespace marloch::shell::gtk
