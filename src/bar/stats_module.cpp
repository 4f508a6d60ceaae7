/*
 * Builds the statistics widgets, decodes every icon texture up front into three caches, and
 * updates texts and icons from each StatsUpdate. The constructor creates the labels and images,
 * append_to places them in the bar box once, and apply changes only what the placed widgets show.
 * The battery, Bluetooth and Wi-Fi images switch among cached textures, while the AC image only
 * toggles its visibility.
 */
#include "bar/stats_module.hpp"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <pangomm/layout.h>

namespace bar {

namespace {

Gtk::Label* wifi_name_label() {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->add_css_class("stat-label");
  label->add_css_class("wifi-label");
  label->set_ellipsize(Pango::EllipsizeMode::END);
  // Caps the network name at 22 characters' width, ellipsized at the end, so a long SSID is cut
  // short rather than stretching the label.
  label->set_max_width_chars(22);
  label->set_xalign(0.0f);
  return label;
}

}  // namespace

// Members are initialized in declaration order, so the caches are filled before the images that
// read bat_icons_ and bt_icons_ with at(). at() would throw for an absent key, but both keys are
// among the icons loaded just above.
StatsModule::StatsModule()
    : cpu_label_(stat_label()),
      mem_label_(stat_label()),
      power_label_(stat_label()),
      bat_label_(stat_label()),
      wifi_label_(wifi_name_label()),
      bat_icons_(load_icon_cache({&assets::kBattery3Bars, &assets::kBattery2Bars, &assets::kBattery1Bar})),
      bt_icons_(load_icon_cache({&assets::kBluetoothOff, &assets::kBluetooth, &assets::kBluetoothConnected})),
      wifi_icons_(load_icon_cache(
          {&assets::kWifiStrong, &assets::kWifiMedium, &assets::kWifiWeak, &assets::kWifiDisconnect})),
      // "WiFi Connecting" shows only until the first sample; no sample names it.
      wifi_image_(image_of(load_svg_icon(assets::kWifiConnecting))),
      bat_image_(image_of(bat_icons_.at(assets::kBattery2Bars))),
      ac_image_(image_of(load_svg_icon(assets::kAcPower))),
      bt_image_(image_of(bt_icons_.at(assets::kBluetoothOff))) {
  // Stays hidden until a sample reports AC connected.
  ac_image_->set_visible(false);
}

void StatsModule::append_to(Gtk::Box& box) {
  box.append(*stat_pair(assets::kCpu, *cpu_label_));
  box.append(*stat_pair(assets::kRamUsage, *mem_label_));
  box.append(*stat_pair(assets::kPowerDraw, *power_label_));

  // stat_pair holds only an icon and a label, so the battery group is assembled here because it
  // adds the AC image after its label.
  auto* bat_pair = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  bat_pair->add_css_class("stat-pair");
  bat_image_->add_css_class("stat-icon");
  ac_image_->add_css_class("stat-icon");
  bat_pair->append(*bat_image_);
  bat_pair->append(*bat_label_);
  bat_pair->append(*ac_image_);
  box.append(*bat_pair);

  bt_image_->add_css_class("bt-icon");
  box.append(*bt_image_);

  auto* wifi_pair = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  wifi_pair->add_css_class("stat-pair");
  wifi_image_->add_css_class("stat-icon");
  wifi_pair->append(*wifi_image_);
  wifi_pair->append(*wifi_label_);
  box.append(*wifi_pair);
}

void StatsModule::apply(const StatsUpdate& msg) {
  const Stats& stats = msg.stats;
  cpu_label_->set_text(stats.cpu);
  mem_label_->set_text(stats.mem);
  power_label_->set_text(stats.power);
  bat_label_->set_text(stats.bat);
  show_cached(*bat_image_, bat_icons_, stats.bat_icon);
  ac_image_->set_visible(stats.ac_connected);
  show_cached(*bt_image_, bt_icons_, stats.bt_icon);
  wifi_label_->set_text(stats.wifi_ssid);
  show_cached(*wifi_image_, wifi_icons_, stats.wifi_icon);
}

Gtk::Label* stat_label() {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->add_css_class("stat-label");
  label->set_xalign(0.0f);
  return label;
}

Gtk::Box* stat_pair(const assets::IconAsset& path, Gtk::Label& label) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  box->add_css_class("stat-pair");
  // Decodes the icon on every call; a decode failure throws Fault from load_svg_icon.
  auto* image = Gtk::make_managed<Gtk::Image>(load_svg_icon(path));
  image->add_css_class("stat-icon");
  box->append(*image);
  box->append(label);
  return box;
}

}  // namespace bar
