#pragma once

#include "bar/assets.hpp"
#include "bar/icons.hpp"
#include "bar/messages.hpp"

namespace Gtk {
class Box;
class Image;
class Label;
}  // namespace Gtk

namespace bar {

/// The statistics at the bar's end: CPU, memory and power draw, each an icon
/// and a label; the battery with its charge icon, label and AC icon; the
/// Bluetooth icon; the Wi-Fi icon and network name. Every texture it can show
/// is decoded once, when it is built. Main thread; the widgets belong to the
/// window's tree once placed.
class StatsModule {
 public:
  /// Throws Fault("svg load") when an icon cannot be decoded.
  StatsModule();
  StatsModule(const StatsModule&) = delete;
  StatsModule& operator=(const StatsModule&) = delete;

  /// Appends the module's widgets to `box`, in the bar's order. Once.
  void append_to(Gtk::Box& box);

  /// Sets every text and icon of a sample; an icon the caches do not hold
  /// leaves its image as it is.
  void apply(const StatsUpdate& msg);

  Gtk::Label& cpu_label() const { return *cpu_label_; }
  Gtk::Label& mem_label() const { return *mem_label_; }
  Gtk::Label& power_label() const { return *power_label_; }
  Gtk::Label& bat_label() const { return *bat_label_; }
  Gtk::Image& bat_image() const { return *bat_image_; }
  Gtk::Image& ac_image() const { return *ac_image_; }
  Gtk::Image& bt_image() const { return *bt_image_; }
  Gtk::Label& wifi_label() const { return *wifi_label_; }
  Gtk::Image& wifi_image() const { return *wifi_image_; }
  const IconCache& bat_icons() const { return bat_icons_; }
  const IconCache& bt_icons() const { return bt_icons_; }
  const IconCache& wifi_icons() const { return wifi_icons_; }

 private:
  Gtk::Label* cpu_label_;
  Gtk::Label* mem_label_;
  Gtk::Label* power_label_;
  Gtk::Label* bat_label_;
  Gtk::Label* wifi_label_;
  IconCache bat_icons_;
  IconCache bt_icons_;
  IconCache wifi_icons_;
  Gtk::Image* wifi_image_;
  Gtk::Image* bat_image_;
  Gtk::Image* ac_image_;
  Gtk::Image* bt_image_;
};

/// A new, empty, left-aligned label for a statistic value (managed).
Gtk::Label* stat_label();

/// A new box (managed) holding the icon of `path`, then `label`.
Gtk::Box* stat_pair(const assets::IconAsset& path, Gtk::Label& label);

}  // namespace bar
