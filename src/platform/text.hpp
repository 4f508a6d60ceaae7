#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// How text read from files and commands is taken apart: Unicode white-space
/// trimming, lines, strict decimals. Pure; shared by the statistics and the
/// on-screen display.
namespace platform::text {

/// Whether `c` has the Unicode White_Space property.
bool is_unicode_space(char32_t c);

/// `text` without leading and trailing Unicode white space. Bytes that are not
/// valid UTF-8 count as non-space.
std::string_view trim(std::string_view text);

/// The lines of `text`: split at line feeds, one carriage return before a line
/// feed dropped; the last line needs no line feed; an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

/// The tokens of `text` between runs of Unicode white space, none empty.
std::vector<std::string_view> split_whitespace(std::string_view text);

/// `bytes` as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// Whether `text` is well-formed UTF-8 (a NUL character included).
bool is_valid_utf8(std::string_view text);

/// Strict unsigned decimals: an optional "+", one or more ASCII digits and
/// nothing else, within the type's range. Anything else is nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint8_t> parse_u8(std::string_view text);
/// Strict signed decimal: an optional "+" or "-", one or more ASCII digits.
std::optional<std::int32_t> parse_i32(std::string_view text);

/// What a window shows of a client's text. A text is unbounded, but the
/// toolkit cannot draw a surface taller or wider than 32767 pixels and ends
/// the whole process instead, and Pango's time grows with every character
/// it shapes, shown or not. Twenty lines of a 320-pixel card hold 320
/// (Chinese) to 880 (Arabic) characters of ordinary text in the default
/// font, so the character limit never cuts what the lines would show.
inline constexpr int kShownLines = 20;
inline constexpr std::size_t kShownChars = 1024;

/// The start of `text` that fits in `max_lines` lines and `max_chars`
/// characters (`max_lines` and `max_chars` at least 1), ending in an
/// ellipsis (U+2026) when anything was cut; otherwise `text` itself. Lines
/// end where Pango ends them regardless of width: at a line feed, a
/// carriage return, both together, U+2029 PARAGRAPH SEPARATOR and U+2028
/// LINE SEPARATOR. The ellipsis counts as a character. Bytes that are not
/// UTF-8 count as one character each.
std::string cut_shown_text(std::string_view text, int max_lines, std::size_t max_chars);

/// The most lines each paragraph of `text` may wrap to so that all of them
/// together stay within `max_lines`: Pango limits the lines of a label per
/// paragraph, and every line feed, carriage return (with or without a line
/// feed after it) and U+2029 starts a new one. At least 1.
int lines_per_paragraph(std::string_view text, int max_lines);

inline constexpr std::size_t kMaxJoined = 30;
inline constexpr std::size_t kMaxUnbrokenRun = 48;
inline constexpr std::size_t kMaxClusterChars = 64;
inline constexpr std::size_t kMaxScriptChanges = 192;
inline constexpr std::size_t kMaxDirectionChanges = 128;
inline constexpr std::size_t kMaxReadChars = 16 * kShownChars;

/// What a card or a tooltip shows of a client's `text`, bounded so that
/// laying it out costs little whatever it holds: at most kMaxJoined
/// characters joined to one base character (combining marks, joiners, emoji
/// modifiers and tags; the rest are left out; a line break is never joined
/// nor left out), an end (with an ellipsis) before the change of script
/// past kMaxScriptChanges or of direction past kMaxDirectionChanges, each
/// byte that is not UTF-8 and each NUL replaced by U+FFFD. What is left then gets a
/// zero-width space at the first grapheme cluster boundary (Pango's, and
/// never after a virama) once kMaxUnbrokenRun characters have passed
/// without a space or line break, ends (with an ellipsis) where one
/// cluster would grow past kMaxClusterChars, and is cut as
/// `cut_shown_text` cuts to kShownLines and kShownChars, counted on the
/// text as it comes out, inserted spaces included. No more than
/// kMaxReadChars of `text` are read. Ordinary text comes out unchanged
/// apart from the inserted spaces. Safe on any thread.
std::string shown_text(std::string_view text);

}  // namespace platform::text
