// /proc/meminfo texts. The used figure never exceeds the MemTotal that a
// plain line-by-line reading finds, and its text form ends in M or G.
#include <cstdint>
#include <string>

#include "bar/stats_text.hpp"
#include "platform/text.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::uint64_t used = bar::parse_memory_used(text);

  if (used > 0) {
    // Some line's first token is "MemTotal:" with a number at least `used`.
    bool found = false;
    for (const auto line : platform::text::split_lines(text)) {
      const auto tokens = platform::text::split_whitespace(line);
      if (tokens.size() < 2 || tokens[0] != "MemTotal:") continue;
      const auto total = platform::text::parse_u64(tokens[1]);
      found = found || (total && *total >= used);
    }
    FUZZ_CHECK(found);
  }

  const std::string shown = bar::format_memory(used);
  FUZZ_CHECK(!shown.empty());
  if (used <= bar::kMemoryMibLimitKb) {
    FUZZ_CHECK(shown == std::to_string(used / 1024) + "M");
  } else {
    FUZZ_CHECK(shown.back() == 'G' && shown.size() >= 4 && shown[shown.size() - 3] == '.');
  }
  return 0;
}
