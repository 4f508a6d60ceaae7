// Strict decimals. Each reader must agree with the C library on the texts its
// rule admits (an optional sign, then ASCII digits only) and refuse all others.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "platform/text.hpp"
#include "check.hpp"

namespace {

bool digits_only(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// What the rule says the text is worth: nothing outside [min, max] or when
// the text breaks the rule. strtoll/strtoull would also take white space and
// signs the rule refuses, so those are turned away first.
std::optional<long long> expected_signed(std::string_view text, bool minus_allowed, long long min, long long max) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || (minus_allowed && digits.front() == '-'))) digits.remove_prefix(1);
  if (!digits_only(digits)) return std::nullopt;
  const std::string copy(text);
  errno = 0;
  const long long value = std::strtoll(copy.c_str(), nullptr, 10);
  if (errno == ERANGE || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<unsigned long long> expected_u64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (!digits_only(digits)) return std::nullopt;
  const std::string copy(digits);
  errno = 0;
  const unsigned long long value = std::strtoull(copy.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  const auto u64 = platform::text::parse_u64(text);
  const auto want_u64 = expected_u64(text);
  FUZZ_CHECK(u64.has_value() == want_u64.has_value());
  if (u64) FUZZ_CHECK(*u64 == *want_u64);

  const auto u8 = platform::text::parse_u8(text);
  const auto want_u8 = expected_signed(text, false, 0, 255);
  FUZZ_CHECK(u8.has_value() == want_u8.has_value());
  if (u8) FUZZ_CHECK(*u8 == *want_u8);

  const auto i32 = platform::text::parse_i32(text);
  const auto want_i32 =
      expected_signed(text, true, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  FUZZ_CHECK(i32.has_value() == want_i32.has_value());
  if (i32) FUZZ_CHECK(*i32 == *want_i32);
  return 0;
}
