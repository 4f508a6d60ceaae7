/*
 * Turns the palette file's text into a Palette. parse_wal_colors checks the text with WalReader;
 * palette_from lays what was found over default_palette(); palette_file_path locates the file;
 * load_palette chains read, parse and fill, falling back to the defaults at each failure.
 * WalReader keeps a stack of open containers. key() records a pending role, which the next value
 * consumes through take_role, so each value is judged by where it stands.
 */
#include "ulmot/palette.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "ulmot/text_file.hpp"

namespace ulmot {

namespace {

// Reads the palette file through nlohmann's SAX events, so every rule of the
// format is checked where the value appears: types, repeated members, the
// array forms. Returning false from any event stops the parse as a failure.
class WalReader {
 public:
  using json = nlohmann::json;

  // Filled while parsing; meaningful only when sax_parse returned true.
  WalColors result;

  // A null passes only where scalar allows it: as "special", as its background or foreground, or
  // in a skipped place.
  bool null() { return scalar(Kind::Null, nullptr); }
  // Booleans and numbers are accepted only inside skipped members.
  bool boolean(bool) { return scalar(Kind::Other, nullptr); }
  bool number_integer(json::number_integer_t) { return scalar(Kind::Other, nullptr); }
  bool number_unsigned(json::number_unsigned_t) { return scalar(Kind::Other, nullptr); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(Kind::Other, nullptr); }
  bool string(json::string_t& s) { return scalar(Kind::String, &s); }
  // JSON text never produces binary values; refusing one keeps every event handled.
  bool binary(json::binary_t&) { return false; }

  // "special" gets an empty WalSpecial at once, so even {} counts as present. An object where a
  // string or a colour entry belongs fails.
  bool start_object(std::size_t) {
    switch (take_role()) {
      case Role::Root: return push(Frame::TopObject);
      case Role::Colors: return push(Frame::ColorsObject);
      case Role::Special:
        result.special.emplace();
        return push(Frame::SpecialObject);
      case Role::Skip: return push(Frame::Skipped);
      default: return false;
    }
  }

  // Only the root, "special" and skipped places may be arrays; "colors" as an array fails.
  bool start_array(std::size_t) {
    switch (take_role()) {
      case Role::Root: return push(Frame::TopArray);
      case Role::Special:
        result.special.emplace();
        return push(Frame::SpecialArray);
      case Role::Skip: return push(Frame::Skipped);
      default: return false;
    }
  }

  bool end_object() { return pop(); }
  bool end_array() { return pop(); }

  // Only object frames see keys. In TopObject, keys other than "colors" and "special" are skipped,
  // values and all.
  bool key(json::string_t& k) {
    State& top = stack_.back();
    switch (top.frame) {
      case Frame::TopObject:
        if (k == "colors") return claim(top.seen_first, Role::Colors);
        if (k == "special") return claim(top.seen_second, Role::Special);
        pending_ = Role::Skip;
        return true;
      case Frame::SpecialObject:
        if (k == "background") return claim(top.seen_first, Role::Background);
        if (k == "foreground") return claim(top.seen_second, Role::Foreground);
        pending_ = Role::Skip;
        return true;
      case Frame::ColorsObject:
        // The name waits here for its value; a colour name repeated later simply overwrites the
        // earlier entry.
        color_name_ = std::move(k);
        pending_ = Role::ColorEntry;
        return true;
      default:
        pending_ = Role::Skip;
        return true;
    }
  }

  // Any syntax error ends the parse as a failure.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Kind { Null, String, Other };
  // What the next value is read as.
  enum class Role { Root, Colors, Special, Background, Foreground, ColorEntry, Skip, Invalid };
  enum class Frame { TopObject, TopArray, ColorsObject, SpecialObject, SpecialArray, Skipped };

  // elements counts values in the two array frames; the seen flags guard repeats in the two object
  // frames.
  struct State {
    Frame frame;
    std::size_t elements = 0;  // arrays: values seen so far
    bool seen_first = false;   // "colors" / "background"
    bool seen_second = false;  // "special" / "foreground"
  };

  bool claim(bool& seen, Role role) {
    if (seen) return false;  // a repeated member makes the file unusable, even after a null
    seen = true;
    pending_ = role;
    return true;
  }

  // Called exactly once per value, scalar or container. In [ {…}, null ] the object gets Colors
  // (elements 0→1), the null gets Special (elements now 2), and a third value would get Invalid.
  Role take_role() {
    if (stack_.empty()) return root_taken_ ? Role::Invalid : (root_taken_ = true, Role::Root);
    State& top = stack_.back();
    switch (top.frame) {
      case Frame::TopArray:
        return top.elements++ == 0 ? Role::Colors : top.elements == 2 ? Role::Special : Role::Invalid;
      case Frame::SpecialArray:
        return top.elements++ == 0 ? Role::Background : top.elements == 2 ? Role::Foreground : Role::Invalid;
      case Frame::Skipped:
        return Role::Skip;
      default:
        // Object frames: the role that key() set for this member.
        return pending_;
    }
  }

  bool scalar(Kind kind, json::string_t* s) {
    switch (take_role()) {
      case Role::Special:
        // A null "special" is accepted and leaves special empty, since null counts as absent.
        return kind == Kind::Null;
      case Role::Background:
        // special exists here, because Background and Foreground arise only inside frames whose
        // start emplaced it.
        if (kind == Kind::String) result.special->background = std::move(*s);
        return kind != Kind::Other;
      case Role::Foreground:
        if (kind == Kind::String) result.special->foreground = std::move(*s);
        return kind != Kind::Other;
      case Role::ColorEntry:
        if (kind != Kind::String) return false;
        result.colors.insert_or_assign(std::move(color_name_), std::move(*s));
        return true;
      case Role::Skip:
        return true;
      default:  // a scalar at the top, or "colors" that is not an object
        return false;
    }
  }

  bool push(Frame frame) {
    stack_.push_back(State{frame});
    return true;
  }

  bool pop() {
    const State top = stack_.back();
    stack_.pop_back();
    // Both array forms need exactly two values: [ {…} ] ends with 1 and fails.
    if (top.frame == Frame::TopArray || top.frame == Frame::SpecialArray) return top.elements == 2;
    return true;
  }

  std::vector<State> stack_;
  // Invalid until a key sets it, so a stray value fails.
  Role pending_ = Role::Invalid;
  // A second top-level value would get Invalid.
  bool root_taken_ = false;
  std::string color_name_;
};

}  // namespace

Palette default_palette() {
  // Positional: background, foreground, then color0 to color7.
  return Palette{"#1e1e2e", "#cdd6f4", "#45475a", "#f38ba8", "#a6e3a1", "#f9e2af",
                 "#89b4fa", "#f5c2e7", "#94e2d5", "#bac2de"};
}

std::string color_or_default(const std::map<std::string, std::string, std::less<>>& colors, std::string_view name,
                             std::string_view fallback) {
  // std::less<> lets the string_view look up without building a std::string.
  auto it = colors.find(name);
  return it != colors.end() ? it->second : std::string(fallback);
}

std::optional<WalColors> parse_wal_colors(std::string_view text) {
  // The parser would skip a byte-order mark; the file format does not allow one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  WalReader reader;
  // Strict mode rejects anything after the value other than whitespace.
  if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/true)) {
    return std::nullopt;
  }
  return std::move(reader.result);
}

Palette palette_from(const WalColors& wal) {
  Palette p = default_palette();
  if (wal.special && wal.special->background) p.background = *wal.special->background;
  if (wal.special && wal.special->foreground) p.foreground = *wal.special->foreground;
  // The fallback is p's own default, so an absent colourN keeps its built-in colour.
  p.color0 = color_or_default(wal.colors, "color0", p.color0);
  p.color1 = color_or_default(wal.colors, "color1", p.color1);
  p.color2 = color_or_default(wal.colors, "color2", p.color2);
  p.color3 = color_or_default(wal.colors, "color3", p.color3);
  p.color4 = color_or_default(wal.colors, "color4", p.color4);
  p.color5 = color_or_default(wal.colors, "color5", p.color5);
  p.color6 = color_or_default(wal.colors, "color6", p.color6);
  p.color7 = color_or_default(wal.colors, "color7", p.color7);
  return p;
}

std::string palette_file_path() {
  std::string cache;
  // A relative value such as "cache" is ignored, and the search falls through to HOME.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    cache = xdg;
  } else {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
      home = h;
    } else {
      // sysconf may give -1, meaning no limit is known; 16384 bytes are used then.
      long size = sysconf(_SC_GETPW_R_SIZE_MAX);
      std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
      passwd entry{};
      passwd* found = nullptr;
      // A zero return with found null means no entry for this user, leaving home empty.
      if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        home = found->pw_dir;
      }
    }
    // Without any home folder the tilde stays literal: a path relative to
    // the working folder, which rarely exists and so gives the defaults.
    cache = home.empty() ? "~/.cache" : home + "/.cache";
  }
  return cache + "/wal/colors.json";
}

// Both failures give the same defaults; a file of "{}" parses and also yields exactly the
// defaults.
Palette load_palette() {
  const auto text = read_utf8_file(palette_file_path());
  if (!text) return default_palette();
  const auto wal = parse_wal_colors(*text);
  return wal ? palette_from(*wal) : default_palette();
}

}  // namespace ulmot
