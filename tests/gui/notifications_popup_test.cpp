#include <gdkmm/display.h>
#include <gdkmm/monitor.h>
#include <gdkmm/surface.h>
#include <giomm/listmodel.h>
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gui_main.hpp"
#include "main_loop.hpp"
#include "notifications/popup.hpp"
#include "notifications/popup_msg.hpp"
#include "platform/layer_shell.hpp"
#include "platform/text.hpp"
#include "runtime/runtime.hpp"
#include "widget_tree.hpp"

using namespace std::chrono_literals;
using notifications::PopupWindow;
using notifications::Show;
using quorlane::test::run_main_context_for;
using quorlane::test::run_main_context_until;
namespace ls = platform::layer_shell;

namespace {

using quorlane::test::children;
using quorlane::test::classes;

// The summary of each card, top to bottom.
std::vector<std::string> summaries(Gtk::Box& column) {
  std::vector<std::string> out;
  for (auto* card : children(column)) {
    for (auto* label : children(*card)) {
      if (label->has_css_class("notification-summary")) out.push_back(dynamic_cast<Gtk::Label*>(label)->get_text());
    }
  }
  return out;
}

// The column of cards in a popup window.
Gtk::Box* column_of(Gtk::Window& window) {
  return window.get_child() ? dynamic_cast<Gtk::Box*>(window.get_child()->get_first_child()) : nullptr;
}

// A Show as the service queues it: each text cut to what a card shows.
Show show(std::uint32_t id, std::string_view summary, std::int32_t timeout_ms = 60'000, std::string_view app = "",
          std::string_view body = "") {
  using platform::text::shown_text;
  return Show{id, shown_text(app), shown_text(summary), shown_text(body), timeout_ms};
}

class PopupTest : public ::testing::Test {
 protected:
  ~PopupTest() override {
    // Pending expiry timers keep a window alive; take every card down so
    // none outlives its test.
    for (std::uint32_t id : shown_) popup_->remove_card(id);
  }
  void put(Show msg) {
    shown_.insert(msg.id);
    popup_->show(std::move(msg));
  }

  std::shared_ptr<PopupWindow> popup_ = PopupWindow::create();
  std::set<std::uint32_t> shown_;
};

TEST_F(PopupTest, TheWindowIsAHiddenOverlayAtTheTopRight) {
  auto& window = popup_->window();
  EXPECT_EQ(classes(window), std::vector<std::string>{"quorlane-notification"});
  EXPECT_FALSE(window.get_visible());
  EXPECT_EQ(window.property_default_width().get_value(), 320);

  ASSERT_TRUE(ls::is_layer_window(window));
  EXPECT_EQ(ls::get_layer(window), ls::Layer::Overlay);
  EXPECT_TRUE(ls::get_anchor(window, ls::Edge::Top));
  EXPECT_TRUE(ls::get_anchor(window, ls::Edge::Right));
  EXPECT_FALSE(ls::get_anchor(window, ls::Edge::Bottom));
  EXPECT_FALSE(ls::get_anchor(window, ls::Edge::Left));
  EXPECT_EQ(ls::get_margin(window, ls::Edge::Top), 20);
  EXPECT_EQ(ls::get_margin(window, ls::Edge::Right), 20);
  EXPECT_EQ(ls::get_margin(window, ls::Edge::Bottom), 0);
  EXPECT_EQ(ls::get_margin(window, ls::Edge::Left), 0);
  EXPECT_EQ(ls::get_exclusive_zone(window), 0);
  EXPECT_EQ(ls::get_keyboard_mode(window), ls::KeyboardMode::None);

  auto& column = popup_->column();
  // Between them, what keeps the window within its monitor's height.
  ASSERT_NE(window.get_child(), nullptr);
  EXPECT_EQ(window.get_child()->get_first_child(), &column);
  EXPECT_EQ(column.get_orientation(), Gtk::Orientation::VERTICAL);
  EXPECT_EQ(column.get_spacing(), 4);
  EXPECT_EQ(column.get_margin_top(), 8);
  EXPECT_EQ(column.get_margin_bottom(), 8);
  EXPECT_EQ(column.get_margin_start(), 8);
  EXPECT_EQ(column.get_margin_end(), 8);
  EXPECT_TRUE(children(column).empty());
}

TEST_F(PopupTest, ACardShowsItsTextsAsPlainTextInOrder) {
  const std::string app = "mail & <chat>";
  const std::string summary = "<b>bold?</b> &amp; _mnemonic";
  const std::string body = "<i>line one</i>\n<span foreground='red'>two</span> & three";
  put(show(1, summary, 60'000, app, body));
  EXPECT_TRUE(popup_->window().get_visible());

  auto cards = children(popup_->column());
  ASSERT_EQ(cards.size(), 1u);
  auto* card = dynamic_cast<Gtk::Box*>(cards[0]);
  ASSERT_EQ(card, popup_->card(1));
  EXPECT_EQ(classes(*card), std::vector<std::string>{"notification-card"});
  EXPECT_EQ(card->get_orientation(), Gtk::Orientation::VERTICAL);
  EXPECT_EQ(card->get_spacing(), 4);

  struct Expected {
    std::string text, css_class;
    bool wrap;
  };
  const Expected expected[] = {
      {app, "notification-app", false}, {summary, "notification-summary", true}, {body, "notification-body", true}};
  auto labels = children(*card);
  ASSERT_EQ(labels.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    auto* label = dynamic_cast<Gtk::Label*>(labels[i]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(classes(*label), std::vector<std::string>{expected[i].css_class});
    // What is laid out is the text as sent, tags and all.
    EXPECT_EQ(std::string(label->get_layout()->get_text()), expected[i].text);
    EXPECT_FALSE(label->get_use_markup());
    EXPECT_FALSE(label->get_use_underline());
    EXPECT_EQ(label->get_xalign(), 0.0f);
    EXPECT_EQ(label->get_wrap(), expected[i].wrap) << expected[i].css_class;
    // Bounded so that no text can make the window too large to draw.
    EXPECT_EQ(label->get_ellipsize(), Pango::EllipsizeMode::END);
    if (expected[i].wrap) {
      EXPECT_EQ(label->get_wrap_mode(), Pango::WrapMode::WORD_CHAR);
    }
    EXPECT_EQ(label->get_max_width_chars(), -1);
  }
}

// A card's texts are the client's, of any length. The renderer cannot make
// a surface wider or taller than 32767 pixels and the process ends, and
// Pango's sizes overflow long before a megabyte of text: the card must stay
// drawable.
TEST_F(PopupTest, MegabyteTextsKeepTheWindowDrawable) {
  const std::string summary(1 << 20, 'S');
  std::string body;
  for (int i = 0; i < (1 << 19); ++i) body += "\u00e9";
  put(show(1, summary, 60'000, std::string(1 << 20, 'A'), body));
  ASSERT_TRUE(popup_->window().get_visible());
  for (auto* widget : children(*popup_->card(1))) {
    auto* label = dynamic_cast<Gtk::Label*>(widget);
    ASSERT_NE(label, nullptr);
    const std::string shown = label->get_text();
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
    EXPECT_LE(g_utf8_strlen(shown.data(), static_cast<gssize>(shown.size())),
              static_cast<glong>(platform::text::kShownChars));
  }
  int minimum = 0, natural = 0, baseline = 0;
  popup_->column().measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, baseline);
  EXPECT_LT(minimum, 32768);
  popup_->column().measure(Gtk::Orientation::VERTICAL, 320, minimum, natural, baseline, baseline);
  EXPECT_LT(natural, 32768);
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kEllipsis = "\u2026";
const std::string kLs = "\u2028";
const std::string kPs = "\u2029";

// The lines Pango laid out for the label at its allocated size.
int laid_out_lines(Gtk::Label& label) { return pango_layout_get_line_count(gtk_label_get_layout(label.gobj())); }

// Pango limits a label's lines per paragraph, and every line break starts
// one: sixteen thousand line breaks made a window sixteen thousand lines
// tall, which the renderer cannot draw. Each text must keep twenty lines in
// all, also when wrapped, and no more height than those need.
TEST_F(PopupTest, ATextShowsAtMostTwentyLinesWhateverBreaksThem) {
  // About five lines of the card; four of them need more than twenty.
  const std::string long_line = repeat("word ", 40);
  struct Case {
    const char* name;
    std::string text;
    std::string shown;  // empty: as sent
    int max_lines;
  };
  const Case cases[] = {
      {"line feeds", std::string(1000, '\n'), std::string(19, '\n') + kEllipsis, 20},
      {"short lines", repeat("a\n", 8192), repeat("a\n", 19) + "a" + kEllipsis, 20},
      {"carriage returns", std::string(5000, '\r'), std::string(19, '\r') + kEllipsis, 20},
      {"CR LF", repeat("a\r\n", 5000), repeat("a\r\n", 19) + "a" + kEllipsis, 20},
      {"paragraph separators", repeat("a" + kPs, 5000), repeat("a" + kPs, 19) + "a" + kEllipsis, 20},
      {"line separators", repeat("a" + kLs, 5000), repeat("a" + kLs, 19) + "a" + kEllipsis, 20},
      {"21 short paragraphs", repeat("p\n", 20) + "p", repeat("p\n", 19) + "p" + kEllipsis, 20},
      {"20 short paragraphs", repeat("p\n", 19) + "p", "", 20},
      {"paragraphs and a long line", "one\ntwo\n" + long_line + "\nfour", "", 20},
      {"long lines between line separators", repeat(long_line + kLs, 3) + long_line, "", 20},
      {"one long line", repeat(long_line, 5).substr(0, 1000), "", 20},
  };
  // One unwrapped line, to know what twenty lines need.
  put(show(1, "x"));
  auto* one = dynamic_cast<Gtk::Label*>(children(*popup_->card(1))[0]);
  ASSERT_TRUE(run_main_context_until([&] { return one->get_mapped() && one->get_height() > 0; }));
  const int line_height = one->get_height();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(show(1, c.text, 60'000, c.text, c.text));
    auto labels = children(*popup_->card(1));
    ASSERT_EQ(labels.size(), 3u);
    ASSERT_TRUE(run_main_context_until([&] {
      return std::all_of(labels.begin(), labels.end(), [](auto* l) { return l->get_mapped() && l->get_height() > 0; });
    }));
    for (auto* widget : labels) {
      auto* label = dynamic_cast<Gtk::Label*>(widget);
      SCOPED_TRACE(classes(*label)[0]);
      EXPECT_EQ(std::string(label->get_text()), c.shown.empty() ? c.text : c.shown);
      EXPECT_LE(laid_out_lines(*label), c.max_lines);
      EXPECT_LE(label->get_height(), line_height * c.max_lines);
    }
  }
}

// Logical size of the output the popup is on (the fixture's only one).
Gdk::Rectangle monitor_geometry(Gtk::Window& window) {
  Gdk::Rectangle geometry;
  auto monitors = window.get_display()->get_monitors();
  if (auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(monitors->get_object(0))) monitor->get_geometry(geometry);
  return geometry;
}
int monitor_height(Gtk::Window& window) { return monitor_geometry(window).get_height(); }

// The cards shown, by id, top to bottom; all must be the newest, in order.
std::vector<std::uint32_t> built_ids(PopupWindow& popup, std::uint32_t newest, std::uint32_t oldest) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t id = newest; id >= oldest; --id) {
    if (popup.card(id)) out.push_back(id);
  }
  return out;
}

// The renderer's limit is in device pixels: at scale 2 or 3 twenty cards of
// twenty-line texts, or texts that hide their line breaks behind clusters,
// made a window GDK could not draw, and the process ended. At every scale
// the popup stays within the monitor's height: the newest cards that fit
// show, a single taller card is cut at the edge, the others wait and come
// back when room frees up, and the next card shows.
TEST_F(PopupTest, TallCardsStayWithinTheMonitorAtEveryScale) {
  auto& sway = quorlane::test::gui_sway();
  std::string lines;
  for (int line = 0; line < 20; ++line) {
    lines += (line ? "\n" : "") + ("line " + std::to_string(line)) + " of a long text that fills the card";
  }
  const std::string hidden = repeat("\n" + repeat("\u0301", 29) + "\u200D\r", 40);
  auto& window = popup_->window();
  std::uint32_t next_id = 1;
  for (const int scale : {1, 2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    ASSERT_EQ(sway.swaymsg("output HEADLESS-1 scale " + std::to_string(scale)), 0);
    const int height = 720 / scale;
    ASSERT_TRUE(run_main_context_until([&] { return monitor_height(window) == height; })) << monitor_height(window);
    const int room = height - 2 * 20;

    const std::uint32_t first_tall = next_id;
    for (int i = 0; i < 25; ++i) {
      const std::string& text = i % 2 ? hidden : lines;
      put(show(next_id++, text, 60'000, text, text));
    }
    const std::uint32_t newest_tall = next_id - 1;
    auto drawn = [&](std::uint32_t id) {
      auto* card = popup_->card(id);
      auto surface = window.get_surface();
      return window.get_mapped() && card && card->get_mapped() && card->get_height() > 0 && surface &&
             gdk_surface_get_height(surface->gobj()) <= room;
    };
    ASSERT_TRUE(run_main_context_until([&] { return drawn(newest_tall); }));
    EXPECT_EQ(popup_->max_height(), room);
    // One card of sixty lines is taller than the monitor: cut, not shrunk.
    EXPECT_EQ(built_ids(*popup_, newest_tall, first_tall), std::vector<std::uint32_t>{newest_tall});
    EXPECT_GT(popup_->card(newest_tall)->get_height(), room);
    for (auto* widget : children(*popup_->card(newest_tall))) {
      EXPECT_LE(laid_out_lines(*dynamic_cast<Gtk::Label*>(widget)), 20);
    }

    // A text that cannot wrap (white space hangs past the line's end) asks
    // for thirty thousand pixels of width: the window stays on the monitor.
    const std::uint32_t tabs = next_id++;
    put(show(tabs, std::string(50'000, '\t'), 60'000, "", std::string(50'000, '\t')));
    ASSERT_TRUE(run_main_context_until([&] { return drawn(tabs); }));
    EXPECT_LE(gdk_surface_get_width(window.get_surface()->gobj()), monitor_geometry(window).get_width() - 2 * 20);
    popup_->remove_card(tabs);

    // Ordinary cards on top, every other one with a body that wraps: as
    // many as fit, the newest ones, and the window as tall as they are.
    const std::uint32_t first_short = next_id;
    for (int i = 0; i < 25; ++i, ++next_id) {
      put(show(next_id, "card " + std::to_string(next_id), 60'000, "", i % 2 ? repeat("a short body ", 6) : ""));
    }
    const std::uint32_t newest_short = next_id - 1;
    // Settled: the window is as tall as its column (layouts may fit the
    // cards again once the window has its width).
    auto column_height = [&] {
      int minimum = 0, natural = 0, baseline = 0;
      popup_->column().measure(Gtk::Orientation::VERTICAL, window.get_width(), minimum, natural, baseline, baseline);
      return natural;
    };
    auto settled = [&] { return gdk_surface_get_height(window.get_surface()->gobj()) == column_height(); };
    ASSERT_TRUE(run_main_context_until([&] { return drawn(newest_short) && settled(); }))
        << gdk_surface_get_height(window.get_surface()->gobj()) << " for a column of " << column_height();
    const int natural = column_height();
    EXPECT_LE(natural, room);
    const auto shown = built_ids(*popup_, newest_short, first_tall);
    ASSERT_FALSE(shown.empty());
    EXPECT_LE(shown.size(), 20u);
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], newest_short - i);
    // The next card would not have fitted: it is as tall as the shown one
    // two above it (bodies alternate).
    if (shown.size() < 20) {
      ASSERT_GE(shown.size(), 2u);
      const std::uint32_t next = newest_short - static_cast<std::uint32_t>(shown.size());
      EXPECT_EQ(popup_->card(next), nullptr);
      int minimum = 0, twin_height = 0, baseline = 0;
      popup_->card(next + 2)->measure(Gtk::Orientation::VERTICAL, window.get_width() - 2 * 8, minimum, twin_height,
                                      baseline, baseline);
      EXPECT_GT(natural + 4 + twin_height, room);
    }

    // All but the newest go, and the tall ones: the window shrinks to the
    // one card left. Then that one goes too, and the newest tall card comes
    // back.
    for (std::uint32_t id = first_short; id < newest_short; ++id) popup_->remove_card(id);
    for (std::uint32_t id = first_tall; id < newest_tall; ++id) popup_->remove_card(id);
    popup_->remove_card(newest_tall);
    ASSERT_TRUE(run_main_context_until([&] { return popup_->card(newest_short) && settled(); }))
        << gdk_surface_get_height(window.get_surface()->gobj()) << " for a column of " << column_height();
    EXPECT_LT(column_height(), room / 2);
    put(show(newest_tall, lines, 60'000, lines, lines));
    popup_->remove_card(newest_short);
    ASSERT_TRUE(run_main_context_until([&] { return drawn(newest_tall); }));
    for (std::uint32_t id = first_tall; id <= newest_tall; ++id) popup_->remove_card(id);
    EXPECT_FALSE(window.get_visible());
  }
  ASSERT_EQ(sway.swaymsg("output HEADLESS-1 scale 1"), 0);
  ASSERT_TRUE(run_main_context_until([&] { return monitor_height(window) == 720; }));
}

TEST_F(PopupTest, EmptyAppNameAndBodyLeaveOnlyTheSummary) {
  put(show(1, ""));
  auto labels = children(*popup_->card(1));
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(classes(*labels[0]), std::vector<std::string>{"notification-summary"});
  EXPECT_EQ(std::string(dynamic_cast<Gtk::Label*>(labels[0])->get_text()), "");
}

TEST_F(PopupTest, NewestOnTopAndAReplacedIdMovesUp) {
  put(show(1, "one"));
  put(show(2, "two"));
  put(show(3, "three"));
  EXPECT_EQ(summaries(popup_->column()), (std::vector<std::string>{"three", "two", "one"}));

  put(show(2, "two again"));
  EXPECT_EQ(summaries(popup_->column()), (std::vector<std::string>{"two again", "three", "one"}));
  EXPECT_EQ(children(popup_->column()).size(), 3u);
}

TEST_F(PopupTest, ClosingUnknownIdsChangesNothing) {
  popup_->remove_card(42);
  EXPECT_FALSE(popup_->window().get_visible());

  put(show(1, "one"));
  popup_->remove_card(42);
  EXPECT_TRUE(popup_->window().get_visible());
  EXPECT_EQ(summaries(popup_->column()), std::vector<std::string>{"one"});
}

TEST_F(PopupTest, TheLastCardsRemovalHidesTheWindowUntilTheNextShow) {
  put(show(1, "one"));
  put(show(2, "two"));
  popup_->remove_card(1);
  EXPECT_TRUE(popup_->window().get_visible());
  popup_->remove_card(2);
  EXPECT_FALSE(popup_->window().get_visible());
  EXPECT_TRUE(children(popup_->column()).empty());
  EXPECT_EQ(popup_->card(2), nullptr);

  put(show(3, "three"));
  EXPECT_TRUE(popup_->window().get_visible());
  EXPECT_EQ(summaries(popup_->column()), std::vector<std::string>{"three"});
}

TEST_F(PopupTest, ACardExpiresAfterItsLifetimeAndTheWindowHides) {
  put(show(1, "short", 50));
  put(show(2, "long"));
  ASSERT_TRUE(run_main_context_until([&] { return popup_->card(1) == nullptr; }));
  EXPECT_EQ(summaries(popup_->column()), std::vector<std::string>{"long"});
  EXPECT_TRUE(popup_->window().get_visible());

  put(show(3, "also short", 50));
  popup_->remove_card(2);
  ASSERT_TRUE(run_main_context_until([&] { return !popup_->window().get_visible(); }));
  EXPECT_TRUE(children(popup_->column()).empty());
}

TEST_F(PopupTest, AReplacedCardLivesItsOwnLifetime) {
  put(show(7, "first", 100));
  put(show(7, "replacement", 5000));
  // Well past the first show's lifetime: its timer must not take the
  // replacement.
  run_main_context_for(600ms);
  ASSERT_NE(popup_->card(7), nullptr);
  EXPECT_EQ(summaries(popup_->column()), std::vector<std::string>{"replacement"});

  // A close, then a new show of the id: same rule.
  popup_->remove_card(7);
  put(show(7, "after close", 100));
  ASSERT_TRUE(run_main_context_until([&] { return popup_->card(7) == nullptr; }, 20s));
  EXPECT_FALSE(popup_->window().get_visible());
}

TEST(PopupLoop, BuildsItsWindowShowsAndClosesInOrderAndLeavesCardsToExpire) {
  std::set<GtkWidget*> before;
  for (auto* w : Gtk::Window::list_toplevels()) before.insert(GTK_WIDGET(w->gobj()));

  auto [tx, rx] = notifications::make_notification_queue();
  runtime::spawn_on(g_main_context_default(), notifications::run_popup_window(std::move(rx)));
  Gtk::Window* window = nullptr;
  ASSERT_TRUE(run_main_context_until([&] {
    for (auto* w : Gtk::Window::list_toplevels()) {
      if (!before.contains(GTK_WIDGET(w->gobj())) && w->has_css_class("quorlane-notification")) window = w;
    }
    return window != nullptr;
  }));
  EXPECT_FALSE(window->get_visible());

  auto* column = column_of(*window);
  ASSERT_NE(column, nullptr);
  notifications::PopupMsg msgs[] = {show(1, "one"), show(2, "two", 100), notifications::Close{1}, show(3, "three", 200)};
  for (auto& m : msgs) ASSERT_EQ(tx.try_send(m), runtime::TrySend::Sent);
  const std::vector<std::string> settled{"three", "two"};
  ASSERT_TRUE(run_main_context_until([&] { return summaries(*column) == settled; }))
      << ::testing::PrintToString(summaries(*column));
  EXPECT_TRUE(window->get_visible());

  // The service is gone: the loop ends and lets go of the window, yet the
  // cards still expire; the last expiry releases the window itself.
  { auto gone = std::move(tx); }
  GtkWidget* const raw = GTK_WIDGET(window->gobj());
  ASSERT_TRUE(run_main_context_until([&] {
    for (auto* w : Gtk::Window::list_toplevels()) {
      if (GTK_WIDGET(w->gobj()) == raw) return false;
    }
    return true;
  }));
}

}  // namespace

// A burst of notifications must not stack into a window too tall to draw
// (GTK aborts the process at 65536 pixels), nor keep thousands of widgets:
// only the newest cards have widgets, and an older one comes back, in its
// place at the bottom, when a newer one goes.
TEST_F(PopupTest, ABurstShowsOnlyTheNewestCards) {
  constexpr std::uint32_t kBurst = notifications::kMaxHeldCards;
  constexpr std::uint32_t kShown = 20;
  for (std::uint32_t id = 1; id <= kBurst; ++id) put(show(id, "card " + std::to_string(id)));
  auto newest = [](std::uint32_t from) {
    std::vector<std::string> out;
    for (std::uint32_t id = from; id > from - kShown; --id) out.push_back("card " + std::to_string(id));
    return out;
  };
  EXPECT_EQ(summaries(popup_->column()), newest(kBurst));
  EXPECT_EQ(popup_->card(kBurst - kShown), nullptr);
  int minimum = 0, natural = 0, baseline = 0;
  popup_->column().measure(Gtk::Orientation::VERTICAL, 320, minimum, natural, baseline, baseline);
  EXPECT_LT(natural, 65536);

  // The newest, one in the middle and one beyond the shown ones go.
  popup_->remove_card(kBurst);
  EXPECT_EQ(summaries(popup_->column()), newest(kBurst - 1));
  popup_->remove_card(kBurst - 5);
  auto expected = newest(kBurst - 1);
  expected.erase(expected.begin() + 4);
  expected.push_back("card " + std::to_string(kBurst - kShown - 1));
  EXPECT_EQ(summaries(popup_->column()), expected);
  popup_->remove_card(100);
  EXPECT_EQ(summaries(popup_->column()), expected);
  // A replacement of a card beyond the shown ones is the newest again.
  put(show(50, "card 50 again"));
  EXPECT_EQ(summaries(popup_->column()).front(), "card 50 again");
  // Every card, shown or not, is still there and keeps its timer.
  for (std::uint32_t id : {1u, 50u, 101u, kBurst - 1}) EXPECT_TRUE(popup_->has_card(id)) << id;
  for (std::uint32_t id : {100u, kBurst - 5, kBurst}) EXPECT_FALSE(popup_->has_card(id)) << id;
}

// However many long-lived notifications come, at most kMaxHeldCards are
// held: each one beyond takes the oldest away as its expiry would, timer
// and all, so a later Close of that id changes nothing.
TEST_F(PopupTest, BeyondTheHeldMaximumTheOldestCardGoes) {
  constexpr std::uint32_t kHeld = notifications::kMaxHeldCards;
  for (std::uint32_t id = 1; id <= kHeld + 2; ++id) put(show(id, "card " + std::to_string(id), 2'147'483'647));
  for (std::uint32_t id : {1u, 2u}) EXPECT_FALSE(popup_->has_card(id)) << id;
  for (std::uint32_t id : {3u, 4u, kHeld + 2}) EXPECT_TRUE(popup_->has_card(id)) << id;
  // A replacement is no new card: nothing more goes.
  put(show(3, "card 3 again", 2'147'483'647));
  EXPECT_TRUE(popup_->has_card(4));
  EXPECT_EQ(summaries(popup_->column()).front(), "card 3 again");
  const auto before = summaries(popup_->column());
  popup_->remove_card(1);
  EXPECT_EQ(summaries(popup_->column()), before);
  EXPECT_TRUE(popup_->window().get_visible());
  // The next new one takes the oldest now, card 4.
  put(show(kHeld + 3, "card " + std::to_string(kHeld + 3), 2'147'483'647));
  EXPECT_FALSE(popup_->has_card(4));
  EXPECT_TRUE(popup_->has_card(5));
}

namespace {

using notifications::Close;
using notifications::PopupMsg;

// What a popup shows and holds, to compare two of them.
struct Seen {
  std::vector<std::string> column;
  bool visible;
  std::vector<std::uint32_t> held;   // ids with a card, shown or not
  std::vector<std::uint32_t> built;  // ids whose card has a widget
  bool operator==(const Seen&) const = default;
};

constexpr std::uint32_t kMaxId = 60;

Seen seen(PopupWindow& popup) {
  Seen out{summaries(popup.column()), popup.window().get_visible(), {}, {}};
  for (std::uint32_t id = 1; id <= kMaxId; ++id) {
    if (popup.has_card(id)) out.held.push_back(id);
    if (popup.card(id)) out.built.push_back(id);
  }
  return out;
}

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "column " << ::testing::PrintToString(s.column) << (s.visible ? ", visible" : ", hidden") << ", held "
      << ::testing::PrintToString(s.held);
}

void apply_one_at_a_time(PopupWindow& popup, std::vector<PopupMsg> msgs) {
  for (auto& m : msgs) {
    if (auto* s = std::get_if<Show>(&m)) {
      popup.show(std::move(*s));
    } else {
      popup.remove_card(std::get<Close>(m).id);
    }
  }
}

// Cards the column gained while `body` ran.
template <typename F>
unsigned cards_added(Gtk::Box& column, F&& body) {
  unsigned added = 0;
  GListModel* children_model = gtk_widget_observe_children(GTK_WIDGET(column.gobj()));
  const gulong handler = g_signal_connect(children_model, "items-changed",
                                          G_CALLBACK(+[](GListModel*, guint, guint, guint n, gpointer count) {
                                            *static_cast<unsigned*>(count) += n;
                                          }),
                                          &added);
  body();
  g_signal_handler_disconnect(children_model, handler);
  g_object_unref(children_model);
  return added;
}

std::vector<PopupMsg> shows(std::uint32_t from, std::uint32_t to) {
  std::vector<PopupMsg> out;
  for (std::uint32_t id = from; id <= to; ++id) out.push_back(show(id, "card " + std::to_string(id)));
  return out;
}

std::vector<PopupMsg> operator+(std::vector<PopupMsg> a, const std::vector<PopupMsg>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PopupBatchTest : public ::testing::Test {
 protected:
  ~PopupBatchTest() override {
    for (auto* popup : {batched_.get(), single_.get()}) {
      for (std::uint32_t id = 1; id <= kMaxId; ++id) popup->remove_card(id);
    }
  }
  std::shared_ptr<PopupWindow> batched_ = PopupWindow::create();
  std::shared_ptr<PopupWindow> single_ = PopupWindow::create();
};

// Messages that were queued together show exactly what they would have shown
// one after the other: order, replacement in place, closes, the cards below
// the shown ones, the window's visibility.
TEST_F(PopupBatchTest, ABatchShowsWhatItsMessagesShowOneAtATime) {
  struct Case {
    const char* name;
    std::vector<PopupMsg> before;  // applied one at a time to both
    std::vector<PopupMsg> batch;
  };
  const Case cases[] = {
      {"replace, close, show, close of an unknown id", {},
       shows(1, 3) + std::vector<PopupMsg>{show(2, "two again"), Close{1}, show(4, "four"), Close{9}}},
      {"show then close of one id", {}, {show(1, "one"), Close{1}}},
      {"close of the newest", shows(1, 5), {show(6, "six"), Close{6}}},
      {"everything closed, then a show", shows(1, 2), {Close{1}, Close{2}, show(3, "three")}},
      {"everything closed", shows(1, 3), {Close{3}, Close{1}, Close{2}}},
      {"a burst past the shown ones", {},
       shows(1, 50) + std::vector<PopupMsg>{Close{45}, show(10, "ten again"), Close{50}, Close{11}}},
      {"shown cards pushed down by the batch", shows(1, 25),
       shows(26, 40) + std::vector<PopupMsg>{Close{26}, show(3, "three again"), Close{39}}},
      {"a close brings a card back from below", shows(1, 30), {Close{30}, Close{22}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    apply_one_at_a_time(*single_, c.before);
    apply_one_at_a_time(*batched_, c.before);
    apply_one_at_a_time(*single_, c.batch);
    auto batch = c.batch;
    batched_->apply(batch);
    EXPECT_EQ(seen(*batched_), seen(*single_));
    for (std::uint32_t id = 1; id <= kMaxId; ++id) {
      single_->remove_card(id);
      batched_->remove_card(id);
    }
  }
}

// Only cards that end up shown get a widget: a card closed or pushed below
// the shown ones by its own batch is never built.
TEST_F(PopupBatchTest, ABatchBuildsOnlyTheCardsItLeavesShown) {
  std::vector<PopupMsg> show_close{show(1, "one"), Close{1}};
  EXPECT_EQ(cards_added(batched_->column(), [&] { batched_->apply(show_close); }), 0u);
  EXPECT_FALSE(batched_->window().get_visible());

  auto burst = shows(1, 50);
  EXPECT_EQ(cards_added(batched_->column(), [&] { batched_->apply(burst); }), 20u);
  std::vector<PopupMsg> more = shows(51, 55) + std::vector<PopupMsg>{Close{55}};
  // Four new cards on top; the four lowest shown ones lose their widgets.
  EXPECT_EQ(cards_added(batched_->column(), [&] { batched_->apply(more); }), 4u);
  EXPECT_EQ(children(batched_->column()).size(), 20u);
  EXPECT_EQ(summaries(batched_->column()).front(), "card 54");
  EXPECT_EQ(summaries(batched_->column()).back(), "card 35");
}

// The loop takes what was queued before it ran as one batch, with each
// card's own lifetime.
TEST(PopupLoopBatch, MessagesQueuedBeforeTheLoopRunsShowAsAppliedInOrder) {
  std::set<GtkWidget*> before;
  for (auto* w : Gtk::Window::list_toplevels()) before.insert(GTK_WIDGET(w->gobj()));

  auto [tx, rx] = notifications::make_notification_queue();
  std::vector<PopupMsg> msgs = shows(1, 25) + std::vector<PopupMsg>{Close{25}, show(3, "three again", 100), Close{1}};
  for (auto m : msgs) ASSERT_EQ(tx.try_send(m), runtime::TrySend::Sent);
  runtime::spawn_on(g_main_context_default(), notifications::run_popup_window(std::move(rx)));

  auto oracle = PopupWindow::create();
  apply_one_at_a_time(*oracle, msgs);
  const auto expected = summaries(oracle->column());
  ASSERT_EQ(expected.front(), "three again");

  Gtk::Window* window = nullptr;
  ASSERT_TRUE(run_main_context_until([&] {
    for (auto* w : Gtk::Window::list_toplevels()) {
      if (!before.contains(GTK_WIDGET(w->gobj())) && w->has_css_class("quorlane-notification") &&
          w != &oracle->window())
        window = w;
    }
    return window != nullptr && window->get_visible();
  }));
  auto* column = column_of(*window);
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(summaries(*column), expected);

  // The replacement's short lifetime ends, and a card from below moves up.
  std::vector<std::string> after;
  for (std::uint32_t id = 24; id >= 5; --id) after.push_back("card " + std::to_string(id));
  ASSERT_TRUE(run_main_context_until([&] { return summaries(*column) == after; }))
      << ::testing::PrintToString(summaries(*column));

  { auto gone = std::move(tx); }
  for (std::uint32_t id = 1; id <= kMaxId; ++id) oracle->remove_card(id);
}

}  // namespace
