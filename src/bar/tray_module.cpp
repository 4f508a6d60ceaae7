#include "bar/tray_module.hpp"

#include <gdk/gdk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <utility>

#include "bar/pixels.hpp"
#include "platform/text.hpp"
#include "runtime/fault.hpp"

namespace bar {

TrayModule::TrayModule(std::function<void(const std::string&)> on_click)
    : on_click_(std::move(on_click)), box_(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4)) {
  box_->add_css_class("tray-box");
}

void TrayModule::apply(TrayUpdate msg) {
  if (auto* added = std::get_if<TrayAdd>(&msg.event)) {
    add(std::move(*added));
  } else {
    remove(std::get<TrayRemove>(msg.event));
  }
}

void TrayModule::add(TrayAdd add) {
  if (buttons_.contains(add.id)) return;
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->add_css_class("tray-btn");

  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name("image-missing");
  if (add.icon) {
    if (const auto* named = std::get_if<TrayIconName>(&*add.icon)) {
      image->set_from_icon_name(named->name);
    } else {
      const auto& px = std::get<TrayIconPixels>(*add.icon);
      if (auto rgba = argb_to_rgba(px.width, px.height, px.data)) {
        GBytes* bytes = g_bytes_new(rgba->data(), rgba->size());
        GdkTexture* texture =
            gdk_memory_texture_new(px.width, px.height, GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(px.width) * 4);
        g_bytes_unref(bytes);
        image->set(Glib::wrap(texture));  // takes our reference
      }
    }
  }
  image->set_pixel_size(16);
  button->set_child(*image);
  // GTK's tooltip label wraps but has no line limit: a title of thousands of
  // lines would open a popup too tall to draw, which ends the process.
  if (!add.title.empty()) {
    button->set_tooltip_text(
        platform::text::cut_shown_text(add.title, platform::text::kShownLines, platform::text::kShownChars));
  }
  // The button may outlive this module (the window stays when the App loop
  // ends), so the handler keeps its own copy of what it calls.
  button->signal_clicked().connect(
      [on_click = on_click_, id = add.id] { runtime::guard_callback([&] { on_click(id); }); });
  box_->append(*button);
  buttons_.emplace(std::move(add.id), button);
}

void TrayModule::remove(const TrayRemove& remove) {
  auto it = buttons_.find(remove.id);
  if (it == buttons_.end()) return;
  box_->remove(*it->second);
  buttons_.erase(it);
}

}  // namespace bar
