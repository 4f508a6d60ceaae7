#include "app/app.hpp"

#include <gdk/gdk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <string>

#include "app/icons.hpp"
#include "app/pixels.hpp"
#include "app/style.hpp"
#include "bar/clock.hpp"
#include "bar/stats.hpp"
#include "bar/tray/tray.hpp"
#include "bar/workspaces.hpp"
#include "notifications/notifications.hpp"
#include "osd/osd.hpp"
#include "platform/first_frame.hpp"
#include "platform/hypr_ipc.hpp"
#include "platform/layer_shell.hpp"
#include "platform/text.hpp"
#include "runtime/fault.hpp"
#include "runtime/runtime.hpp"

namespace app {

namespace ls = platform::layer_shell;

namespace {

constexpr int kBarHeight = 32;

Gtk::Image* image_of(const Glib::RefPtr<Gdk::Texture>& texture) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  if (texture) image->set(texture);
  return image;
}

void load_cache(IconCache& cache, std::initializer_list<const assets::IconAsset*> assets) {
  for (const auto* asset : assets) cache[*asset] = load_svg_icon(*asset);
}

// Shows the cached texture of `asset` on `image`; an asset the cache does not
// hold leaves the image as it is.
void show_cached(Gtk::Image& image, const IconCache& cache, const assets::IconAsset& asset) {
  auto it = cache.find(asset);
  if (it == cache.end()) return;
  if (it->second) {
    image.set(it->second);
  } else {
    image.clear();
  }
}

}  // namespace

App::App(Gtk::Window& window) {
  // 1. The bar is a layer surface along the top edge that keeps its strip.
  ls::init_for_window(window);
  ls::set_layer(window, ls::Layer::Top);
  ls::set_anchor(window, ls::Edge::Top, true);
  ls::set_anchor(window, ls::Edge::Left, true);
  ls::set_anchor(window, ls::Edge::Right, true);
  ls::set_exclusive_zone(window, kBarHeight);

  // 2-3. Statistics labels.
  state_.cpu_label = stat_label();
  state_.mem_label = stat_label();
  state_.power_label = stat_label();
  state_.bat_label = stat_label();
  state_.wifi_label = Gtk::make_managed<Gtk::Label>();
  state_.wifi_label->add_css_class("stat-label");
  state_.wifi_label->add_css_class("wifi-label");
  state_.wifi_label->set_ellipsize(Pango::EllipsizeMode::END);
  state_.wifi_label->set_max_width_chars(22);
  state_.wifi_label->set_xalign(0.0f);

  // 4-8. Every texture the bar can show is decoded here, once.
  state_.wifi_image = image_of(load_svg_icon(assets::kWifiConnecting));
  load_cache(state_.bat_icons, {&assets::kBattery3Bars, &assets::kBattery2Bars, &assets::kBattery1Bar});
  state_.bat_image = image_of(state_.bat_icons[assets::kBattery2Bars]);
  state_.ac_image = image_of(load_svg_icon(assets::kAcPower));
  state_.ac_image->set_visible(false);
  load_cache(state_.bt_icons, {&assets::kBluetoothOff, &assets::kBluetooth, &assets::kBluetoothConnected});
  state_.bt_image = image_of(state_.bt_icons[assets::kBluetoothOff]);
  load_cache(state_.wifi_icons,
             {&assets::kWifiStrong, &assets::kWifiMedium, &assets::kWifiWeak, &assets::kWifiDisconnect});

  // 9-10.
  state_.clock_text = bar::format_clock();
  state_.tray_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  state_.tray_box->add_css_class("tray-box");
  state_.active_workspace = 1;

  // 11.
  window.add_css_class("quorlane");
  window.set_title("quorlane");
  window.property_default_height() = kBarHeight;

  // 12.
  center_box_ = Gtk::make_managed<Gtk::CenterBox>();
  auto* start = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  state_.workspace_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  start->append(*state_.workspace_box);
  center_box_->set_start_widget(*start);
  clock_label_ = Gtk::make_managed<Gtk::Label>(state_.clock_text);
  center_box_->set_center_widget(*clock_label_);
  window.set_child(*center_box_);

  // 13.
  auto* stats_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  stats_box->add_css_class("stats-box");
  stats_box->append(*stat_pair(assets::kCpu, *state_.cpu_label));
  stats_box->append(*stat_pair(assets::kRamUsage, *state_.mem_label));
  stats_box->append(*stat_pair(assets::kPowerDraw, *state_.power_label));
  auto* bat_pair = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  bat_pair->add_css_class("stat-pair");
  state_.bat_image->add_css_class("stat-icon");
  state_.ac_image->add_css_class("stat-icon");
  bat_pair->append(*state_.bat_image);
  bat_pair->append(*state_.bat_label);
  bat_pair->append(*state_.ac_image);
  stats_box->append(*bat_pair);
  state_.bt_image->add_css_class("bt-icon");
  stats_box->append(*state_.bt_image);
  auto* wifi_pair = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  wifi_pair->add_css_class("stat-pair");
  state_.wifi_image->add_css_class("stat-icon");
  wifi_pair->append(*state_.wifi_image);
  wifi_pair->append(*state_.wifi_label);
  stats_box->append(*wifi_pair);
  stats_box->append(*state_.tray_box);
  center_box_->set_end_widget(*stats_box);

  // 14.
  apply_theme();
}

std::unique_ptr<App> App::init(Gtk::Window& window, const AppSender& sender) {
  auto app = std::make_unique<App>(window);

  // 15. The rest of the system, in this order. What the bar's first frame
  // cannot show waits for it: started before, its threads, bus connections
  // and child processes compete with drawing it.
  runtime::spawn(bar::workspaces_task(sender));
  runtime::spawn(bar::clock_task(sender));
  platform::after_first_frame(
      window,
      [sender] {
        runtime::spawn(bar::stats_task(sender));
        tray::start_tray(sender);
        notifications::start_notifications();
        osd::start_osd();
      },
      std::chrono::seconds(1));
  return app;
}

void App::update(AppMsg msg) {
  std::visit(
      [this](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, WorkspaceList>) {
          on_workspace_list(std::move(m));
        } else if constexpr (std::is_same_v<M, ActiveWorkspace>) {
          on_active_workspace(m);
        } else if constexpr (std::is_same_v<M, ClockTick>) {
          state_.clock_text = bar::format_clock();
        } else if constexpr (std::is_same_v<M, StatsUpdate>) {
          on_stats(m.stats);
        } else if constexpr (std::is_same_v<M, TrayUpdate>) {
          if (auto* add = std::get_if<TrayAdd>(&m.event)) {
            on_tray_add(std::move(*add));
          } else {
            on_tray_remove(std::get<TrayRemove>(m.event));
          }
        }
      },
      std::move(msg));
}

void App::update_view() { clock_label_->set_text(state_.clock_text); }

void App::on_workspace_list(WorkspaceList msg) {
  auto list = std::move(msg.workspaces);
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  state_.workspace_list = std::move(list);

  while (auto* child = state_.workspace_box->get_first_child()) state_.workspace_box->remove(*child);
  state_.workspace_buttons.clear();

  for (const auto& ws : state_.workspace_list) {
    auto* button = Gtk::make_managed<Gtk::Button>(ws.name);
    button->add_css_class("workspace-btn");
    if (ws.id == state_.active_workspace) button->add_css_class("active");
    button->signal_clicked().connect([id = ws.id] { runtime::guard_callback([id] { on_workspace_clicked(id); }); });
    state_.workspace_box->append(*button);
    // A later button with the same id takes the map entry; the earlier one
    // stays in the box.
    state_.workspace_buttons[ws.id] = button;
  }
}

void App::on_active_workspace(ActiveWorkspace msg) {
  if (state_.workspace_buttons.empty()) {
    state_.active_workspace = msg.id;
    return;
  }
  if (auto it = state_.workspace_buttons.find(state_.active_workspace); it != state_.workspace_buttons.end()) {
    it->second->remove_css_class("active");
  }
  state_.active_workspace = msg.id;
  if (auto it = state_.workspace_buttons.find(msg.id); it != state_.workspace_buttons.end()) {
    it->second->add_css_class("active");
  }
}

void App::on_stats(const Stats& stats) {
  state_.cpu_label->set_text(stats.cpu);
  state_.mem_label->set_text(stats.mem);
  state_.power_label->set_text(stats.power);
  state_.bat_label->set_text(stats.bat);
  show_cached(*state_.bat_image, state_.bat_icons, stats.bat_icon);
  state_.ac_image->set_visible(stats.ac_connected);
  show_cached(*state_.bt_image, state_.bt_icons, stats.bt_icon);
  state_.wifi_label->set_text(stats.wifi_ssid);
  show_cached(*state_.wifi_image, state_.wifi_icons, stats.wifi_icon);
}

void App::on_tray_add(TrayAdd add) {
  if (state_.tray_buttons.contains(add.id)) return;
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
  button->signal_clicked().connect([id = add.id] { runtime::guard_callback([&id] { tray::on_tray_clicked(id); }); });
  state_.tray_box->append(*button);
  state_.tray_buttons.emplace(std::move(add.id), button);
}

void App::on_tray_remove(const TrayRemove& remove) {
  auto it = state_.tray_buttons.find(remove.id);
  if (it == state_.tray_buttons.end()) return;
  state_.tray_box->remove(*it->second);
  state_.tray_buttons.erase(it);
}

void on_workspace_clicked(std::int32_t id) {
  // A reply other than "ok" and every failure are dropped alike: the bar
  // only changes when the compositor reports the new active workspace.
  (void)platform::hypr::request_blocking("j/dispatch workspace " + std::to_string(id));
}

void AppLoopHandle::shutdown() {
  if (auto rx = receiver_.lock()) rx->close();
}

runtime::Task app_loop(std::unique_ptr<App> app, runtime::Receiver<AppMsg> rx, AppLoopHandle& handle) {
  auto receiver = std::make_shared<runtime::Receiver<AppMsg>>(std::move(rx));
  handle.receiver_ = receiver;
  while (auto msg = co_await receiver->recv()) {
    app->update(std::move(*msg));
    app->update_view();
  }
}

}  // namespace app
