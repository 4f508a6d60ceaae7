#pragma once

#include <glib.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "notifications/popup_msg.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace notifications {

/// The popup window: a column of cards at the top right, one per
/// notification id, the newest on top. Main thread only. Shared by the popup
/// loop and every pending expiry timer, so cards left when the loop ends
/// still expire and hide the window.
class PopupWindow : public std::enable_shared_from_this<PopupWindow> {
 public:
  /// Builds the hidden window and its empty column.
  static std::shared_ptr<PopupWindow> create();
  ~PopupWindow();
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  /// Puts a card for `msg.id` on top, in place of an earlier card of that
  /// id, shows the window and starts the card's expiry timer. Only the timer
  /// of the latest show of an id removes that id's card.
  void show(Show msg);

  /// Removes the card of `id`, if any, and hides the window when no card is
  /// left (also when there was none to remove).
  void remove_card(std::uint32_t id);

  Gtk::Window& window() { return window_; }
  Gtk::Box& column() { return *column_; }
  /// The card shown for `id`, or null.
  Gtk::Box* card(std::uint32_t id) const;

 private:
  void give_back_memory();
  PopupWindow();

  struct Card {
    Gtk::Box* widget;  // owned by the column
    GSource* expiry;   // our reference; its callback holds one to us
  };
  static gboolean on_expiry(gpointer data);
  void drop(Card& card);
  void limit_shown_cards();

  Gtk::Window window_;
  Gtk::Box* column_;  // owned by the window
  std::unordered_map<std::uint32_t, Card> cards_;
  bool trim_pending_ = false;  // main thread only
};

/// The popup loop, a task on the main context: builds the window on its
/// first run, then shows and closes cards in queue order until the queue is
/// closed and empty.
runtime::Task run_popup_window(runtime::Receiver<PopupMsg> rx);

}  // namespace notifications
