/*
 * Tests how a workspace is turned into a dispatch request in the classic or the Lua form, and how
 * the compositor's reply is read as ok, wrong form or failure. Also tests the WorkspaceDispatcher,
 * which learns which form the running configuration accepts. The pure functions are checked
 * against tables. The dispatcher is then clicked against FakeHypr, whose Lua mode runs a real
 * interpreter, so the requests and carried-out actions of each click can be counted and compared.
 */
#include "bar/workspace_dispatch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "env_var.hpp"
#include "fake_hypr.hpp"
#include "platform/hypr_ipc.hpp"

using bar::DispatchAnswer;
using bar::DispatchForm;
using quorlane::test::FakeHypr;
using quorlane::test::HyprConfig;
using quorlane::test::ScopedEnv;
using namespace std::string_literals;

namespace {

// A workspace as Hyprland up to 0.56 lists it: an id, a name, no type.
bar::WorkspaceTarget target(std::int32_t id, std::string name) {
  // Only id and name are set, so the type keeps its default and workspace_target must decide from
  // the id alone whether the workspace is special.
  bar::WorkspaceInfo ws;
  ws.id = id;
  ws.name = std::move(name);
  return bar::workspace_target(ws);
}

TEST(WorkspaceDispatch, RequestBytesInBothForms) {
  struct Case {
    std::int32_t id;
    std::string name;
    std::optional<std::string> classic;
    std::string lua;
  };
  // A positive id goes by number; 0 and other ids go as name:. A name starting with special:
  // toggles only when its id lies from -99 to -2. The Lua form puts the name in a double-quoted
  // string, escaping quote and backslash. Control bytes, DEL and bytes from 0x80 up become decimal
  // escapes, so a newline becomes \010.
  const std::vector<Case> cases{
      {5, "5", "j/dispatch workspace 5", "j/dispatch hl.dsp.focus({ workspace = 5 })"},
      {3, "web", "j/dispatch workspace 3", "j/dispatch hl.dsp.focus({ workspace = 3 })"},
      {-1337, "web", "j/dispatch workspace name:web", R"(j/dispatch hl.dsp.focus({ workspace = "name:web" }))"},
      // Named workspaces go by name even when the name reads as a number or
      // as relative to the active workspace.
      {-1338, "-98", "j/dispatch workspace name:-98", R"(j/dispatch hl.dsp.focus({ workspace = "name:-98" }))"},
      {0, "+1", "j/dispatch workspace name:+1", R"(j/dispatch hl.dsp.focus({ workspace = "name:+1" }))"},
      {-1339, "my web, 2", "j/dispatch workspace name:my web, 2",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:my web, 2" }))"},
      {-1340, R"(a"b\c]])", R"(j/dispatch workspace name:a"b\c]])",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:a\"b\\c]]" }))"},
      {-1341, "line\nbreak\r", "j/dispatch workspace name:line\nbreak\r",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:line\010break\013" }))"},
      {-1342, "B\xc3\xbcro", "j/dispatch workspace name:B\xc3\xbcro",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:B\195\188ro" }))"},
      // A NUL would cut the classic request short at the compositor.
      {-1343, "x\0y"s, std::nullopt, R"(j/dispatch hl.dsp.focus({ workspace = "name:x\000y" }))"},
      // Escapes keep three digits, so a digit after them stays a digit.
      {-1344, "\x01" "2\x7f", "j/dispatch workspace name:\x01" "2\x7f",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:\0012\127" }))"},
      {-98, "special:scratch", "j/dispatch togglespecialworkspace scratch",
       R"(j/dispatch hl.dsp.workspace.toggle_special("scratch"))"},
      {-97, "special:a b\"]]\n", "j/dispatch togglespecialworkspace a b\"]]\n",
       R"(j/dispatch hl.dsp.workspace.toggle_special("a b\"]]\010"))"},
      // The id decides: any client may rename an ordinary workspace
      // "special:...", and Hyprland refuses to toggle it.
      {3, "special:foo", "j/dispatch workspace 3", "j/dispatch hl.dsp.focus({ workspace = 3 })"},
      {-1345, "special:foo", "j/dispatch workspace name:special:foo",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:special:foo" }))"},
      {-99, "special:x", "j/dispatch togglespecialworkspace x", R"(j/dispatch hl.dsp.workspace.toggle_special("x"))"},
      {-2, "special:x", "j/dispatch togglespecialworkspace x", R"(j/dispatch hl.dsp.workspace.toggle_special("x"))"},
      {-100, "special:x", "j/dispatch workspace name:special:x",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:special:x" }))"},
      {-1, "special:x", "j/dispatch workspace name:special:x",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:special:x" }))"},
  };
  for (const auto& c : cases) {
    // The classic form is nullopt only for the name holding a NUL; every row has a Lua form to
    // compare.
    EXPECT_EQ(bar::workspace_request(DispatchForm::Classic, target(c.id, c.name)), c.classic) << c.id;
    EXPECT_EQ(bar::workspace_request(DispatchForm::Lua, target(c.id, c.name)), c.lua) << c.id;
  }
}

// Hyprland 0.57 lists named and special workspaces without an id and says
// which they are.
TEST(WorkspaceDispatch, TheStatedTypeDecidesWhatIsSpecial) {
  struct Case {
    std::optional<std::int32_t> id;
    bar::WorkspaceType type;
    std::string name;
    std::string classic;
    std::string lua;
  };
  // With a stated type the id no longer decides. An id-less Normal workspace named special:foo is
  // focused by name, and only the Special type toggles.
  const std::vector<Case> cases{
      {std::nullopt, bar::WorkspaceType::Normal, "web", "j/dispatch workspace name:web",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:web" }))"},
      {std::nullopt, bar::WorkspaceType::Special, "special:magic", "j/dispatch togglespecialworkspace magic",
       R"(j/dispatch hl.dsp.workspace.toggle_special("magic"))"},
      {std::nullopt, bar::WorkspaceType::Normal, "special:foo", "j/dispatch workspace name:special:foo",
       R"(j/dispatch hl.dsp.focus({ workspace = "name:special:foo" }))"},
      {3, bar::WorkspaceType::Normal, "3", "j/dispatch workspace 3", "j/dispatch hl.dsp.focus({ workspace = 3 })"},
  };
  for (const auto& c : cases) {
    bar::WorkspaceInfo ws;
    ws.id = c.id;
    ws.type = c.type;
    ws.name = c.name;
    ws.address = c.name;
    EXPECT_EQ(bar::workspace_request(DispatchForm::Classic, bar::workspace_target(ws)), c.classic) << c.name;
    EXPECT_EQ(bar::workspace_request(DispatchForm::Lua, bar::workspace_target(ws)), c.lua) << c.name;
  }
}

TEST(WorkspaceDispatch, ClassicRequestsThatLuaCouldRunAreKnown) {
  struct Case {
    std::int32_t id;
    std::string name;
    bool inert;
  };
  // True means that a Lua configuration evaluating the classic text inside hl.dispatch(...) could
  // only fail to parse it. A bare word after togglespecialworkspace, even 9lives or order, counts
  // as inert. Anything else counts as possibly runnable: a comma, or/and, a leading space, a
  // newline, a comment, brackets, quotes, or an empty name.
  const std::vector<Case> cases{
      {-1337, "web", true}, {-1338, "-1", true}, {-1339, ",os.execute('x')", true},  // "workspace name:..."
      {3, "special:,x", true}, {-1340, "special:,x", true},  // not special: "workspace 3", "workspace name:..."
      {-98, "special:scratch", true}, {-98, "special:9lives", true}, {-98, "special:order", true},
      {-98, "special:_x", true}, {-98, "special:,os.execute('x')", false}, {-98, "special:or os.execute('x')", false},
      {-98, "special:and x", false}, {-98, "special: x", false}, {-98, "special:\nx", false},
      {-98, "special:--\nx", false}, {-98, "special:(x)", false}, {-98, "special:\"x\"", false},
      {-98, "special:", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bar::classic_request_inert_as_lua(target(c.id, c.name)), c.inert) << c.name;
}

TEST(WorkspaceDispatch, AnswersAreReadAsOkRefusedFormOrFailure) {
  const std::string note =
      "\n\n \u2192 Note: dispatch in lua is a shorthand for hl.dispatch(...), your syntax might need to be updated.";
  struct Case {
    DispatchForm sent;
    std::string reply;
    DispatchAnswer answer;
  };
  // Only an exact "ok" succeeds, so a trailing newline already fails. A form is judged wrong only
  // from a reply that matches the form sent: "Invalid dispatcher" after a Lua request, or, after a
  // classic request, a Lua parse error quoting return hl.dispatch( around the classic text, even
  // with the compositor's note appended. Any other Lua error, or an unsupported provider, is a
  // plain failure.
  const std::vector<Case> cases{
      {DispatchForm::Lua, "ok", DispatchAnswer::Ok},
      {DispatchForm::Classic, "ok", DispatchAnswer::Ok},
      {DispatchForm::Lua, "ok\n", DispatchAnswer::Failed},
      {DispatchForm::Lua, "Invalid dispatcher", DispatchAnswer::WrongForm},
      {DispatchForm::Classic, "Invalid dispatcher", DispatchAnswer::Failed},
      {DispatchForm::Classic, "error: [string \"return hl.dispatch(workspace 5)\"]:1: ')' expected near '5'" + note,
       DispatchAnswer::WrongForm},
      {DispatchForm::Classic, "error: [string \"return hl.dispatch(togglespecialworkspace f(x...\"]:1: ')' expected",
       DispatchAnswer::WrongForm},
      {DispatchForm::Lua, "error: [string \"return hl.dispatch(hl.dsp.focus({ workspace = 5 }))\"]:1: boom",
       DispatchAnswer::Failed},
      {DispatchForm::Lua, "current config provider doesn't support dispatch", DispatchAnswer::Failed},
      {DispatchForm::Classic, "current config provider doesn't support dispatch", DispatchAnswer::Failed},
      {DispatchForm::Classic, "", DispatchAnswer::Failed},
  };
  for (const auto& c : cases) EXPECT_EQ(bar::read_dispatch_answer(c.sent, c.reply), c.answer) << c.reply;
}

// The dispatcher against the fake compositor, whose Lua configuration runs a
// real Lua interpreter: each click must carry the workspace out as the
// classic dispatcher would, and nothing else.
class WorkspaceDispatcherTest : public ::testing::Test {
 protected:
  WorkspaceDispatcherTest() { hypr_.apply_env(); }

  // Requests that one click sent.
  std::size_t click(bar::WorkspaceDispatcher& dispatcher, std::int32_t id, const std::string& name) {
    // Counts the requests the fake received during one switch_to, including any retry in the other
    // form.
    const auto before = hypr_.requests().size();
    dispatcher.switch_to(target(id, name), send);
    return hypr_.requests().size() - before;
  }

  static std::optional<std::string> send(const std::string& request) {
    return platform::hypr::request_blocking(request);
  }

  // Declared before hypr_, so both variables are cleared before the fake exists and apply_env in
  // the constructor body sets them last. Destruction runs in reverse, so the variables are
  // restored only after the fake is gone.
  ScopedEnv xdg_{"XDG_RUNTIME_DIR", std::nullopt};
  ScopedEnv sig_{"HYPRLAND_INSTANCE_SIGNATURE", std::nullopt};
  FakeHypr hypr_;
};

TEST_F(WorkspaceDispatcherTest, EveryNameReachesTheCompositorIntactInBothConfigurations) {
  struct Case {
    std::int32_t id;
    std::string name;
    std::string action;  // what the compositor carries out
  };
  const std::vector<Case> cases{
      {5, "five", "workspace 5"},
      {-1337, "web", "workspace name:web"},
      {-1338, "-98", "workspace name:-98"},
      {-1339, "my web, 2", "workspace name:my web, 2"},
      {-1340, R"(a"b\c]])", R"(workspace name:a"b\c]])"},
      {-1341, "line\nbreak", "workspace name:line\nbreak"},
      {-1342, "B\xc3\xbcro", "workspace name:B\xc3\xbcro"},
      {-1343, R"(") os.execute("touch /tmp/quorlane-pwned") --)",
       R"(workspace name:") os.execute("touch /tmp/quorlane-pwned") --)"},
      {-1344, "]]..os.execute('x')..[[", "workspace name:]]..os.execute('x')..[["},
      {-98, "special:scratch", "togglespecialworkspace scratch"},
      {-97, "special:,os.execute('x')", "togglespecialworkspace ,os.execute('x')"},
      {-96, "special:or os.execute('x')", "togglespecialworkspace or os.execute('x')"},
      {-95, "special:\"]] x", "togglespecialworkspace \"]] x"},
  };
  // Each configuration gets a fresh dispatcher, so each run starts without a learnt form. Several
  // names would run code if spliced unquoted into Lua, yet each must yield exactly the classic
  // action text.
  for (const auto config : {HyprConfig::Lua, HyprConfig::Classic}) {
    hypr_.set_config(config);
    bar::WorkspaceDispatcher dispatcher;
    for (const auto& c : cases) {
      const auto before = hypr_.actions().size();
      dispatcher.switch_to(target(c.id, c.name), send);
      const auto actions = hypr_.actions();
      // ASSERT stops at the first click that carried out no action or more than one, and prints
      // every request sent so far.
      ASSERT_EQ(actions.size(), before + 1) << c.name << ::testing::PrintToString(hypr_.requests());
      EXPECT_EQ(actions.back(), c.action) << (config == HyprConfig::Lua ? "lua: " : "classic: ") << c.name;
    }
  }
}

// Under the Lua configuration one Lua request carries the name, NUL included, through to the
// action.
TEST_F(WorkspaceDispatcherTest, ANameWithANulOnlyGoesAsLua) {
  bar::WorkspaceDispatcher dispatcher;
  EXPECT_EQ(click(dispatcher, -1, "x\0y"s), 1u);
  EXPECT_EQ(hypr_.actions(), std::vector<std::string>{"workspace name:x"s + '\0' + "y"});

  hypr_.set_config(HyprConfig::Classic);
  EXPECT_EQ(click(dispatcher, -1, "x\0y"s), 1u);  // refused, and no classic form to send
  EXPECT_EQ(hypr_.actions().size(), 1u);
}

TEST_F(WorkspaceDispatcherTest, ClicksSendOneRequestOnceTheFormIsKnown) {
  struct Step {
    std::optional<HyprConfig> switch_to;  // the user changes configuration first
    std::int32_t id;
    std::string name;
    std::size_t requests;
  };
  // The dispatcher starts in the Lua form, so the first click costs one request. After a switch to
  // Classic, the Lua request is refused and the classic retry succeeds, and Classic is learnt. A
  // name that is not inert as Lua is still tried in Lua first, so it costs two. Switching back to
  // Lua costs a refused classic request plus a Lua retry, after which such a name costs one.
  const std::vector<Step> steps{
      {HyprConfig::Lua, 1, "one", 1},
      {std::nullopt, 2, "two", 1},
      {HyprConfig::Classic, 1, "one", 2},  // the Lua form refused, then the classic one
      {std::nullopt, 2, "two", 1},
      {std::nullopt, -98, "special:scratch", 1},
      {std::nullopt, -1337, "web", 1},
      // Classic learnt, but this name could run as Lua: asked in Lua first.
      {std::nullopt, -97, "special:,x", 2},
      {HyprConfig::Lua, 1, "one", 2},  // the classic form refused, then the Lua one
      {std::nullopt, 2, "two", 1},
      {std::nullopt, -97, "special:,x", 1},
  };
  bar::WorkspaceDispatcher dispatcher;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].switch_to) hypr_.set_config(*steps[i].switch_to);
    EXPECT_EQ(click(dispatcher, steps[i].id, steps[i].name), steps[i].requests) << "step " << i;
  }
  // Every click was carried out once, and the tripwire never fired.
  EXPECT_EQ(hypr_.actions().size(), steps.size());
  // rfind with position 0 only matches at the start, so this checks that no action begins with
  // os.execute.
  for (const auto& action : hypr_.actions()) EXPECT_EQ(action.rfind("os.execute", 0), std::string::npos) << action;
}

TEST_F(WorkspaceDispatcherTest, OtherFailuresKeepTheLearntForm) {
  hypr_.set_config(HyprConfig::Classic);
  bar::WorkspaceDispatcher dispatcher;
  // The Lua request is refused and the classic retry succeeds: two requests, and Classic becomes
  // the learnt form.
  EXPECT_EQ(click(dispatcher, 1, "one"), 2u);
  EXPECT_EQ(dispatcher.learnt(), DispatchForm::Classic);

  // A reply that is neither ok nor a wrong-form answer is a plain failure: one request, no retry
  // in Lua, and the learnt form stays.
  hypr_.set_reply("j/dispatch workspace 2", "Previous workspace doesn't exist");
  EXPECT_EQ(click(dispatcher, 2, "two"), 1u);
  hypr_.set_hang(true);  // times out after the request limit
  EXPECT_EQ(click(dispatcher, 3, "three"), 1u);
  hypr_.set_hang(false);
  EXPECT_EQ(dispatcher.learnt(), DispatchForm::Classic);
  EXPECT_EQ(click(dispatcher, 4, "four"), 1u);
  EXPECT_EQ(hypr_.requests().back(), "j/dispatch workspace 4");

  // With the signature pointing at an instance the fake does not serve, no request reaches the
  // fake and the learnt form is untouched. The variable is restored when gone leaves scope.
  ScopedEnv gone("HYPRLAND_INSTANCE_SIGNATURE", std::string("gone"));
  EXPECT_EQ(click(dispatcher, 5, "five"), 0u);
  EXPECT_EQ(dispatcher.learnt(), DispatchForm::Classic);
}

}  // namespace
