#include "notifications/popup.hpp"

#include <malloc.h>

#include <gdkmm/display.h>
#include <gdkmm/surface.h>
#include <giomm/listmodel.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "notifications/size_limit.hpp"
#include "platform/layer_shell.hpp"
#include "platform/text.hpp"
#include "runtime/runtime.hpp"

namespace notifications {

namespace {

namespace ls = platform::layer_shell;
using platform::text::kShownLines;

constexpr int kScreenMargin = 20;
constexpr int kDefaultWidth = 320;
constexpr int kSpacing = 4;
constexpr int kColumnMargin = 8;
// Only the newest cards have widgets; older ones keep their place, text and
// timers as plain data until newer ones go. A burst of notifications would
// otherwise stack thousands of cards into a window too tall to draw, which
// aborts the process, lay all of them out on every frame, and leave the
// toolkit's allocator holding the memory of thousands of widgets for the
// rest of the session. Fewer show when they do not fit on the monitor: the
// renderer's limit is in device pixels, so at scale 2 or 3 a column of
// twenty tall cards would pass it.
constexpr std::size_t kMaxShownCards = 20;
// Where no monitor is known (none connected), a size every output has.
constexpr int kFallbackMonitorSize = 480;

int natural_height(Gtk::Widget& widget, int width) {
  int minimum = 0, natural = 0, baseline = -1;
  widget.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, baseline, baseline);
  return natural;
}

// A wrapping label's smallest width is otherwise measured by laying its
// whole text out at width 0, a line per character, each line re-shaping the
// rest: seconds of the main thread for a text of combining marks or bidi
// controls. Measured at this many characters instead, which is still well
// below the card's width, so the card looks the same.
constexpr int kMeasuredWidthChars = 10;

// Clients send arbitrary text: it is shown as it came, never read as markup
// or mnemonics.
Gtk::Label* plain_label(const std::string& text, const char* css_class, bool wrap) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_use_markup(false);
  label->set_use_underline(false);
  label->set_text(text);
  label->add_css_class(css_class);
  label->set_xalign(0.0f);
  label->set_wrap(wrap);
  label->set_ellipsize(Pango::EllipsizeMode::END);
  label->set_width_chars(kMeasuredWidthChars);
  if (wrap) {
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // Pango's limit holds per paragraph, so with several paragraphs each
    // gets its share of the card's lines.
    label->set_lines(platform::text::lines_per_paragraph(text, kShownLines));
  }
  return label;
}

Gtk::Box* build_card(const Show& msg) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, kSpacing);
  card->add_css_class("notification-card");
  if (!msg.app_name.empty()) card->append(*plain_label(msg.app_name, "notification-app", false));
  card->append(*plain_label(msg.summary, "notification-summary", true));
  if (!msg.body.empty()) card->append(*plain_label(msg.body, "notification-body", true));
  return card;
}

struct Expiry {
  std::shared_ptr<PopupWindow> popup;
  std::uint32_t id;
};

}  // namespace

std::shared_ptr<PopupWindow> PopupWindow::create() { return std::shared_ptr<PopupWindow>(new PopupWindow()); }

PopupWindow::PopupWindow() {
  window_.add_css_class("quorlane-notification");
  ls::init_for_window(window_);
  ls::set_layer(window_, ls::Layer::Overlay);
  ls::set_anchor(window_, ls::Edge::Top, true);
  ls::set_anchor(window_, ls::Edge::Right, true);
  ls::set_margin(window_, ls::Edge::Top, kScreenMargin);
  ls::set_margin(window_, ls::Edge::Right, kScreenMargin);
  window_.property_default_width() = kDefaultWidth;

  column_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, kSpacing);
  column_->set_margin_top(kColumnMargin);
  column_->set_margin_bottom(kColumnMargin);
  column_->set_margin_start(kColumnMargin);
  column_->set_margin_end(kColumnMargin);
  limit_ = Gtk::make_managed<SizeLimit>(*column_);
  limit_->on_allocated([this](int width) { on_column_allocated(width); });
  window_.set_child(*limit_);
  fit_width_ = kDefaultWidth;

  monitors_changed_ = window_.get_display()->get_monitors()->signal_items_changed().connect(
      [this](guint, guint, guint) {
        watch_monitors();
        measure_monitor();
      });
  watch_monitors();
  realized_ = window_.signal_realize().connect([this] { watch_surface(); });
  unrealized_ = window_.signal_unrealize().connect([this] {
    for (auto& c : surface_watch_) c.disconnect();
    surface_watch_.clear();
    entered_.reset();
  });
  measure_monitor();
}

PopupWindow::~PopupWindow() {
  // The display and its monitors outlive the window, and the window
  // unrealizes after the members its handlers use are gone.
  realized_.disconnect();
  unrealized_.disconnect();
  monitors_changed_.disconnect();
  for (auto& c : monitor_watch_) c.disconnect();
  for (auto& c : surface_watch_) c.disconnect();
  // Every pending timer holds a reference to us, so none is left by now;
  // this only guards against a future change of that.
  for (auto& [id, card] : cards_) {
    g_source_destroy(card.expiry);
    g_source_unref(card.expiry);
  }
}

int PopupWindow::max_height() const { return limit_->max_height(); }

void PopupWindow::watch_monitors() {
  for (auto& c : monitor_watch_) c.disconnect();
  monitor_watch_.clear();
  auto monitors = window_.get_display()->get_monitors();
  for (guint i = 0; i < monitors->get_n_items(); ++i) {
    auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(i));
    if (!monitor) continue;
    // A new scale changes the logical size too; both are watched, as a
    // compositor may send either alone.
    monitor_watch_.push_back(monitor->property_geometry().signal_changed().connect([this] { measure_monitor(); }));
    monitor_watch_.push_back(monitor->property_scale_factor().signal_changed().connect([this] { measure_monitor(); }));
  }
}

void PopupWindow::watch_surface() {
  auto surface = window_.get_surface();
  if (!surface) return;
  surface_watch_.push_back(surface->signal_enter_monitor().connect([this](const Glib::RefPtr<Gdk::Monitor>& monitor) {
    entered_ = monitor;
    measure_monitor();
  }));
  surface_watch_.push_back(surface->signal_leave_monitor().connect([this](const Glib::RefPtr<Gdk::Monitor>& monitor) {
    if (entered_ == monitor) entered_.reset();
    measure_monitor();
  }));
}

void PopupWindow::measure_monitor() {
  auto monitors = window_.get_display()->get_monitors();
  std::optional<Gdk::Rectangle> size;
  for (guint i = 0; i < monitors->get_n_items(); ++i) {
    auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(i));
    if (!monitor) continue;
    Gdk::Rectangle geometry;
    monitor->get_geometry(geometry);
    if (monitor == entered_) {
      size = geometry;
      break;
    }
    // Until the compositor has placed the surface, any monitor may be it.
    if (!size) size = geometry;
    size->set_width(std::min(size->get_width(), geometry.get_width()));
    size->set_height(std::min(size->get_height(), geometry.get_height()));
  }
  const int before = limit_->max_height();
  // Only wider when a stylesheet asks for it or a text cannot wrap (a
  // thousand tabs): at scale 2 that once made a surface wider than GDK
  // could draw.
  limit_->set_max_size(size ? size->get_width() - 2 * kScreenMargin : kFallbackMonitorSize,
                       (size ? size->get_height() : kFallbackMonitorSize) - 2 * kScreenMargin);
  if (limit_->max_height() != before && !cards_.empty()) settle_soon();
}

void PopupWindow::on_column_allocated(int width) {
  // Only queued: widgets must not change inside the toolkit's layout.
  if (width == fit_width_ && natural_height(*column_, limit_->child_width(width)) == fit_height_) return;
  fit_width_ = width;
  if (!cards_.empty()) settle_soon();
}

Gtk::Box* PopupWindow::card(std::uint32_t id) const {
  auto it = cards_.find(id);
  return it == cards_.end() ? nullptr : it->second.widget;
}

void PopupWindow::drop(std::unordered_map<std::uint32_t, Card>::iterator it) {
  Card& card = it->second;
  if (card.widget) {
    column_->remove(*card.widget);
    --built_;
  }
  // A replaced or closed card's timer must not outlive it: fired later, it
  // would take a newer card of the same id before that card's own time.
  g_source_destroy(card.expiry);
  g_source_unref(card.expiry);
  order_.erase(card.stamp);
  cards_.erase(it);
}

void PopupWindow::put(Show msg) {
  if (auto it = cards_.find(msg.id); it != cards_.end()) drop(it);
  // The oldest card goes as if it had expired: its timer with it, so a
  // later Close of its id finds nothing.
  if (cards_.size() >= kMaxHeldCards) drop(cards_.find(order_.rbegin()->second));

  // Lifetimes are 1 to INT32_MAX ms, so they fit GLib's unsigned interval.
  GSource* expiry = g_timeout_source_new(static_cast<guint>(msg.timeout_ms));
  g_source_set_priority(expiry, G_PRIORITY_DEFAULT);
  g_source_set_callback(expiry, &PopupWindow::on_expiry, new Expiry{shared_from_this(), msg.id},
                        [](gpointer data) { delete static_cast<Expiry*>(data); });
  g_source_attach(expiry, runtime::current_context());

  const std::uint32_t id = msg.id;
  const std::uint64_t stamp = next_stamp_++;
  order_.emplace(stamp, id);
  cards_.insert_or_assign(id, Card{std::move(msg), stamp, nullptr, expiry});
}

void PopupWindow::take(std::uint32_t id) {
  if (auto it = cards_.find(id); it != cards_.end()) drop(it);
}

void PopupWindow::show(Show msg) {
  put(std::move(msg));
  settle(true);
}

void PopupWindow::remove_card(std::uint32_t id) {
  take(id);
  settle(false);
}

void PopupWindow::apply(std::span<PopupMsg> batch) {
  bool shown = false;
  for (auto& msg : batch) {
    if (auto* show_msg = std::get_if<Show>(&msg)) {
      put(std::move(*show_msg));
      shown = true;
    } else {
      take(std::get<Close>(msg).id);
    }
  }
  settle(shown);
}

gboolean PopupWindow::on_expiry(gpointer data) {
  // GLib keeps `data` (and so the window) alive until this returns, even
  // though take destroys this very source.
  auto* expiry = static_cast<Expiry*>(data);
  PopupWindow& popup = *expiry->popup;
  popup.take(expiry->id);
  // Cards of one burst expire together: the column is filled up from the
  // cards below once, before the next frame, rather than once per card.
  if (popup.cards_.empty()) {
    popup.settle(false);
  } else {
    popup.settle_soon();
  }
  return G_SOURCE_REMOVE;
}

void PopupWindow::settle_soon() {
  if (settle_pending_) return;
  settle_pending_ = true;
  // Ahead of GTK's layout and drawing, behind every ready timer and message.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
  g_source_set_callback(
      source,
      [](gpointer data) {
        auto& popup = *static_cast<std::shared_ptr<PopupWindow>*>(data);
        popup->settle_pending_ = false;
        popup->settle(false);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<PopupWindow>(shared_from_this()),
      [](gpointer data) { delete static_cast<std::shared_ptr<PopupWindow>*>(data); });
  g_source_attach(source, runtime::current_context());
  g_source_unref(source);
}

void PopupWindow::settle(bool shown) {
  sync_shown_cards();
  if (cards_.empty()) {
    if (window_.get_visible()) {
      window_.set_visible(false);
      give_back_memory();
    }
  } else if (shown) {
    window_.set_visible(true);
  }
}

void PopupWindow::sync_shown_cards() {
  // The newest cards get a widget in their place, newest on top, while the
  // column fits in the monitor's height (the newest whatever its height:
  // the limit cuts it at the edge); cards below them lose theirs. Widgets
  // that stay keep their order, so each new one goes right below the one
  // above it.
  const int width = limit_->child_width(fit_width_);
  const int card_width = std::max(1, width - column_->get_margin_start() - column_->get_margin_end());
  int height = column_->get_margin_top() + column_->get_margin_bottom();
  Gtk::Widget* above = nullptr;
  std::size_t shown = 0;
  bool room = true;
  for (const auto& [stamp, id] : order_) {
    if ((!room || shown == kMaxShownCards) && built_ == shown) break;
    Card& card = cards_.at(id);
    if (room && shown < kMaxShownCards) {
      if (!card.widget) {
        card.widget = build_card(card.content);
        ++built_;
        if (above) {
          column_->insert_child_after(*card.widget, *above);
        } else {
          column_->prepend(*card.widget);
        }
      }
      height += (shown > 0 ? kSpacing : 0) + natural_height(*card.widget, card_width);
      if (shown == 0 || height <= limit_->max_height()) {
        above = card.widget;
        ++shown;
        continue;
      }
      room = false;
    }
    if (card.widget) {
      column_->remove(*card.widget);
      card.widget = nullptr;
      --built_;
    }
  }
  fit_height_ = natural_height(*column_, width);
  // The layer surface takes its height from the window's default size; left
  // unset, from the window's natural size, the texts' height at their full
  // width (one line a paragraph), which cuts wrapped cards off. Set anew
  // each time, it also lets the window shrink when tall cards go.
  if (!cards_.empty()) window_.set_default_size(kDefaultWidth, std::clamp(fit_height_, 1, limit_->max_height()));
}

void PopupWindow::give_back_memory() {
  // A burst of cards leaves megabytes of freed widget memory in malloc's
  // arenas; a shell that runs all day should hand it back once the popup is
  // empty. Once per quiet spell: the idle runs after the burst has drained.
  if (trim_pending_) return;
  auto weak = std::make_unique<std::weak_ptr<PopupWindow>>(weak_from_this());
  if (weak->expired()) return;
  trim_pending_ = true;
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) {
        if (auto popup = static_cast<std::weak_ptr<PopupWindow>*>(data)->lock()) {
          popup->trim_pending_ = false;
          if (popup->cards_.empty()) malloc_trim(0);
        }
        return G_SOURCE_REMOVE;
      },
      weak.release(), [](gpointer data) { std::unique_ptr<std::weak_ptr<PopupWindow>>{static_cast<std::weak_ptr<PopupWindow>*>(data)}; });
}

runtime::Task run_popup_window(runtime::Receiver<PopupMsg> rx) {
  auto popup = PopupWindow::create();
  std::vector<PopupMsg> batch;
  while (auto msg = co_await rx.recv()) {
    // A burst would otherwise build and drop a card per message, on the
    // main thread, while only the newest ever show.
    batch.push_back(std::move(*msg));
    while (auto more = rx.try_recv()) batch.push_back(std::move(*more));
    popup->apply(batch);
    batch.clear();
  }
}

}  // namespace notifications
