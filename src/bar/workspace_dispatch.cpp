#include "bar/workspace_dispatch.hpp"

#include <cstdio>

namespace bar {

namespace {

constexpr std::string_view kSpecialPrefix = "special:";
constexpr std::string_view kRequestPrefix = "j/dispatch ";

bool is_lua_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_lua_name_char(char c) { return is_lua_name_start(c) || (c >= '0' && c <= '9'); }

// Hyprland gives special workspaces the ids from -99 to -2 and tells them by
// that alone: any client may rename an ordinary workspace "special:...".
constexpr std::int32_t kFirstSpecialId = -99;
constexpr std::int32_t kLastSpecialId = -2;

bool is_special(const WorkspaceInfo& ws) {
  if (ws.type != WorkspaceType::Unstated) return ws.type == WorkspaceType::Special;
  return ws.id && *ws.id >= kFirstSpecialId && *ws.id <= kLastSpecialId;
}

}  // namespace

std::string lua_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      // Always three digits: a shorter escape would take a following digit
      // of the name into the byte's value.
      char escape[5];
      std::snprintf(escape, sizeof(escape), "\\%03u", static_cast<unsigned>(byte));
      out += escape;
    }
  }
  out += '"';
  return out;
}

WorkspaceTarget workspace_target(const WorkspaceInfo& ws) {
  using Kind = WorkspaceTarget::Kind;
  if (is_special(ws)) {
    std::string_view name = ws.name;
    if (name.substr(0, kSpecialPrefix.size()) == kSpecialPrefix) name.remove_prefix(kSpecialPrefix.size());
    return {Kind::Special, 0, std::string(name)};
  }
  // A bare number with a sign would be relative to the active workspace,
  // so only ids above 0 go as numbers.
  if (ws.id && *ws.id > 0) return {Kind::Numbered, *ws.id, {}};
  return {Kind::Named, 0, ws.name};
}

std::optional<std::string> workspace_request(DispatchForm form, const WorkspaceTarget& target) {
  using Kind = WorkspaceTarget::Kind;
  std::string request(kRequestPrefix);
  if (form == DispatchForm::Lua) {
    switch (target.kind) {
      case Kind::Special:
        request += "hl.dsp.workspace.toggle_special(" + lua_string_literal(target.name) + ")";
        break;
      case Kind::Numbered:
        request += "hl.dsp.focus({ workspace = " + std::to_string(target.id) + " })";
        break;
      case Kind::Named:
        request += "hl.dsp.focus({ workspace = " + lua_string_literal("name:" + target.name) + " })";
        break;
    }
    return request;
  }

  // The classic dispatchers take the rest of the request as one argument
  // (commas, spaces and line breaks included), and "name:" and "special:"
  // take what follows them literally, so only a NUL is beyond them.
  if (target.name.find('\0') != std::string::npos) return std::nullopt;
  switch (target.kind) {
    case Kind::Special:
      request += "togglespecialworkspace " + target.name;
      break;
    case Kind::Numbered:
      request += "workspace " + std::to_string(target.id);
      break;
    case Kind::Named:
      request += "workspace name:" + target.name;
      break;
  }
  return request;
}

bool classic_request_inert_as_lua(const WorkspaceTarget& target) {
  // "workspace 5" and "workspace name:..." put a second word right after
  // the first, which no Lua expression allows, whatever follows.
  if (target.kind != WorkspaceTarget::Kind::Special) return true;
  // "togglespecialworkspace NAME": NAME must begin with a token that cannot
  // continue the expression: a number, or a name that is not an operator.
  const std::string_view rest = target.name;
  if (rest.empty()) return false;
  if (rest[0] >= '0' && rest[0] <= '9') return true;
  if (!is_lua_name_start(rest[0])) return false;
  std::size_t end = 1;
  while (end < rest.size() && is_lua_name_char(rest[end])) ++end;
  const std::string_view word = rest.substr(0, end);
  return word != "and" && word != "or";
}

DispatchAnswer read_dispatch_answer(DispatchForm sent, std::string_view reply) {
  if (reply == "ok") return DispatchAnswer::Ok;
  if (sent == DispatchForm::Lua) {
    return reply == "Invalid dispatcher" ? DispatchAnswer::WrongForm : DispatchAnswer::Failed;
  }
  constexpr std::string_view kLuaChunkError = "error: [string \"return hl.dispatch(";
  return reply.substr(0, kLuaChunkError.size()) == kLuaChunkError ? DispatchAnswer::WrongForm
                                                                   : DispatchAnswer::Failed;
}

namespace {

// One request in `form`; what its answer says (Failed when none was sent).
DispatchAnswer ask(const WorkspaceDispatcher::Transport& send, DispatchForm form, const WorkspaceTarget& target) {
  const auto request = workspace_request(form, target);
  if (!request) return DispatchAnswer::Failed;
  const auto reply = send(*request);
  if (!reply) return DispatchAnswer::Failed;
  return read_dispatch_answer(form, *reply);
}

}  // namespace

void WorkspaceDispatcher::switch_to(const WorkspaceTarget& target, const Transport& send) {
  const bool classic_first = learnt_ == DispatchForm::Classic && classic_request_inert_as_lua(target) &&
                             workspace_request(DispatchForm::Classic, target).has_value();
  const DispatchForm first = classic_first ? DispatchForm::Classic : DispatchForm::Lua;
  const DispatchAnswer answer = ask(send, first, target);
  if (answer == DispatchAnswer::Ok) learnt_ = first;
  if (answer != DispatchAnswer::WrongForm) return;

  // Refused as the wrong form: the compositor has just said which form it
  // takes, so the other one is safe to send now.
  const DispatchForm other = first == DispatchForm::Lua ? DispatchForm::Classic : DispatchForm::Lua;
  learnt_ = other;
  // Refused both ways: guess again from the start next time.
  if (ask(send, other, target) == DispatchAnswer::WrongForm) learnt_ = DispatchForm::Lua;
}

}  // namespace bar
