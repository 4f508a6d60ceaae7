#pragma once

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

}  // namespace platform::text
