/*
 * Checks the strict JSON readers for the compositor's workspace replies: read_workspace_list for
 * the array and read_workspace for a single object. Also checks the event-line splitter and the
 * classifier that keeps three workspace events. The workspace builder writes a complete object so
 * each row changes one key, and ids reduces a read list to its ids, or to nullopt when the reply
 * is refused. The rows show that any doubt refuses the whole reply: a duplicate key, a wrong type,
 * an integer out of range, stray bytes around the value, or invalid UTF-8.
 */
#include "bar/workspace_reply.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// One workspace object as the compositor writes it, with `extra` spliced in
// before its closing brace and the named key left out.
std::string workspace(int id, const std::string& name, const std::string& extra = "",
                      const std::string& without = "") {
  // Rows show that id, name, monitor, windows and lastwindowtitle are required, while monitorID
  // may be absent; `without` drops one key so a row can check that.
  std::vector<std::pair<std::string, std::string>> keys{
      {"id", std::to_string(id)},
      {"name", "\"" + name + "\""},
      {"monitor", "\"HEADLESS-1\""},
      {"monitorID", "0"},
      {"windows", "2"},
      {"hasfullscreen", "false"},
      {"lastwindow", "\"0x55d0c0f4e1a0\""},
      {"lastwindowtitle", "\"kitty\""},
      {"ispersistent", "false"},
  };
  std::string out = "{";
  for (const auto& [key, value] : keys) {
    if (key == without) continue;
    // out holds just "{" until the first key is written, so the size test puts commas only between
    // entries.
    if (out.size() > 1) out += ",";
    out += "\"" + key + "\": " + value;
  }
  // extra goes after every standard key, so a key repeated in it comes second in the object.
  if (!extra.empty()) out += (out.size() > 1 ? "," : "") + extra;
  return out + "}";
}

std::optional<std::vector<int>> ids(std::string_view reply) {
  auto list = bar::read_workspace_list(reply);
  if (!list) return std::nullopt;
  std::vector<int> out;
  // An object without an id counts as 0 here, so rows using this helper cannot tell a missing id
  // from id 0.
  for (const auto& ws : *list) out.push_back(ws.id.value_or(0));
  return out;
}

// The reply is pretty-printed with a trailing newline, and the elements must come back in the
// order given, not sorted by id.
TEST(WorkspaceReply, ARealisticListIsReadInTheCompositorsOrder) {
  const std::string reply = R"([{
    "id": 3, "name": "3", "monitor": "DP-1", "monitorID": 1, "windows": 65535,
    "hasfullscreen": true, "lastwindow": "0x5600", "lastwindowtitle": "vim — notes.txt",
    "ispersistent": false, "tags": ["a", {"x": [1, 2.5, null]}], "lastwindowaddress": {"nested": {"id": "x"}}
  }, {
    "id": -98, "name": "special:scratch", "monitor": "DP-1", "monitorID": null, "windows": 0,
    "hasfullscreen": false, "lastwindow": "0x0", "lastwindowtitle": ""
  }, {
    "id": 1, "name": "web", "monitor": "HDMI-A-1", "windows": 1,
    "hasfullscreen": false, "lastwindow": "0x1", "lastwindowtitle": "firefox"
  }]
)";
  // Unknown keys are skipped whatever they nest. monitorID is empty both for null and for a
  // missing key, and windows accepts 65535.
  auto list = bar::read_workspace_list(reply);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  const auto& a = (*list)[0];
  EXPECT_EQ(a.id, 3);
  EXPECT_EQ(a.name, "3");
  EXPECT_EQ(a.monitor, "DP-1");
  // monitor_id holds an __int128, so it is compared with == inside EXPECT_TRUE.
  EXPECT_TRUE(a.monitor_id == __int128{1});
  EXPECT_EQ(a.windows, 65535);
  EXPECT_TRUE(a.hasfullscreen);
  EXPECT_EQ(a.lastwindow, "0x5600");
  EXPECT_EQ(a.lastwindowtitle, "vim — notes.txt");
  EXPECT_EQ((*list)[1].id, -98);
  EXPECT_EQ((*list)[1].name, "special:scratch");
  EXPECT_FALSE((*list)[1].monitor_id.has_value());  // null
  EXPECT_FALSE((*list)[2].monitor_id.has_value());  // missing
  EXPECT_EQ((*list)[2].name, "web");
}

TEST(WorkspaceReply, ListCases) {
  const std::string ok = workspace(1, "one");
  struct Case {
    const char* what;
    std::string reply;
    std::optional<std::vector<int>> expected;
  };
  // These rows establish the rules. Any duplicate key refuses the object, even one the reader
  // ignores. id must be a plain integer literal within int32, with no fraction, exponent or
  // quotes. windows must fit 0 to 65535. Only space, tab, CR and LF may surround the value, so a
  // vertical tab, NUL, byte-order mark or comment refuses it. Rows built with insert(1, ...) put
  // the replacement key straight after the opening brace, once `without` has dropped the standard
  // one.
  const std::vector<Case> cases{
      {"empty list", "[]", std::vector<int>{}},
      {"whitespace around", " \t\r\n[" + ok + "]\n\n ", std::vector<int>{1}},
      {"extra keys of every form", "[" + workspace(2, "b", R"("x": {"y": [{}, []]}, "z": -1.5e3, "w": null)") + "]",
       std::vector<int>{2}},
      {"duplicate ignored key", "[" + workspace(2, "b", R"("ispersistent": true)") + "]", std::nullopt},
      {"duplicate key", "[" + workspace(1, "a", R"("id": 1)") + "]", std::nullopt},
      {"duplicate monitorID", "[" + workspace(1, "a", R"("monitorID": null)") + "]", std::nullopt},
      {"missing name", "[" + ok + "," + workspace(2, "b", "", "name") + "]", std::nullopt},
      {"missing windows", "[" + workspace(2, "b", "", "windows") + "]", std::nullopt},
      {"missing id", "[" + workspace(2, "b", "", "id") + "]", std::nullopt},
      {"missing lastwindowtitle", "[" + workspace(2, "b", "", "lastwindowtitle") + "]", std::nullopt},
      {"id at int32 max", "[" + workspace(std::numeric_limits<int>::max(), "m") + "]",
       std::vector<int>{std::numeric_limits<int>::max()}},
      {"id at int32 min", "[" + workspace(std::numeric_limits<int>::min(), "m") + "]",
       std::vector<int>{std::numeric_limits<int>::min()}},
      {"id above int32", R"([{"id": 2147483648, "name": "x", "monitor": "m", "windows": 0, "hasfullscreen": false,
        "lastwindow": "", "lastwindowtitle": ""}])", std::nullopt},
      {"id below int32", R"([{"id": -2147483649, "name": "x", "monitor": "m", "windows": 0, "hasfullscreen": false,
        "lastwindow": "", "lastwindowtitle": ""}])", std::nullopt},
      {"id as float", R"([{"id": 1.0, "name": "x", "monitor": "m", "windows": 0, "hasfullscreen": false,
        "lastwindow": "", "lastwindowtitle": ""}])", std::nullopt},
      {"id as exponent", R"([{"id": 1e0, "name": "x", "monitor": "m", "windows": 0, "hasfullscreen": false,
        "lastwindow": "", "lastwindowtitle": ""}])", std::nullopt},
      {"id as string", R"([{"id": "1", "name": "x", "monitor": "m", "windows": 0, "hasfullscreen": false,
        "lastwindow": "", "lastwindowtitle": ""}])", std::nullopt},
      {"windows negative", "[" + workspace(1, "a", "", "windows").insert(1, R"("windows": -1,)") + "]", std::nullopt},
      {"windows above 16 bits", "[" + workspace(1, "a", "", "windows").insert(1, R"("windows": 65536,)") + "]",
       std::nullopt},
      {"name as number", "[" + workspace(1, "a", "", "name").insert(1, R"("name": 1,)") + "]", std::nullopt},
      {"name null", "[" + workspace(1, "a", "", "name").insert(1, R"("name": null,)") + "]", std::nullopt},
      {"hasfullscreen as 0", "[" + workspace(1, "a", "", "hasfullscreen").insert(1, R"("hasfullscreen": 0,)") + "]",
       std::nullopt},
      {"monitorID as string", "[" + workspace(1, "a", "", "monitorID").insert(1, R"("monitorID": "0",)") + "]",
       std::nullopt},
      {"monitorID as float", "[" + workspace(1, "a", "", "monitorID").insert(1, R"("monitorID": 0.5,)") + "]",
       std::nullopt},
      {"trailing garbage", "[" + ok + "]x", std::nullopt},
      {"two values", "[" + ok + "] []", std::nullopt},
      {"trailing NUL", std::string("[]") + '\0', std::nullopt},
      {"non-JSON whitespace after", "[]\v", std::nullopt},
      {"invalid UTF-8 in a string", "[" + workspace(1, "\xff") + "]", std::nullopt},
      {"invalid UTF-8 after the value", "[]\xc3", std::nullopt},
      {"overlong UTF-8", "[" + workspace(1, "\xc0\xaf") + "]", std::nullopt},
      {"lone surrogate escape", "[" + workspace(1, "\\ud800") + "]", std::nullopt},
      {"truncated", "[" + ok, std::nullopt},
      {"an object, not a list", ok, std::nullopt},
      {"element not an object", "[" + ok + ",1]", std::nullopt},
      {"nested list", "[[" + ok + "]]", std::nullopt},
      {"empty reply", "", std::nullopt},
      {"unknown request", "unknown request", std::nullopt},
      {"comment", "[] // x", std::nullopt},
      {"byte-order mark before", "\xEF\xBB\xBF[]", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(c.reply), c.expected) << c.what << ": " << c.reply;
  }
}

// Hyprland 0.57 leaves "id" out of named and special workspaces and adds
// "address" and "type"; every other check stays.
TEST(WorkspaceReply, ObjectsWithoutAnIdNeedAnAddressAndAType) {
  using T = bar::WorkspaceType;
  struct Case {
    const char* what;
    std::string object;
    bool read;
    std::optional<int> id = std::nullopt;
    std::optional<std::string> address = std::nullopt;
    T type = T::Unstated;
  };
  // workspace() is still given id 0, but `without` drops the id key, so the object has none.
  const auto without_id = [](const std::string& name, const std::string& extra) {
    return workspace(0, name, extra, "id");
  };
  std::string no_windows = without_id("web", R"("address": "web", "type": "normal")");
  // 13 is the length of "windows": 2, in the builder's output, so this cuts the windows key and
  // its comma.
  no_windows.erase(no_windows.find(R"("windows": 2,)"), 13);
  // Without an id, both address and type are required. type must be exactly normal or special, so
  // Normal is refused. An empty address is still accepted, and a repeated key refuses the object
  // as in the list rows.
  const std::vector<Case> cases{
      {"named", without_id("web", R"("address": "web", "type": "normal")"), true, std::nullopt, "web", T::Normal},
      {"special", without_id("special:magic", R"("address": "special:magic", "type": "special")"), true,
       std::nullopt, "special:magic", T::Special},
      {"numbered", workspace(3, "3", R"("address": "3", "type": "normal")"), true, 3, "3", T::Normal},
      {"empty address", without_id("x", R"("address": "", "type": "normal")"), true, std::nullopt, "", T::Normal},
      {"no address", without_id("web", R"("type": "normal")"), false},
      {"no type", without_id("web", R"("address": "web")"), false},
      {"neither", without_id("web", ""), false},
      {"address as number", without_id("web", R"("address": 1, "type": "normal")"), false},
      {"address null", without_id("web", R"("address": null, "type": "normal")"), false},
      {"type of another word", without_id("web", R"("address": "web", "type": "Normal")"), false},
      {"type as object", without_id("web", R"("address": "web", "type": {"x": 1})"), false},
      {"repeated address", without_id("web", R"("address": "web", "type": "normal", "address": "web")"), false},
      {"missing windows", no_windows, false},
      // With an id, the two keys are what they were before 0.57: ignored
      // unless they have the form above.
      {"id, type of another form", workspace(3, "3", R"("address": [1], "type": 5)"), true, 3},
      {"id, type of another word", workspace(-98, "special:x", R"("type": "magic")"), true, -98},
  };
  // Each object is read bare and inside a one-element list; both readers must agree on acceptance
  // and on every field.
  for (const auto& c : cases) {
    const auto list = bar::read_workspace_list("[" + c.object + "]");
    const auto one = bar::read_workspace(c.object);
    ASSERT_EQ(list.has_value(), c.read) << c.what << ": " << c.object;
    ASSERT_EQ(one.has_value(), c.read) << c.what;
    if (!c.read) continue;
    for (const auto& ws : {list->at(0), *one}) {
      EXPECT_EQ(ws.id, c.id) << c.what;
      EXPECT_EQ(ws.address, c.address) << c.what;
      EXPECT_EQ(ws.type, c.type) << c.what;
    }
  }
}

TEST(WorkspaceReply, MonitorIdReachesOneHundredAndTwentyEightBits) {
  using I = __int128;
  // Built through unsigned __int128 so that 1 << 127 does not overflow a signed type; max is 2^127
  // - 1 and min is -2^127.
  const I max = static_cast<I>((static_cast<unsigned __int128>(1) << 127) - 1);
  const I min = -max - 1;
  struct Case {
    const char* text;
    std::optional<I> expected;  // nullopt: the reply fails
  };
  // Every signed 128-bit integer is accepted, including values past the 64-bit types. One step
  // beyond either end, or any fraction or exponent, refuses the whole object.
  const std::vector<Case> cases{
      {"-1", I{-1}},
      {"9223372036854775807", I{std::numeric_limits<long long>::max()}},
      {"18446744073709551615", I{std::numeric_limits<unsigned long long>::max()}},
      {"18446744073709551616", static_cast<I>(std::numeric_limits<unsigned long long>::max()) + 1},
      {"-9223372036854775809", I{std::numeric_limits<long long>::min()} - 1},
      {"170141183460469231731687303715884105727", max},
      {"-170141183460469231731687303715884105728", min},
      {"170141183460469231731687303715884105728", std::nullopt},
      {"-170141183460469231731687303715884105729", std::nullopt},
      {"18446744073709551616.0", std::nullopt},
      {"1e30", std::nullopt},
  };
  for (const auto& c : cases) {
    // The builder drops monitorID, and this insert puts the literal under test first in the
    // object.
    const std::string reply = workspace(1, "a", "", "monitorID").insert(1, "\"monitorID\": " + std::string(c.text) + ",");
    auto ws = bar::read_workspace(reply);
    if (!c.expected) {
      EXPECT_FALSE(ws) << c.text;
      continue;
    }
    ASSERT_TRUE(ws) << c.text;
    ASSERT_TRUE(ws->monitor_id) << c.text;
    EXPECT_TRUE(*ws->monitor_id == *c.expected) << c.text;
  }
}

TEST(WorkspaceReply, TheActiveWorkspaceIsOneObject) {
  // A single object followed by a newline is read. Refused: the object wrapped in a list, two
  // objects back to back, a missing monitor, a repeated name, an empty object, null, or a leading
  // byte-order mark.
  auto ws = bar::read_workspace(workspace(-98, "special:magic") + "\n");
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->id, -98);
  EXPECT_EQ(ws->name, "special:magic");

  EXPECT_FALSE(bar::read_workspace("[" + workspace(1, "a") + "]"));
  EXPECT_FALSE(bar::read_workspace(workspace(1, "a") + workspace(2, "b")));
  EXPECT_FALSE(bar::read_workspace(workspace(1, "a", "", "monitor")));
  EXPECT_FALSE(bar::read_workspace(workspace(1, "a", R"("name": "b")")));
  EXPECT_FALSE(bar::read_workspace("{}"));
  EXPECT_FALSE(bar::read_workspace("null"));
  EXPECT_FALSE(bar::read_workspace("\xEF\xBB\xBF" + workspace(1, "a")));
}

TEST(WorkspaceEvents, LinesSplitIntoNameAndArguments) {
  struct Case {
    std::string line;
    std::string name;
    std::vector<std::string> args;
  };
  // The line splits at its first ">>": the text before it is the name, and the rest splits at
  // every comma. A trailing comma or an empty rest therefore yields an empty argument, while a
  // line without ">>" has no arguments at all.
  const std::vector<Case> cases{
      {"workspacev2>>3,3", "workspacev2", {"3", "3"}},
      {"activewindow>>kitty,~/src, x", "activewindow", {"kitty", "~/src", " x"}},
      {"focusedmon>>DP-1,", "focusedmon", {"DP-1", ""}},
      {"configreloaded>>", "configreloaded", {""}},
      {"no separator", "no separator", {}},
      {"", "", {}},
      {"a>>b>>c,d", "a", {"b>>c", "d"}},
  };
  for (const auto& c : cases) {
    auto event = bar::parse_event_line(c.line);
    EXPECT_EQ(event.name, c.name) << c.line;
    EXPECT_EQ(event.args, c.args) << c.line;
  }
}

TEST(WorkspaceEvents, TheThreeWorkspaceEventsAndNothingElse) {
  using K = bar::WorkspaceEventKind;
  struct Case {
    std::string line;
    std::optional<K> kind;  // nullopt: the line is dropped
    // WorkspaceKey is built from 0 and from strings in these rows, so it holds either a number or
    // a text address.
    bar::WorkspaceKey key = 0;
    std::string name = {};
  };
  // Only the exact names workspacev2, createworkspacev2 and destroyworkspacev2 pass. The first
  // argument is the key. Text that reads wholly as a decimal integer, optionally negative, becomes
  // an int32, and the line is dropped if that integer leaves the int32 range. Any other non-empty
  // text, such as +3, " 3" or 3.0, is kept as a text address, while an empty key drops the line.
  // The remaining arguments are joined back with commas into the name, so a name holding commas
  // survives, and a missing one is empty.
  const std::vector<Case> cases{
      {"workspacev2>>3,3", K::Activated, 3, "3"},
      {"createworkspacev2>>5,five", K::Created, 5, "five"},
      {"destroyworkspacev2>>-98,special:scratch", K::Destroyed, -98, "special:scratch"},
      {"workspacev2>>7,a,b,,c", K::Activated, 7, "a,b,,c"},
      {"createworkspacev2>>8,x>>y", K::Created, 8, "x>>y"},
      {"workspacev2>>4", K::Activated, 4, ""},
      {"workspacev2>>2147483647,max", K::Activated, 2147483647, "max"},
      {"workspacev2>>-2147483648,min", K::Activated, std::numeric_limits<std::int32_t>::min(), "min"},
      {"workspacev2>>2147483648,big", std::nullopt},
      {"workspacev2>>-2147483649,small", std::nullopt},
      // Not a number: the address of a named or special workspace (0.57).
      {"createworkspacev2>>web,web", K::Created, "web", "web"},
      {"workspacev2>>web,web", K::Activated, "web", "web"},
      {"destroyworkspacev2>>web,web", K::Destroyed, "web", "web"},
      {"createworkspacev2>>special:magic,special:magic", K::Created, "special:magic", "special:magic"},
      {"workspacev2>>+3,3", K::Activated, "+3", "3"},
      {"workspacev2>> 3,3", K::Activated, " 3", "3"},
      {"workspacev2>>3 ,3", K::Activated, "3 ", "3"},
      {"workspacev2>>3.0,3", K::Activated, "3.0", "3"},
      {"workspacev2>>-,x", K::Activated, "-", "x"},
      {"workspacev2>>99999999999x,x", K::Activated, "99999999999x", "x"},
      {"workspacev2>>,3", std::nullopt},
      {"workspacev2>>", std::nullopt},
      {"workspacev2", std::nullopt},
      {"workspacev2>>x,3", K::Activated, "x", "3"},
      {"workspace>>3", std::nullopt},
      {"renameworkspace>>3,three", std::nullopt},
      {"moveworkspacev2>>3,3,DP-1", std::nullopt},
      {"focusedmon>>DP-1,3", std::nullopt},
      {"Workspacev2>>3,3", std::nullopt},
      {"xworkspacev2>>3,3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto event = bar::workspace_event(bar::parse_event_line(c.line));
    if (!c.kind) {
      EXPECT_FALSE(event) << c.line;
      continue;
    }
    ASSERT_TRUE(event) << c.line;
    EXPECT_EQ(event->kind, *c.kind) << c.line;
    EXPECT_EQ(event->key, c.key) << c.line;
    EXPECT_EQ(event->name, c.name) << c.line;
  }
}

}  // namespace
