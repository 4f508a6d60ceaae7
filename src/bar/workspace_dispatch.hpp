#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bar/messages.hpp"

/// The request a workspace button's click sends, in the form the running
/// compositor takes, and what its answer says.
///
/// Hyprland takes a dispatch in one of two forms, chosen by the user's
/// configuration rather than by its version: with a hyprlang config the text
/// after "dispatch " is a dispatcher name and its argument; with a Lua config
/// (the default since 0.55) Hyprland evaluates it as the Lua chunk
/// `return hl.dispatch(TEXT)`, so each form is a harmless error to the other.
namespace bar {

enum class DispatchForm { Classic, Lua };

enum class DispatchAnswer {
  Ok,         // exactly "ok"
  WrongForm,  // the compositor takes the other form
  Failed,     // anything else: dropped like a failure to connect
};

/// `text` as a double-quoted Lua string literal that evaluates to exactly
/// `text`: printable ASCII stays as it is except `"` and `\`, which get a
/// backslash; every other byte (line breaks, NUL, non-ASCII) becomes a
/// three-digit decimal escape, so no byte of `text` can end the literal or
/// reach the code around it.
std::string lua_string_literal(std::string_view text);

/// How a click asks for its workspace.
struct WorkspaceTarget {
  enum class Kind { Numbered, Named, Special };
  Kind kind = Kind::Named;
  std::int32_t id = 0;  // Numbered: the id, above 0
  std::string name;     // Named: the name; Special: the name it is toggled by
};

/// How to ask for `ws`:
///   special (its type is "special", or, from a Hyprland that states no
///     type, its id is from -99 to -2): toggled by its name without the
///     "special:" in front;
///   otherwise with an id above 0: by that id (a bare number with a sign
///     would be relative to the active workspace);
///   otherwise (named workspaces): by its name, whatever the name holds
///     ("special:foo" included: any client may rename a workspace so).
WorkspaceTarget workspace_target(const WorkspaceInfo& ws);

/// The request bytes that switch to `target`. Nothing when `form` cannot
/// carry its name as it is: in the classic form a NUL byte would cut the
/// request short at the compositor and name another workspace.
std::optional<std::string> workspace_request(DispatchForm form, const WorkspaceTarget& target);

/// Whether a classic request for `target` is certain to be a Lua syntax
/// error should the compositor now evaluate it as Lua, so that nothing in it
/// runs. True for the id and name forms (two words in a row); for a special
/// workspace only when its name begins with a Lua name other than "and" and
/// "or", or with a digit.
bool classic_request_inert_as_lua(const WorkspaceTarget& target);

/// Reads the compositor's answer to a request sent in form `sent`.
/// WrongForm: "Invalid dispatcher" to the Lua form (a hyprlang config sees
/// an unknown dispatcher named "hl.dsp..."), or a Lua error about the chunk
/// "return hl.dispatch(..." to the classic form.
DispatchAnswer read_dispatch_answer(DispatchForm sent, std::string_view reply);

/// Switches workspaces in the form the compositor takes, learnt from its
/// answers. The first guess is the Lua form; an answer that refuses a form
/// makes the same click send the other form at once and keeps it for later
/// clicks, so a click sends one request, or two when the configuration is
/// not the one last seen. A special workspace whose classic request could be
/// read as Lua code is always asked for in the Lua form first.
/// Single-threaded.
class WorkspaceDispatcher {
 public:
  /// Sends one request and returns the reply, or nothing on any failure.
  using Transport = std::function<std::optional<std::string>(const std::string& request)>;

  /// One click's requests, through `send`. Failures are dropped: the bar
  /// changes only on the compositor's events.
  void switch_to(const WorkspaceTarget& target, const Transport& send);

  DispatchForm learnt() const { return learnt_; }

 private:
  DispatchForm learnt_ = DispatchForm::Lua;
};

}  // namespace bar
