#include "bar/workspace_reply.hpp"

#include <glib.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <limits>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

namespace bar {

namespace {

using Json = nlohmann::json;

enum class Field : std::size_t {
  Id, Name, Monitor, MonitorId, Windows, HasFullscreen, LastWindow, LastWindowTitle, Address, Type, None
};

constexpr std::array<std::pair<std::string_view, Field>, 10> kFields{{
    {"id", Field::Id},
    {"name", Field::Name},
    {"monitor", Field::Monitor},
    {"monitorID", Field::MonitorId},
    {"windows", Field::Windows},
    {"hasfullscreen", Field::HasFullscreen},
    {"lastwindow", Field::LastWindow},
    {"lastwindowtitle", Field::LastWindowTitle},
    {"address", Field::Address},
    {"type", Field::Type},
}};

constexpr unsigned bit(Field f) { return 1u << static_cast<std::size_t>(f); }

// Up to Hyprland 0.56 every object has each of the first eight fields but
// "monitorID"; "address" and "type" are other keys, ignored whatever they hold.
constexpr unsigned kRequired = 0xFFu & ~bit(Field::MonitorId);
// From 0.57 on, named and special workspaces have no "id": a string "address"
// and a "type" of "normal" or "special" stand in for it.
constexpr unsigned kRequiredWithoutId = (kRequired & ~bit(Field::Id)) | bit(Field::Address) | bit(Field::Type);

// Keys whose values are read when they have the right form and else ignored
// like unknown keys: only an object without "id" needs them.
bool loose(Field f) { return f == Field::Address || f == Field::Type; }

Field field_of(std::string_view key) {
  for (const auto& [name, field] : kFields) {
    if (name == key) return field;
  }
  return Field::None;
}

// A JSON integer too large for 64 bits, which the JSON reader hands over as a
// float together with its text: read that text as a 128-bit integer. Nothing
// for a real fraction or exponent, or beyond 128 bits.
std::optional<__int128> int128_from_text(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  using U = unsigned __int128;
  const U max_positive = (U{1} << 127) - 1;
  const U limit = negative ? max_positive + 1 : max_positive;
  U value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) {
    // -2^127 has no positive counterpart; build it without overflowing.
    return value == max_positive + 1 ? std::numeric_limits<__int128>::min() : -static_cast<__int128>(value);
  }
  return static_cast<__int128>(value);
}

// Follows the reader's events and builds the workspaces; any event that does
// not fit the expected form returns false, which stops the reader at once.
class WorkspaceSax final : public nlohmann::json_sax<Json> {
 public:
  // `list`: a top-level array of workspace objects; else one object.
  explicit WorkspaceSax(bool list) : list_(list) {}

  std::vector<WorkspaceInfo>& workspaces() { return workspaces_; }
  bool complete() const { return complete_; }

  bool null() override {
    if (skipping()) return true;
    if (!in_value()) return false;
    // null is accepted for "monitorID" alone, and leaves it absent.
    return take(field_ == Field::MonitorId ? Field::MonitorId : Field::None);
  }

  bool boolean(bool val) override {
    if (skipping()) return true;
    if (!in_value()) return false;
    if (field_ != Field::HasFullscreen) return take(Field::None);
    current_.hasfullscreen = val;
    return take(Field::HasFullscreen);
  }

  bool number_integer(number_integer_t val) override { return integer(static_cast<__int128>(val)); }
  bool number_unsigned(number_unsigned_t val) override { return integer(static_cast<__int128>(val)); }

  bool number_float(number_float_t, const string_t& text) override {
    if (skipping()) return true;
    if (!in_value()) return false;
    if (field_ != Field::MonitorId) return take(Field::None);
    // Only "monitorID" may exceed 64 bits; the reader gives such integers as floats.
    auto value = int128_from_text(text);
    if (!value) return false;
    return integer(*value);
  }

  bool string(string_t& val) override {
    if (skipping()) return true;
    if (!in_value()) return false;
    if (field_ == Field::Address) {
      current_.address = std::move(val);
      return take(Field::Address);
    }
    if (field_ == Field::Type) {
      if (val != "normal" && val != "special") return take(Field::None);
      current_.type = val == "special" ? WorkspaceType::Special : WorkspaceType::Normal;
      return take(Field::Type);
    }
    std::string* target = nullptr;
    switch (field_) {
      case Field::Name: target = &current_.name; break;
      case Field::Monitor: target = &current_.monitor; break;
      case Field::LastWindow: target = &current_.lastwindow; break;
      case Field::LastWindowTitle: target = &current_.lastwindowtitle; break;
      default: return take(Field::None);
    }
    if (!take(field_)) return false;
    *target = std::move(val);
    return true;
  }

  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (skipping() || (in_value() && ignorable())) return enter_skipped();
    if (in_value()) return false;
    // A workspace object starts at the top (one object) or as an element of the top array.
    const bool at_place = list_ ? (in_array_ && !in_object_) : (!started_ && !in_object_);
    if (!at_place) return false;
    started_ = true;
    in_object_ = true;
    expecting_value_ = false;
    current_ = WorkspaceInfo{};
    seen_ = 0;
    keys_.clear();
    return true;
  }

  bool key(string_t& val) override {
    if (skipping()) return true;
    if (!in_object_ || expecting_value_) return false;
    if (!keys_.insert(val).second) return false;  // a key given twice
    field_ = field_of(val);
    expecting_value_ = true;
    return true;
  }

  bool end_object() override {
    if (skipping()) return leave_skipped();
    if (!in_object_ || expecting_value_) return false;
    const unsigned required = (seen_ & bit(Field::Id)) ? kRequired : kRequiredWithoutId;
    if ((seen_ & required) != required) return false;
    in_object_ = false;
    workspaces_.push_back(std::move(current_));
    if (!list_) complete_ = true;
    return true;
  }

  bool start_array(std::size_t) override {
    if (skipping() || (in_value() && ignorable())) return enter_skipped();
    if (!list_ || started_) return false;
    started_ = true;
    in_array_ = true;
    return true;
  }

  bool end_array() override {
    if (skipping()) return leave_skipped();
    if (!in_array_ || in_object_) return false;
    in_array_ = false;
    complete_ = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool skipping() const { return skip_depth_ > 0; }
  bool in_value() const { return in_object_ && expecting_value_; }
  bool ignorable() const { return field_ == Field::None || loose(field_); }

  // The value of a key the bar does not know, whatever its form, is skipped whole.
  bool enter_skipped() {
    if (!skipping()) take(Field::None);
    ++skip_depth_;
    return true;
  }
  bool leave_skipped() {
    --skip_depth_;
    return true;
  }

  // Accepts the value now read for the current key when the key is `expected`
  // (None: a key the bar ignores, or a loose key whose value is of another form).
  bool take(Field expected) {
    if (field_ != expected && !(expected == Field::None && loose(field_))) return false;
    expecting_value_ = false;
    if (expected != Field::None) seen_ |= bit(expected);
    return true;
  }

  bool integer(__int128 val) {
    if (skipping()) return true;
    if (!in_value()) return false;
    switch (field_) {
      case Field::Id:
        if (val < std::numeric_limits<std::int32_t>::min() || val > std::numeric_limits<std::int32_t>::max()) {
          return false;
        }
        current_.id = static_cast<std::int32_t>(val);
        return take(Field::Id);
      case Field::Windows:
        if (val < 0 || val > std::numeric_limits<std::uint16_t>::max()) return false;
        current_.windows = static_cast<std::uint16_t>(val);
        return take(Field::Windows);
      case Field::MonitorId:
        current_.monitor_id = val;
        return take(Field::MonitorId);
      default:
        return take(Field::None);
    }
  }

  const bool list_;
  bool started_ = false;   // the top-level value has begun
  bool complete_ = false;  // ... and has ended
  bool in_array_ = false;
  bool in_object_ = false;
  bool expecting_value_ = false;  // a key was read, its value not yet
  int skip_depth_ = 0;            // nesting inside an ignored value
  Field field_ = Field::None;
  unsigned seen_ = 0;  // bit per Field present in the current object
  std::set<std::string, std::less<>> keys_;
  WorkspaceInfo current_;
  std::vector<WorkspaceInfo> workspaces_;
};

std::optional<std::vector<WorkspaceInfo>> read(std::string_view reply, bool list) {
  // The JSON reader checks the UTF-8 of strings only, and takes a NUL byte for
  // the end of its input; the whole reply must be valid UTF-8 without NULs.
  if (!g_utf8_validate_len(reply.data(), reply.size(), nullptr)) return std::nullopt;
  // The JSON reader also skips a leading byte-order mark, which is not JSON.
  if (reply.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  WorkspaceSax sax(list);
  // Strict: after the one value only JSON whitespace may follow.
  if (!Json::sax_parse(reply.begin(), reply.end(), &sax, nlohmann::json::input_format_t::json, true, false)) {
    return std::nullopt;
  }
  if (!sax.complete()) return std::nullopt;
  return std::move(sax.workspaces());
}

}  // namespace

std::optional<std::vector<WorkspaceInfo>> read_workspace_list(std::string_view reply) { return read(reply, true); }

std::optional<WorkspaceInfo> read_workspace(std::string_view reply) {
  auto one = read(reply, false);
  if (!one || one->size() != 1) return std::nullopt;
  return std::move(one->front());
}

EventLine parse_event_line(std::string_view line) {
  EventLine event;
  const auto sep = line.find(">>");
  if (sep == std::string_view::npos) {
    event.name = line;
    return event;
  }
  event.name = line.substr(0, sep);
  std::string_view rest = line.substr(sep + 2);
  for (;;) {
    const auto comma = rest.find(',');
    event.args.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return event;
}

std::optional<WorkspaceEvent> workspace_event(const EventLine& event) {
  WorkspaceEventKind kind;
  if (event.name == "workspacev2") {
    kind = WorkspaceEventKind::Activated;
  } else if (event.name == "createworkspacev2") {
    kind = WorkspaceEventKind::Created;
  } else if (event.name == "destroyworkspacev2") {
    kind = WorkspaceEventKind::Destroyed;
  } else {
    return std::nullopt;
  }
  if (event.args.empty()) return std::nullopt;
  const std::string& text = event.args.front();
  if (text.empty()) return std::nullopt;
  WorkspaceKey key;
  std::int32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error == std::errc{} && end == text.data() + text.size()) {
    key = id;
  } else if (error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    return std::nullopt;  // a number, but no id a workspace can have
  } else {
    // Hyprland 0.57 puts the address of a named or special workspace where
    // the id was.
    key = text;
  }
  // The name is everything after the first field, commas included.
  std::string name;
  for (std::size_t i = 1; i < event.args.size(); ++i) {
    if (i > 1) name += ',';
    name += event.args[i];
  }
  return WorkspaceEvent{kind, std::move(key), std::move(name)};
}

}  // namespace bar
