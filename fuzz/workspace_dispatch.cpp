// A workspace name, as any IPC client may set it, into the click's request,
// and the compositor's answer to it. The Lua form must hold the name as one
// string literal that reads back as the name, the classic form must carry it
// unchanged, and no answer is read as anything but one of the three.
#include <cstdint>
#include <optional>
#include <string>

#include "bar/workspace_dispatch.hpp"
#include "check.hpp"

namespace {

// What Lua reads from a double-quoted literal that uses only the escapes \"
// \\ and \ddd (decimal); nothing when the literal holds anything else.
std::optional<std::string> read_lua_literal(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 2 >= literal.size()) return std::nullopt;
    const char e = literal[++i];
    if (e == '"' || e == '\\') {
      out += e;
    } else if (e >= '0' && e <= '9' && i + 3 < literal.size()) {
      int value = 0;
      for (int k = 0; k < 3; ++k, ++i) {
        if (literal[i] < '0' || literal[i] > '9') return std::nullopt;
        value = value * 10 + (literal[i] - '0');
      }
      --i;
      if (value > 255) return std::nullopt;
      out += static_cast<char>(value);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  // The first four bytes pick the id, the fifth the type (its low two bits:
  // none stated, "normal", "special") and whether the id is left out (bit 2);
  // the rest is the name.
  std::int32_t id = 0;
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) id = static_cast<std::int32_t>((id << 8) | static_cast<std::uint8_t>(text[i]));
  const unsigned flags = text.size() > 4 ? static_cast<std::uint8_t>(text[4]) : 0u;
  const std::string_view name = text.size() > 5 ? text.substr(5) : std::string_view{};
  bar::WorkspaceInfo ws;
  if (!(flags & 4u)) ws.id = id;
  ws.type = (flags & 3u) == 1u ? bar::WorkspaceType::Normal
          : (flags & 3u) == 2u ? bar::WorkspaceType::Special
                               : bar::WorkspaceType::Unstated;
  ws.name = name;
  const bool has_id = ws.id.has_value();
  const bool special = ws.type == bar::WorkspaceType::Special ||
                       (ws.type == bar::WorkspaceType::Unstated && has_id && id >= -99 && id <= -2);
  const bool numbered = !special && has_id && id > 0;
  const std::string_view toggled = name.substr(0, 8) == "special:" ? name.substr(8) : name;
  const bar::WorkspaceTarget target = bar::workspace_target(ws);

  const std::string literal = bar::lua_string_literal(name);
  FUZZ_CHECK(read_lua_literal(literal) == std::string(name));

  const auto lua = bar::workspace_request(bar::DispatchForm::Lua, target);
  FUZZ_CHECK(lua.has_value());
  std::string expected;
  if (special) {
    expected = "j/dispatch hl.dsp.workspace.toggle_special(" + bar::lua_string_literal(toggled) + ")";
  } else if (numbered) {
    expected = "j/dispatch hl.dsp.focus({ workspace = " + std::to_string(id) + " })";
  } else {
    expected = "j/dispatch hl.dsp.focus({ workspace = " + bar::lua_string_literal("name:" + std::string(name)) + " })";
  }
  FUZZ_CHECK(*lua == expected);

  const auto classic = bar::workspace_request(bar::DispatchForm::Classic, target);
  FUZZ_CHECK(classic.has_value() == (numbered || name.find('\0') == std::string_view::npos));
  if (classic) {
    const std::string tail = special ? "togglespecialworkspace " + std::string(toggled)
                             : numbered ? "workspace " + std::to_string(id)
                                      : "workspace name:" + std::string(name);
    FUZZ_CHECK(*classic == "j/dispatch " + tail);
  }
  if (!special) FUZZ_CHECK(bar::classic_request_inert_as_lua(target));

  for (const auto form : {bar::DispatchForm::Lua, bar::DispatchForm::Classic}) {
    const auto answer = bar::read_dispatch_answer(form, text);
    FUZZ_CHECK((answer == bar::DispatchAnswer::Ok) == (text == "ok"));
  }
  return 0;
}
