#include "notifications/popup.hpp"

#include <malloc.h>

#include <gtkmm/label.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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
// rest of the session. Bounded card height (three labels of at most
// kShownLines) times this stays below the renderer's limit.
constexpr std::size_t kMaxShownCards = 20;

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
  window_.set_child(*column_);
}

PopupWindow::~PopupWindow() {
  // Every pending timer holds a reference to us, so none is left by now;
  // this only guards against a future change of that.
  for (auto& [id, card] : cards_) {
    g_source_destroy(card.expiry);
    g_source_unref(card.expiry);
  }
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
  // The newest cards get a widget in their place, newest on top; cards
  // below them lose theirs. Widgets that stay keep their order, so each new
  // one goes right below the one above it.
  Gtk::Widget* above = nullptr;
  std::size_t index = 0;
  const std::size_t shown = std::min(cards_.size(), kMaxShownCards);
  for (const auto& [stamp, id] : order_) {
    if (index >= shown && built_ == shown) break;
    Card& card = cards_.at(id);
    if (index < shown) {
      if (!card.widget) {
        card.widget = build_card(card.content);
        ++built_;
        if (above) {
          column_->insert_child_after(*card.widget, *above);
        } else {
          column_->prepend(*card.widget);
        }
      }
      above = card.widget;
    } else if (card.widget) {
      column_->remove(*card.widget);
      card.widget = nullptr;
      --built_;
    }
    ++index;
  }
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
