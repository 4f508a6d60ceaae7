#pragma once

#include <gdkmm/monitor.h>
#include <glib.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "notifications/popup_msg.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace notifications {

/// Cards held at once, shown or waiting. Far more than anyone reads; a
/// client that sends long-lived notifications without end would otherwise
/// have the shell hold every one of them, with a timer each, for weeks.
inline constexpr std::size_t kMaxHeldCards = 1000;

class SizeLimit;

/// The popup window: a column of cards at the top right, one per
/// notification id, the newest on top, as many as fit in the height of the
/// monitor it is on. Main thread only. Shared by the popup loop and every
/// pending expiry timer, so cards left when the loop ends still expire and
/// hide the window.
class PopupWindow : public std::enable_shared_from_this<PopupWindow> {
 public:
  /// Builds the hidden window and its empty column.
  static std::shared_ptr<PopupWindow> create();
  ~PopupWindow();
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  /// Puts a card for `msg.id` on top, in place of an earlier card of that
  /// id, shows the window and starts the card's expiry timer. The newest
  /// cards show, at most 20 of them and no more than fit in the monitor's
  /// height less the window's margins; the newest one always, cut at the
  /// monitor's edge if it is taller. The others wait, hidden. The window is
  /// never wider than the monitor either. Only the timer of the latest
  /// show of an id removes that id's card. At most
  /// kMaxHeldCards are held: a new one beyond that takes the oldest away,
  /// as if it had expired. The texts are shown as given: the service has
  /// cut them (`platform::text::shown_text`).
  void show(Show msg);

  /// Removes the card of `id`, if any, and hides the window when no card is
  /// left (also when there was none to remove).
  void remove_card(std::uint32_t id);

  /// Shows and removes as `show` and `remove_card` would, one message at a
  /// time in order (moving from the Shows), but builds the widgets once at
  /// the end: a card that the batch itself closes or pushes below the shown
  /// ones never gets one. (Where the monitor's height is what ends the
  /// shown ones, the first card below them is built to be measured, then
  /// dropped.)
  void apply(std::span<PopupMsg> batch);

  Gtk::Window& window() { return window_; }
  Gtk::Box& column() { return *column_; }
  /// The widget of `id`'s card, or null when there is no such card or it is
  /// beyond the shown ones.
  Gtk::Box* card(std::uint32_t id) const;
  /// The most the column may take of the monitor's height, in logical pixels.
  int max_height() const;
  /// Whether a card for `id` exists, shown or not.
  bool has_card(std::uint32_t id) const { return cards_.contains(id); }

 private:
  void give_back_memory();
  PopupWindow();

  // The data side of show and remove_card: cards, order and timers. Widgets
  // are only taken down here, never built.
  void put(Show msg);
  void take(std::uint32_t id);
  // Brings the column and the window's visibility up to date with the data.
  void settle(bool shown);
  void settle_soon();

  // The monitor the popup is on bounds its size; until its surface has
  // entered one, the smallest monitor does.
  void watch_monitors();
  void watch_surface();
  void measure_monitor();
  void on_column_allocated(int width);

  struct Card {
    Show content;
    std::uint64_t stamp;  // order of arrival, the key in order_
    Gtk::Box* widget;     // owned by the column; null while not shown
    GSource* expiry;      // our reference; its callback holds one to us
  };
  static gboolean on_expiry(gpointer data);
  void drop(std::unordered_map<std::uint32_t, Card>::iterator it);
  void sync_shown_cards();

  Gtk::Window window_;
  SizeLimit* limit_;  // owned by the window
  Gtk::Box* column_;    // owned by limit_
  // The width the window gave the cards when they were measured, and the
  // column's height then: a layout that finds either changed (a style
  // reload, a guess before the first layout) fits the cards again. Main
  // thread only.
  int fit_width_;
  int fit_height_ = -1;
  Glib::RefPtr<Gdk::Monitor> entered_;  // the monitor the surface is on, if known
  sigc::connection realized_, unrealized_;
  sigc::connection monitors_changed_;
  std::vector<sigc::connection> monitor_watch_;
  std::vector<sigc::connection> surface_watch_;
  std::unordered_map<std::uint32_t, Card> cards_;
  // Card ids, newest first.
  std::map<std::uint64_t, std::uint32_t, std::greater<>> order_;
  std::uint64_t next_stamp_ = 0;
  std::size_t built_ = 0;  // cards with a widget in the column
  bool trim_pending_ = false;   // main thread only
  bool settle_pending_ = false;  // main thread only
};

/// The popup loop, a task on the main context: builds the window on its
/// first run, then shows and closes cards in queue order until the queue is
/// closed and empty. Each turn takes every message already queued and
/// applies them as one batch.
runtime::Task run_popup_window(runtime::Receiver<PopupMsg> rx);

}  // namespace notifications
