#include "platform/text.hpp"

#include <glib.h>
#include <pango/pango-break.h>

#include <algorithm>
#include <limits>

namespace platform::text {

namespace {

// Scans the UTF-8 sequence at `pos`. A complete, shortest-form scalar value
// gives its code and length. Otherwise `code` is empty and `length` is the
// maximal subpart of a valid sequence there (at least one byte), the unit
// that one U+FFFD replaces.
struct Scan {
  std::optional<char32_t> code;
  std::size_t length;
};

Scan scan_at(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t code = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= s.size()) return {std::nullopt, i};
    const unsigned char b = byte(pos + i);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {std::nullopt, i};
    code = (code << 6) | (b & 0x3F);
  }
  return {code, length};
}

// Calls fn(code or nullopt, position, length) for each character; an invalid
// byte is passed alone as nullopt.
template <typename Fn>
void for_each_char(std::string_view s, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const Scan scan = scan_at(s, pos);
    // An invalid byte is passed alone, so that no valid character after it
    // is swallowed.
    const std::size_t length = scan.code ? scan.length : 1;
    fn(scan.code, pos, length);
    pos += length;
  }
}

bool is_space_at(const std::optional<char32_t>& c) { return c && is_unicode_space(*c); }

template <typename T>
std::optional<T> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  T value = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const T digit = static_cast<T>(ch - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits<T>(text);
}

}  // namespace

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for_each_char(text, [&](const std::optional<char32_t>& c, std::size_t pos, std::size_t length) {
    if (is_space_at(c)) return;
    if (begin == text.size()) begin = pos;
    end = pos + length;
  });
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    if (feed == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::optional<std::size_t> start;
  for_each_char(text, [&](const std::optional<char32_t>& c, std::size_t pos, std::size_t) {
    if (is_space_at(c)) {
      if (start) tokens.push_back(text.substr(*start, pos - *start));
      start.reset();
    } else if (!start) {
      start = pos;
    }
  });
  if (start) tokens.push_back(text.substr(*start));
  return tokens;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Scan scan = scan_at(bytes, pos);
    if (scan.code) out.append(bytes.substr(pos, scan.length));
    else out.append("\uFFFD");
    pos += scan.length;
  }
  return out;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }

std::optional<std::uint8_t> parse_u8(std::string_view text) { return parse_unsigned<std::uint8_t>(text); }

std::optional<std::int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto magnitude = parse_digits<std::uint32_t>(text);
  if (!magnitude) return std::nullopt;
  if (negative) {
    if (*magnitude > 2147483648u) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude));
  }
  if (*magnitude > 2147483647u) return std::nullopt;
  return static_cast<std::int32_t>(*magnitude);
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Scan scan = scan_at(text, pos);
    if (!scan.code) return false;
    pos += scan.length;
  }
  return true;
}

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr char32_t kLineSeparator = 0x2028;
constexpr char32_t kParagraphSeparator = 0x2029;

enum class Break { None, Line, Paragraph };

// What the character at `pos` ends. A carriage return directly before a
// line feed ends the paragraph together with it, so the line feed ends
// nothing of its own.
Break break_at(std::string_view s, std::optional<char32_t> code, std::size_t pos) {
  if (!code) return Break::None;
  switch (*code) {
    case U'\n':
      return pos > 0 && s[pos - 1] == '\r' ? Break::None : Break::Paragraph;
    case U'\r':
    case kParagraphSeparator:
      return Break::Paragraph;
    case kLineSeparator:
      return Break::Line;
    default:
      return Break::None;
  }
}

}  // namespace

std::string cut_shown_text(std::string_view text, int max_lines, std::size_t max_chars) {
  std::size_t chars = 0;
  int breaks = 0;
  std::size_t last_kept_end = 0;  // end of the first max_chars - 1 characters
  std::optional<std::size_t> cut;
  // Stops at the cut: the rest of a megabyte text is never looked at.
  for (std::size_t pos = 0; pos < text.size();) {
    const Scan scan = scan_at(text, pos);
    const std::size_t length = scan.code ? scan.length : 1;
    if (chars == max_chars) {
      cut = last_kept_end;
      break;
    }
    if (break_at(text, scan.code, pos) != Break::None && ++breaks == max_lines) {
      cut = pos;
      break;
    }
    ++chars;
    if (chars < max_chars) last_kept_end = pos + length;
    pos += length;
  }
  if (!cut) return std::string(text);
  std::string shown(text.substr(0, *cut));
  shown += kEllipsis;
  return shown;
}

int lines_per_paragraph(std::string_view text, int max_lines) {
  int paragraphs = 1;
  for_each_char(text, [&](std::optional<char32_t> code, std::size_t pos, std::size_t) {
    if (break_at(text, code, pos) == Break::Paragraph) ++paragraphs;
  });
  return std::max(1, max_lines / paragraphs);
}

namespace {

constexpr char32_t kZeroWidthSpace = 0x200B;
constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr std::string_view kReplacement = "\uFFFD";

// Where Pango ends a line whatever the width. Pango 1.50 draws vertical
// tabs, form feeds and U+0085 as boxes on the same line.
bool ends_line(char32_t c) { return c == U'\n' || c == U'\r' || c == kLineSeparator || c == kParagraphSeparator; }

// Whether `c` joins the character before it into one cluster: a combining
// mark, a joiner, an emoji modifier or tag, or whatever follows a joiner.
// A line break never does: it is always a cluster of its own.
bool joins_previous(char32_t c, bool after_joiner) {
  if (ends_line(c)) return false;
  return after_joiner || g_unichar_ismark(c) || c == kZeroWidthJoiner || c == kZeroWidthNonJoiner ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// The script that starts a new run of its own when it changes; none for
// characters that take their neighbours' script (digits, punctuation,
// spaces, marks).
std::optional<GUnicodeScript> own_script(char32_t c) {
  const GUnicodeScript script = g_unichar_get_script(c);
  if (script == G_UNICODE_SCRIPT_COMMON || script == G_UNICODE_SCRIPT_INHERITED ||
      script == G_UNICODE_SCRIPT_UNKNOWN) {
    return std::nullopt;
  }
  return script;
}

enum class Direction { Left, Right, Number };

// The direction a character gives its run; none for those that take their
// neighbours' (spaces, punctuation, marks). Right-to-left scripts have
// their blocks of their own.
std::optional<Direction> direction_of(char32_t c) {
  if (g_unichar_ismark(c)) return std::nullopt;
  if (g_unichar_isdigit(c)) return Direction::Number;
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
      (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF)) {
    return Direction::Right;
  }
  if (own_script(c)) return Direction::Left;
  return std::nullopt;
}

// Where Pango may start a new line without breaking a word.
bool ends_run(char32_t c) { return is_unicode_space(c) || c == kZeroWidthSpace; }

// A virama links the consonant after it into one conjunct (क्ष), and so do
// marks and joiners between them: Unicode 15.1 made that one grapheme
// cluster, which Pango 1.50's segmentation predates.
bool is_virama(char32_t c) { return g_unichar_combining_class(c) == 9; }
bool extends_virama(char32_t c) {
  return g_unichar_ismark(c) || c == kZeroWidthJoiner || c == kZeroWidthNonJoiner;
}

// What is left of a client's text once the characters that cost without
// showing are taken out, always valid UTF-8 (U+FFFD for each byte that is
// not), and whether the rest of the text was left out.
struct Kept {
  std::string text;
  std::size_t chars = 0;
  bool cut = false;
};

Kept keep_bounded(std::string_view text) {
  Kept kept;
  kept.text.reserve(std::min<std::size_t>(text.size(), 4 * kShownChars));
  std::size_t& chars = kept.chars;
  std::size_t joined = 0;  // characters joined to the last base character
  bool after_joiner = false;
  std::size_t script_changes = 0;
  std::optional<GUnicodeScript> script;
  std::size_t direction_changes = 0;
  std::optional<Direction> direction;
  bool right_to_left = false;  // the last letter was of a right-to-left script
  std::size_t read = 0;
  // One character more than a card shows tells the next step that it must
  // cut: nothing it adds makes a text shorter.
  for (std::size_t pos = 0; pos < text.size() && chars <= kShownChars;) {
    // Characters left out cost a look each: megabytes of combining marks
    // would otherwise all be read, on the bus's thread.
    if (++read > kMaxReadChars) {
      kept.cut = true;
      break;
    }
    const Scan scan = scan_at(text, pos);
    const std::size_t length = scan.code ? scan.length : 1;
    const std::string_view bytes = text.substr(pos, length);
    pos += length;
    // Pango and the toolkit read a NUL as the end of the text.
    if (!scan.code || *scan.code == 0) {
      kept.text += kReplacement;
      ++chars;
      joined = 0;
      after_joiner = false;
      continue;
    }
    const char32_t code = *scan.code;
    if (joins_previous(code, after_joiner)) {
      // Pango shapes a cluster as one piece and cannot break inside it, so
      // its cost grows with its length; no script needs more marks on one
      // letter than Unicode's stream-safe limit, and the rest never shows.
      if (joined == kMaxJoined) {
        after_joiner = false;
        continue;
      }
      ++joined;
    } else {
      joined = 0;
    }
    after_joiner = code == kZeroWidthJoiner;
    if (const auto own = own_script(code)) {
      // Pango shapes every run of one script and direction apart: a text
      // that changes script at every letter costs a shaping call per
      // letter. Real texts change far less often (Japanese, which changes
      // most, about every third character), so the rest is cut.
      if (script && *own != *script && ++script_changes > kMaxScriptChanges) {
        kept.cut = true;
        break;
      }
      script = own;
    }
    if (auto towards = direction_of(code)) {
      // Numbers run apart only among right-to-left letters.
      if (*towards == Direction::Number && !right_to_left) towards = Direction::Left;
      if (*towards != Direction::Number) right_to_left = *towards == Direction::Right;
      // Every change of direction is a run of its own, laid out and
      // reordered apart; mixed texts change a few times a line.
      if (direction && *towards != *direction && ++direction_changes > kMaxDirectionChanges) {
        kept.cut = true;
        break;
      }
      direction = towards;
    }
    kept.text += bytes;
    ++chars;
  }
  return kept;
}

// Pango's grapheme cluster boundaries of `kept`: whether a cursor may stand
// before each character.
std::vector<bool> cluster_starts(const Kept& kept) {
  const auto chars = static_cast<int>(kept.chars);
  // The default break applies Unicode's rules and no language's tailoring,
  // so it needs no Pango context and is safe off the main thread.
  std::vector<PangoLogAttr> attrs(kept.chars + 1);
  pango_default_break(kept.text.data(), static_cast<int>(kept.text.size()), nullptr, attrs.data(), chars + 1);
  std::vector<bool> starts(attrs.size());
  for (std::size_t i = 0; i < attrs.size(); ++i) starts[i] = attrs[i].is_cursor_position;
  return starts;
}

}  // namespace

std::string shown_text(std::string_view text) {
  const Kept kept = keep_bounded(text);
  const std::vector<bool> starts = cluster_starts(kept);
  std::string shown;
  shown.reserve(kept.text.size() + kept.text.size() / kMaxUnbrokenRun * 3 + kEllipsis.size());
  std::size_t chars = 0;
  std::size_t before_last = 0;  // size of `shown` with its first kShownChars - 1 characters
  const auto cut = [&] {
    if (chars == kShownChars) shown.resize(before_last);
    shown += kEllipsis;
    return shown;
  };
  // False once the character limit is reached: the caller then cuts.
  const auto put = [&](std::string_view bytes) {
    if (chars == kShownChars) return false;
    shown += bytes;
    if (++chars < kShownChars) before_last = shown.size();
    return true;
  };
  int breaks = 0;
  std::size_t run = 0;      // characters since the last place a line may break
  std::size_t cluster = 0;  // characters since the last place a break may be put
  bool after_virama = false;
  char32_t previous = 0;
  std::size_t index = 0;
  // Counted on the text as it comes out: what Pango lays out has at most
  // kShownLines lines, whatever was left out before.
  for (std::size_t pos = 0; pos < kept.text.size(); ++index) {
    const Scan scan = scan_at(kept.text, pos);
    const char32_t code = *scan.code;
    const std::string_view bytes = std::string_view(kept.text).substr(pos, scan.length);
    pos += scan.length;
    const bool whole = starts[index] && !after_virama;
    cluster = whole ? 1 : cluster + 1;
    // Joined characters past the limit are left out above; what still
    // makes one character this long (a chain of jamo or conjuncts) ends
    // the text, as nothing may break it.
    if (cluster > kMaxClusterChars) return cut();
    // A carriage return directly before a line feed ends the line together
    // with it.
    const bool line_ends = ends_line(code) && !(code == U'\n' && previous == U'\r');
    if (line_ends && ++breaks == kShownLines) return cut();
    const bool word_ends = line_ends || ends_run(code);
    if (!word_ends && run >= kMaxUnbrokenRun && whole) {
      // Pango measures a word longer than a line again at each place it
      // tries to break it; a break opportunity every so often bounds that.
      // It goes only between whole characters, so none is drawn split.
      if (!put("\u200B")) return cut();
      run = 0;
    }
    if (!put(bytes)) return cut();
    run = word_ends ? 0 : run + 1;
    after_virama = is_virama(code) || (after_virama && extends_virama(code));
    previous = code;
  }
  if (kept.cut) return cut();
  return shown;
}

}  // namespace platform::text
