#include "app/app.hpp"
#include "app/side_clip.hpp"
#include "bar/sender.hpp"
#include "bar/workspace_dispatch.hpp"
#include "bar/workspaces.hpp"
#include "bar/workspaces_module.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <string>
#include <vector>

#include "env_var.hpp"
#include "fake_hypr.hpp"
#include "main_loop.hpp"
#include "platform/hypr_ipc.hpp"
#include "platform/layer_shell.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "widget_tree.hpp"

namespace {

using quorlane::test::children;
using quorlane::test::classes;

using namespace bar;
using app::App;
namespace ls = platform::layer_shell;

std::vector<std::string> labels_of(Gtk::Box& box) {
  std::vector<std::string> out;
  for (auto* c : children(box)) out.push_back(dynamic_cast<Gtk::Button*>(c)->get_label());
  return out;
}

std::vector<bool> active_of(Gtk::Box& box) {
  std::vector<bool> out;
  for (auto* c : children(box)) out.push_back(c->has_css_class("active"));
  return out;
}

WorkspaceInfo ws(std::int32_t id, std::string name) {
  WorkspaceInfo w;
  w.id = id;
  w.name = std::move(name);
  return w;
}

class AppTest : public ::testing::Test {
 protected:
  Gtk::Window window;
  App bar{window};
};

TEST_F(AppTest, InitBuildsTheBarTreeAndItsFirstState) {
  EXPECT_EQ(classes(window), std::vector<std::string>{"quorlane"});
  EXPECT_EQ(window.get_title(), "quorlane");
  EXPECT_EQ(window.property_default_height().get_value(), 32);

  ASSERT_TRUE(ls::is_layer_window(window));
  EXPECT_EQ(ls::get_layer(window), ls::Layer::Top);
  EXPECT_TRUE(ls::get_anchor(window, ls::Edge::Top));
  EXPECT_TRUE(ls::get_anchor(window, ls::Edge::Left));
  EXPECT_TRUE(ls::get_anchor(window, ls::Edge::Right));
  EXPECT_FALSE(ls::get_anchor(window, ls::Edge::Bottom));
  EXPECT_EQ(ls::get_exclusive_zone(window), 32);
  EXPECT_EQ(ls::get_keyboard_mode(window), ls::KeyboardMode::None);
  for (auto e : {ls::Edge::Top, ls::Edge::Left, ls::Edge::Right, ls::Edge::Bottom}) EXPECT_EQ(ls::get_margin(window, e), 0);

  auto* center = dynamic_cast<Gtk::CenterBox*>(window.get_child());
  ASSERT_NE(center, nullptr);
  // Each outer section sits in a clip that keeps the bar within its output.
  ASSERT_EQ(center->get_start_widget(), &bar.start_section());
  ASSERT_EQ(center->get_end_widget(), &bar.end_section());
  auto* start = dynamic_cast<Gtk::Box*>(&bar.start_section().content());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->get_spacing(), 0);
  EXPECT_TRUE(classes(*start).empty());
  ASSERT_EQ(children(*start), std::vector<Gtk::Widget*>{&bar.workspaces().widget()});
  EXPECT_EQ(bar.workspaces().widget().get_spacing(), 4);
  EXPECT_TRUE(children(bar.workspaces().widget()).empty());
  EXPECT_TRUE(classes(bar.workspaces().widget()).empty());

  EXPECT_EQ(center->get_center_widget(), &bar.clock().widget());
  EXPECT_TRUE(classes(bar.clock().widget()).empty());
  EXPECT_FALSE(bar.clock().text().empty());
  EXPECT_EQ(std::string(bar.clock().widget().get_text()), bar.clock().text());

  auto* stats = dynamic_cast<Gtk::Box*>(&bar.end_section().content());
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(classes(*stats), std::vector<std::string>{"stats-box"});
  auto kids = children(*stats);
  ASSERT_EQ(kids.size(), 7u);
  const std::vector<Gtk::Label*> stat_labels{&bar.stats().cpu_label(), &bar.stats().mem_label(), &bar.stats().power_label()};
  for (std::size_t i = 0; i < 3; ++i) {
    auto pair = children(*kids[i]);
    EXPECT_EQ(classes(*kids[i]), std::vector<std::string>{"stat-pair"});
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(classes(*pair[0]), std::vector<std::string>{"stat-icon"});
    EXPECT_EQ(pair[1], stat_labels[i]);
  }
  EXPECT_EQ(classes(*kids[3]), std::vector<std::string>{"stat-pair"});
  EXPECT_EQ(children(*kids[3]), (std::vector<Gtk::Widget*>{&bar.stats().bat_image(), &bar.stats().bat_label(), &bar.stats().ac_image()}));
  EXPECT_EQ(classes(bar.stats().bat_image()), std::vector<std::string>{"stat-icon"});
  EXPECT_EQ(classes(bar.stats().ac_image()), std::vector<std::string>{"stat-icon"});
  EXPECT_FALSE(bar.stats().ac_image().get_visible());
  EXPECT_EQ(kids[4], &bar.stats().bt_image());
  EXPECT_EQ(classes(bar.stats().bt_image()), std::vector<std::string>{"bt-icon"});
  EXPECT_EQ(classes(*kids[5]), std::vector<std::string>{"stat-pair"});
  EXPECT_EQ(children(*kids[5]), (std::vector<Gtk::Widget*>{&bar.stats().wifi_image(), &bar.stats().wifi_label()}));
  EXPECT_EQ(kids[6], &bar.tray().widget());
  EXPECT_EQ(classes(bar.tray().widget()), std::vector<std::string>{"tray-box"});
  EXPECT_EQ(bar.tray().widget().get_spacing(), 4);

  for (auto* l : {&bar.stats().cpu_label(), &bar.stats().mem_label(), &bar.stats().power_label(), &bar.stats().bat_label()}) {
    EXPECT_EQ(l->get_text(), "");
    EXPECT_EQ(classes(*l), std::vector<std::string>{"stat-label"});
    EXPECT_EQ(l->get_xalign(), 0.0f);
  }
  EXPECT_EQ(classes(bar.stats().wifi_label()), (std::vector<std::string>{"stat-label", "wifi-label"}));
  EXPECT_EQ(bar.stats().wifi_label().get_ellipsize(), Pango::EllipsizeMode::END);
  EXPECT_EQ(bar.stats().wifi_label().get_max_width_chars(), 22);
  EXPECT_EQ(bar.stats().wifi_label().get_xalign(), 0.0f);

  EXPECT_EQ(bar.workspaces().active(), WorkspaceKey{1});
  EXPECT_EQ(bar.stats().bat_icons().size(), 3u);
  EXPECT_EQ(bar.stats().bt_icons().size(), 3u);
  EXPECT_EQ(bar.stats().wifi_icons().size(), 4u);
  EXPECT_FALSE(bar.stats().wifi_icons().contains(assets::kWifiConnecting));
  EXPECT_TRUE(bar.tray().buttons().empty());
}

TEST_F(AppTest, WorkspaceListSortsStablyAndMarksTheActiveId) {
  // No list yet: only the id changes; the next list marks it.
  bar.update(ActiveWorkspace{2});
  EXPECT_EQ(bar.workspaces().active(), WorkspaceKey{2});
  bar.update(WorkspaceList{{ws(3, "three"), ws(2, "two-a"), ws(1, "one"), ws(2, "two-b"), ws(-98, "special")}});
  EXPECT_EQ(labels_of(bar.workspaces().widget()), (std::vector<std::string>{"special", "one", "two-a", "two-b", "three"}));
  EXPECT_EQ(active_of(bar.workspaces().widget()), (std::vector<bool>{false, false, true, true, false}));
  for (auto* c : children(bar.workspaces().widget())) EXPECT_TRUE(c->has_css_class("workspace-btn"));

  // With duplicate ids only the later button is in the map, so it alone moves.
  bar.update(ActiveWorkspace{3});
  EXPECT_EQ(active_of(bar.workspaces().widget()), (std::vector<bool>{false, false, true, false, true}));
  bar.update(ActiveWorkspace{3});  // already active: stays
  EXPECT_EQ(active_of(bar.workspaces().widget()), (std::vector<bool>{false, false, true, false, true}));
  bar.update(ActiveWorkspace{7});  // no such button: nothing is active
  EXPECT_EQ(active_of(bar.workspaces().widget()), (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(bar.workspaces().active(), WorkspaceKey{7});

  // A new list replaces every button.
  bar.update(WorkspaceList{{ws(7, "seven"), ws(1, "one")}});
  EXPECT_EQ(labels_of(bar.workspaces().widget()), (std::vector<std::string>{"one", "seven"}));
  EXPECT_EQ(active_of(bar.workspaces().widget()), (std::vector<bool>{false, true}));
  EXPECT_EQ(bar.workspaces().list().size(), 2u);
  EXPECT_EQ(bar.workspaces().list()[0].id, 1);
}

TEST_F(AppTest, AListBeforeAnyActiveMessageMarksWorkspaceOne) {
  bar.update(WorkspaceList{{ws(2, "2"), ws(1, "1")}});
  EXPECT_EQ(active_of(bar.workspaces().widget()), (std::vector<bool>{true, false}));
}

TEST_F(AppTest, StatsSetEveryTextAndSwapOnlyCachedIcons) {
  Stats st{" 12%", "512M", " 7.2W", " 80%", assets::kBattery3Bars, true, assets::kBluetoothConnected, "home",
           assets::kWifiStrong};
  bar.update(StatsUpdate{st});
  EXPECT_EQ(bar.stats().cpu_label().get_text(), " 12%");
  EXPECT_EQ(bar.stats().mem_label().get_text(), "512M");
  EXPECT_EQ(bar.stats().power_label().get_text(), " 7.2W");
  EXPECT_EQ(bar.stats().bat_label().get_text(), " 80%");
  EXPECT_EQ(bar.stats().wifi_label().get_text(), "home");
  EXPECT_TRUE(bar.stats().ac_image().get_visible());
  EXPECT_EQ(bar.stats().bat_image().get_paintable(), bar.stats().bat_icons().at(assets::kBattery3Bars));
  EXPECT_EQ(bar.stats().bt_image().get_paintable(), bar.stats().bt_icons().at(assets::kBluetoothConnected));
  EXPECT_EQ(bar.stats().wifi_image().get_paintable(), bar.stats().wifi_icons().at(assets::kWifiStrong));

  // An asset outside the cache leaves the image as it was.
  auto before = bar.stats().wifi_image().get_paintable();
  st.wifi_icon = assets::kWifiConnecting;
  st.ac_connected = false;
  st.wifi_ssid = "";
  bar.update(StatsUpdate{st});
  EXPECT_EQ(bar.stats().wifi_image().get_paintable(), before);
  EXPECT_FALSE(bar.stats().ac_image().get_visible());
  EXPECT_EQ(bar.stats().wifi_label().get_text(), "");
}

Gtk::Image* tray_image(const TrayModule& tray, const std::string& id) {
  return dynamic_cast<Gtk::Image*>(tray.buttons().at(id)->get_child());
}

// GTK's tooltip label wraps without a line limit: a title of thousands of
// lines would pop up a window too tall to draw once the pointer rests on the
// button. It keeps the notification texts' limits.
TEST_F(AppTest, ATrayTooltipKeepsTwentyLines) {
  bar.update(TrayUpdate{TrayAdd{"lines", std::nullopt, std::string(20000, '\n') + "end"}});
  bar.update(TrayUpdate{TrayAdd{"long", std::nullopt, std::string(1 << 20, 'T')}});
  EXPECT_EQ(std::string(bar.tray().buttons().at("lines")->get_tooltip_text()), std::string(19, '\n') + "\u2026");
  EXPECT_EQ(std::string(bar.tray().buttons().at("long")->get_tooltip_text()), std::string(1023, 'T') + "\u2026");
}

TEST_F(AppTest, TrayButtonsComeAndGoByItemId) {
  bar.update(TrayUpdate{TrayAdd{":1.5/StatusNotifierItem", TrayIconName{"audio-volume-high"}, "Volume"}});
  bar.update(TrayUpdate{TrayAdd{":1.6/item", std::nullopt, ""}});
  // A repeated id keeps the first button, icon and tooltip.
  bar.update(TrayUpdate{TrayAdd{":1.5/StatusNotifierItem", TrayIconName{"other"}, "Other"}});
  ASSERT_EQ(children(bar.tray().widget()).size(), 2u);
  auto* first = bar.tray().buttons().at(":1.5/StatusNotifierItem");
  EXPECT_EQ(children(bar.tray().widget())[0], first);
  EXPECT_TRUE(first->has_css_class("tray-btn"));
  EXPECT_EQ(first->get_tooltip_text(), "Volume");
  EXPECT_EQ(tray_image(bar.tray(), ":1.5/StatusNotifierItem")->get_icon_name(), "audio-volume-high");
  EXPECT_EQ(tray_image(bar.tray(), ":1.5/StatusNotifierItem")->get_pixel_size(), 16);

  auto* second = bar.tray().buttons().at(":1.6/item");
  EXPECT_FALSE(second->get_has_tooltip());
  EXPECT_EQ(tray_image(bar.tray(), ":1.6/item")->get_icon_name(), "image-missing");

  bar.update(TrayUpdate{TrayRemove{":1.9/unknown"}});
  EXPECT_EQ(children(bar.tray().widget()).size(), 2u);
  bar.update(TrayUpdate{TrayRemove{":1.5/StatusNotifierItem"}});
  EXPECT_EQ(children(bar.tray().widget()), std::vector<Gtk::Widget*>{second});
  EXPECT_FALSE(bar.tray().buttons().contains(":1.5/StatusNotifierItem"));
}

TEST_F(AppTest, PixelIconsNeedExactlyFourBytesPerPixel) {
  std::vector<std::uint8_t> px16(16, 0xff);
  bar.update(TrayUpdate{TrayAdd{"short", TrayIconPixels{2, 2, std::vector<std::uint8_t>(15, 0xff)}, "t"}});
  bar.update(TrayUpdate{TrayAdd{"exact", TrayIconPixels{2, 2, px16}, "t"}});
  bar.update(TrayUpdate{TrayAdd{"overflow", TrayIconPixels{0x7fffffff, 0x7fffffff, px16}, "t"}});
  EXPECT_EQ(tray_image(bar.tray(), "short")->get_icon_name(), "image-missing");
  EXPECT_EQ(tray_image(bar.tray(), "overflow")->get_icon_name(), "image-missing");
  auto* exact = tray_image(bar.tray(), "exact");
  ASSERT_EQ(exact->get_storage_type(), Gtk::Image::Type::PAINTABLE);
  EXPECT_EQ(exact->get_paintable()->get_intrinsic_width(), 2);
  EXPECT_EQ(exact->get_pixel_size(), 16);
}

TEST_F(AppTest, ClockTickRefreshesTheClockLabel) {
  bar.clock().widget().set_text("stale");
  bar.update(ClockTick{});
  bar.update_view();
  EXPECT_EQ(std::string(bar.clock().widget().get_text()), bar.clock().text());
}

}  // namespace

namespace {

using quorlane::test::FakeHypr;
using quorlane::test::run_main_context_until;

Gtk::Button* button_labelled(Gtk::Box& box, const std::string& label) {
  for (auto* c : children(box)) {
    auto* b = dynamic_cast<Gtk::Button*>(c);
    if (b && std::string(b->get_label()) == label) return b;
  }
  return nullptr;
}

void click(Gtk::Button* button) {
  ASSERT_NE(button, nullptr);
  g_signal_emit_by_name(button->gobj(), "clicked");
}

TEST_F(AppTest, AWorkspaceClickSendsTheDispatchRequest) {
  FakeHypr hypr;
  hypr.apply_env();
  hypr.set_config(quorlane::test::HyprConfig::Classic);
  bar.update(WorkspaceList{{ws(5, "five"), ws(-98, "special:scratch")}});
  click(button_labelled(bar.workspaces().widget(), "five"));
  click(button_labelled(bar.workspaces().widget(), "special:scratch"));
  // The first click learns that the compositor takes the classic form.
  EXPECT_EQ(hypr.requests(), (std::vector<std::string>{"j/dispatch hl.dsp.focus({ workspace = 5 })",
                                                       "j/dispatch workspace 5",
                                                       "j/dispatch togglespecialworkspace scratch"}));
  // The bar waits for the compositor to report the change.
  EXPECT_FALSE(button_labelled(bar.workspaces().widget(), "five")->has_css_class("active"));
}

// Hyprland reads a request 1023 bytes at a time and waits for more after a
// full read: a request of 1023 or 2046 bytes that the bar did not end would
// hold the compositor until the click gave up, and its answer would be lost
// (on a hyprlang config, the refusal of the Lua try, so nothing switched).
TEST_F(AppTest, EveryClickIsAnsweredWhateverTheLengthOfItsRequests) {
  using quorlane::test::HyprConfig;
  struct Case {
    HyprConfig config;
    DispatchForm sized;  // the form whose request is `bytes` long
    std::size_t bytes;
  };
  std::vector<Case> cases;
  for (const std::size_t bytes : {1022u, 1023u, 1024u, 2046u}) {
    cases.push_back({HyprConfig::Lua, DispatchForm::Lua, bytes});
    cases.push_back({HyprConfig::Classic, DispatchForm::Lua, bytes});  // the first click's try
    cases.push_back({HyprConfig::Classic, DispatchForm::Classic, bytes});
  }
  for (const auto& c : cases) {
    const std::string what = (c.config == HyprConfig::Lua ? "lua config, " : "hyprlang config, ") +
                             std::string(c.sized == DispatchForm::Lua ? "lua" : "classic") + " request of " +
                             std::to_string(c.bytes) + " bytes";
    FakeHypr hypr;
    hypr.apply_env();
    hypr.set_config(c.config);
    const std::string name(c.bytes - workspace_request(c.sized, {WorkspaceTarget::Kind::Named, 0, ""})->size(), 'w');
    ASSERT_EQ(workspace_request(c.sized, {WorkspaceTarget::Kind::Named, 0, name})->size(), c.bytes);
    WorkspacesModule module;
    module.apply(WorkspaceList{{ws(-1337, name)}});
    auto* button = dynamic_cast<Gtk::Button*>(children(module.widget()).at(0));
    // On a hyprlang config the first click learns the form, the second sends it first.
    click(button);
    click(button);
    EXPECT_EQ(hypr.actions(), std::vector<std::string>(2, "workspace name:" + name)) << what;
    EXPECT_TRUE(hypr.lost_answers().empty()) << what;
    const auto requests = hypr.requests();
    EXPECT_TRUE(std::ranges::any_of(requests, [&](const auto& r) { return r.size() == c.bytes; })) << what;
  }
}

// What the program's loop does with the workspace source's messages.
runtime::Task feed(runtime::Receiver<BarMsg> rx, App& bar, bool& ended) {
  while (auto msg = co_await rx.recv()) bar.update(std::move(*msg));
  ended = true;
}

// Hyprland 0.57 lists named and special workspaces without an id and names
// them by their address in its events.
TEST_F(AppTest, OnHyprland057NamedAndSpecialWorkspacesShowFollowAndSwitch) {
  FakeHypr hypr;
  hypr.apply_env();
  hypr.set_version(quorlane::test::HyprVersion::V0_57);
  for (const char* name : {"web", "3", "special:magic", "mail"}) hypr.add_workspace(name);
  // The bar starts while a named workspace is active.
  ASSERT_EQ(platform::hypr::request_blocking(R"(j/dispatch hl.dsp.focus({ workspace = "name:web" }))"), "ok");

  auto [tx, rx] = runtime::channel<BarMsg>();
  bool ended = false;
  runtime::spawn_on(g_main_context_default(), feed(std::move(rx), bar, ended));
  runtime::spawn(workspaces_task(BarSender(std::move(tx))));
  // The source ends with the event stream; the feed must end before the bar.
  struct EndSource {
    FakeHypr& hypr;
    bool& ended;
    ~EndSource() {
      hypr.close_event_clients();
      EXPECT_TRUE(run_main_context_until([&] { return ended; }));
    }
  } end_source{hypr, ended};

  auto& box = bar.workspaces().widget();
  // Named ones first, then special ones, each in Hyprland's order; then by id.
  const std::vector<std::string> labels{"web", "mail", "special:magic", "1", "3"};
  ASSERT_TRUE(run_main_context_until([&] { return labels_of(box) == labels; })) << ::testing::PrintToString(labels_of(box));
  ASSERT_TRUE(run_main_context_until([&] { return active_of(box) == std::vector<bool>{1, 0, 0, 0, 0}; }));
  // The list and the active workspace come before the source listens for
  // events: a switch made before then would go unseen.
  ASSERT_TRUE(hypr.wait_for_event_clients(1, std::chrono::seconds(10)));

  struct Step {
    std::string click;
    std::string request;
    std::vector<bool> active;  // once the compositor has reported the switch
  };
  const std::vector<Step> steps{
      {"1", "j/dispatch hl.dsp.focus({ workspace = 1 })", {0, 0, 0, 1, 0}},
      {"mail", R"(j/dispatch hl.dsp.focus({ workspace = "name:mail" }))", {0, 1, 0, 0, 0}},
      {"special:magic", R"(j/dispatch hl.dsp.workspace.toggle_special("magic"))", {0, 1, 0, 0, 0}},
      {"3", "j/dispatch hl.dsp.focus({ workspace = 3 })", {0, 0, 0, 0, 1}},
      {"web", R"(j/dispatch hl.dsp.focus({ workspace = "name:web" }))", {1, 0, 0, 0, 0}},
  };
  for (const auto& step : steps) {
    const auto before = hypr.requests().size();
    click(button_labelled(box, step.click));
    const auto requests = hypr.requests();
    EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()),
              std::vector<std::string>{step.request})
        << step.click;
    EXPECT_TRUE(run_main_context_until([&] { return active_of(box) == step.active; })) << step.click;
  }
  EXPECT_EQ(hypr.actions(), (std::vector<std::string>{"workspace name:web", "workspace 1", "workspace name:mail",
                                                      "togglespecialworkspace magic", "workspace 3",
                                                      "workspace name:web"}));

  // A workspace made while the bar runs brings the list again.
  hypr.add_workspace("chat");
  const std::vector<std::string> more{"web", "mail", "chat", "special:magic", "1", "3"};
  ASSERT_TRUE(run_main_context_until([&] { return labels_of(box) == more; })) << ::testing::PrintToString(labels_of(box));
  EXPECT_EQ(active_of(box), (std::vector<bool>{1, 0, 0, 0, 0, 0}));
  // An address without a button clears the mark.
  hypr.send_event("workspacev2>>gone,gone\n");
  EXPECT_TRUE(run_main_context_until([&] { return active_of(box) == std::vector<bool>(6, false); }));
}

TEST_F(AppTest, AWorkspaceClickWithoutACompositorDoesNothing) {
  quorlane::test::ScopedEnv unset("HYPRLAND_INSTANCE_SIGNATURE", std::nullopt);
  bar.update(WorkspaceList{{ws(5, "five")}});
  click(button_labelled(bar.workspaces().widget(), "five"));
  EXPECT_EQ(bar.workspaces().active(), WorkspaceKey{1});
}

TEST_F(AppTest, AHungCompositorHoldsAClickOnlyForTheRequestLimit) {
  FakeHypr hypr;
  hypr.apply_env();
  hypr.set_hang(true);
  bar.update(WorkspaceList{{ws(2, "two")}});
  const auto start = std::chrono::steady_clock::now();
  click(button_labelled(bar.workspaces().widget(), "two"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(hypr.requests(), std::vector<std::string>{"j/dispatch hl.dsp.focus({ workspace = 2 })"});
  // Bounded by the limit, not by the compositor: generous upper bound for loaded machines.
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_GE(took, platform::hypr::kRequestLimit - std::chrono::milliseconds(50));
}

}  // namespace

namespace {

using quorlane::test::run_main_context_until;

// The horizontal extent of `w` in the window's coordinates.
std::pair<double, double> extent(Gtk::Widget& w, Gtk::Window& window) {
  graphene_rect_t r;
  EXPECT_TRUE(gtk_widget_compute_bounds(w.gobj(), GTK_WIDGET(window.gobj()), &r));
  return {r.origin.x, r.origin.x + r.size.width};
}

struct WidthCase {
  const char* what;
  int workspaces;
  std::size_t name_bytes;  // of each workspace's name, at least its number
  char name_char;
  int tray_items;
  bool fits;  // everything shows: the clock sits wherever it always has
};

// The bar is a layer surface across its output: whatever it holds, it keeps
// the output's width (a wider one cannot even be drawn past some size) and
// the height of one line, the clock stays in view, centred once something does
// not fit, and the statistics stay in view beside it.
TEST(BarWidth, TheBarKeepsItsOutputsWidthWhateverItHolds) {
  const std::vector<WidthCase> cases{
      {"ordinary", 5, 1, 'x', 3, true},
      {"a tray wider than its half", 0, 1, 'x', 15, true},
      {"a flood of tray items", 0, 1, 'x', 3000, false},
      {"thousands of workspaces", 3000, 1, 'x', 0, false},
      {"both at once", 2000, 1, 'x', 2000, false},
      {"a workspace name of a megabyte", 1, 1 << 20, 'W', 2, false},
      {"a workspace name of many lines", 1, 20000, '\n', 0, true},
  };
  int ordinary_height = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Gtk::Window window;
    App bar{window};
    window.present();
    ASSERT_TRUE(run_main_context_until([&] { return window.get_width() > 0; }));
    const int output = window.get_width();

    std::vector<WorkspaceInfo> list;
    for (int i = 0; i < c.workspaces; ++i) {
      std::string name = std::to_string(i + 1);
      if (c.name_bytes > name.size()) name = std::string(c.name_bytes, c.name_char);
      list.push_back(ws(i + 1, std::move(name)));
    }
    if (c.workspaces > 0) bar.update(WorkspaceList{std::move(list)});
    for (int i = 0; i < c.tray_items; ++i) {
      bar.update(TrayUpdate{TrayAdd{":1." + std::to_string(i) + "/item", std::nullopt, "item"}});
    }
    Gtk::Widget* last = c.tray_items > 0 ? children(bar.tray().widget()).back()
                                          : children(bar.workspaces().widget()).back();
    ASSERT_TRUE(run_main_context_until([&] { return last->get_width() > 0; }));
    run_main_context_until([] { return !g_main_context_pending(nullptr); });

    EXPECT_EQ(window.get_width(), output);
    // One line of text, whatever a name holds: no taller than an ordinary bar.
    if (ordinary_height == 0) ordinary_height = window.get_height();
    EXPECT_LE(window.get_height(), ordinary_height);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    EXPECT_EQ(gdk_surface_get_width(surface), output);

    const auto clock = extent(bar.clock().widget(), window);
    const auto wifi = extent(bar.stats().wifi_label(), window);
    EXPECT_GE(clock.first, 0);
    EXPECT_LE(wifi.second, output);
    EXPECT_LE(clock.second, extent(bar.stats().cpu_label(), window).first);
    if (c.fits) {
      // Nothing is cut: the last button ends inside the bar.
      EXPECT_LE(extent(*last, window).second, output);
    } else {
      EXPECT_NEAR((clock.first + clock.second) / 2, output / 2.0, 1.0);
    }
  }
}

}  // namespace
