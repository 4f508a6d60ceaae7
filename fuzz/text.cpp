// The text rules under every reader: trimming, line and white-space splits,
// lossy UTF-8. Checked on raw bytes, valid UTF-8 or not.
#include <cstdint>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/text.hpp"
#include "check.hpp"
#include "utf8_oracle.hpp"

namespace {

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// The first and last characters of a text, when they are valid UTF-8.
std::optional<char32_t> first_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const gunichar c = g_utf8_get_char_validated(s.data(), static_cast<gssize>(s.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return std::nullopt;
  return c;
}
std::optional<char32_t> last_char(std::string_view s) {
  for (std::size_t back = 1; back <= 4 && back <= s.size(); ++back) {
    const auto c = first_char(s.substr(s.size() - back));
    if (c && static_cast<std::size_t>(g_unichar_to_utf8(*c, nullptr)) == back) return c;
  }
  return std::nullopt;
}


bool starts_or_ends_with_space(std::string_view s) {
  const auto first = first_char(s);
  const auto last = last_char(s);
  return (first && platform::text::is_unicode_space(*first)) || (last && platform::text::is_unicode_space(*last));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  // Trimming takes a piece of the text, drops only white space, and a second
  // trim changes nothing.
  const std::string_view trimmed = platform::text::trim(text);
  FUZZ_CHECK(inside(trimmed, text));
  FUZZ_CHECK(platform::text::trim(trimmed) == trimmed);
  FUZZ_CHECK(!starts_or_ends_with_space(trimmed));
  if (!trimmed.empty()) {
    const auto begin = static_cast<std::size_t>(trimmed.data() - text.data());
    FUZZ_CHECK(platform::text::split_whitespace(text.substr(0, begin)).empty());
    FUZZ_CHECK(platform::text::split_whitespace(text.substr(begin + trimmed.size())).empty());
  } else {
    FUZZ_CHECK(platform::text::split_whitespace(text).empty());
  }

  // Lines: as many as line feeds, plus one for an unterminated last line; the
  // pieces hold no line feed and end without the dropped carriage return.
  const auto lines = platform::text::split_lines(text);
  std::size_t feeds = 0;
  for (const char c : text) feeds += c == '\n';
  const bool open_end = !text.empty() && text.back() != '\n';
  FUZZ_CHECK(lines.size() == feeds + (open_end ? 1 : 0));
  std::size_t at = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = lines[i];
    FUZZ_CHECK(inside(line, text) && line.find('\n') == std::string_view::npos);
    FUZZ_CHECK(text.substr(at, line.size()) == line);
    at += line.size();
    if (i + 1 < lines.size() || !open_end) {
      if (text[at] == '\r') ++at;
      FUZZ_CHECK(text[at] == '\n');
      ++at;
    }
  }
  FUZZ_CHECK(at == text.size());

  // Tokens: in order, none empty, none trimmable, no white space between them
  // left out.
  const auto tokens = platform::text::split_whitespace(text);
  const char* previous_end = text.data();
  for (const auto token : tokens) {
    FUZZ_CHECK(!token.empty() && inside(token, text) && token.data() >= previous_end);
    FUZZ_CHECK(platform::text::trim(token) == token);
    FUZZ_CHECK(platform::text::split_whitespace(token).size() == 1);
    FUZZ_CHECK(platform::text::split_whitespace(std::string_view(previous_end, static_cast<std::size_t>(token.data() - previous_end))).empty());
    previous_end = token.data() + token.size();
  }
  FUZZ_CHECK(platform::text::split_whitespace(text.substr(static_cast<std::size_t>(previous_end - text.data()))).empty());

  // Lossy UTF-8 is valid UTF-8, leaves valid text alone and replaces only.
  const std::string lossy = platform::text::utf8_lossy(text);
  FUZZ_CHECK(fuzz::glib_valid_utf8(lossy));
  if (fuzz::glib_valid_utf8(text)) FUZZ_CHECK(lossy == text);
  FUZZ_CHECK(platform::text::utf8_lossy(lossy) == lossy);
  FUZZ_CHECK(lossy.size() <= text.size() * 3);

  // What a card shows: valid text stays valid and within the character
  // limit, whatever it holds.
  if (fuzz::glib_valid_utf8(lossy)) {
    const std::string shown = platform::text::shown_text(lossy);
    FUZZ_CHECK(fuzz::glib_valid_utf8(shown));
    std::size_t chars = 0;
    for (const char c : shown) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    FUZZ_CHECK(chars <= platform::text::kShownChars);
    // No joiner or mark hides a line end from the count: what Pango lays
    // out ends at most kShownLines - 1 lines.
    int line_ends = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == '\r' || (shown[i] == '\n' && (i == 0 || shown[i - 1] != '\r'))) ++line_ends;
      if (shown.compare(i, 3, "\u2028") == 0 || shown.compare(i, 3, "\u2029") == 0) ++line_ends;
    }
    FUZZ_CHECK(line_ends < platform::text::kShownLines);
  }
  return 0;
}
