// /proc/stat texts. Only the first line counts; the busy share between two
// samples (here: the text after the first line, then the whole text) stays
// within 0..100 and shows in at most four columns.
#include <cmath>
#include <cstdint>

#include "bar/stats_text.hpp"
#include "platform/text.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto sample = bar::parse_cpu_sample(text);

  const auto feed = text.find('\n');
  const std::string_view first_line = text.substr(0, feed);
  FUZZ_CHECK(bar::parse_cpu_sample(first_line) == sample);
  if (sample) FUZZ_CHECK(platform::text::split_whitespace(platform::text::split_lines(text).front()).size() >= 6);

  const std::string_view rest = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
  const auto previous = bar::parse_cpu_sample(rest);
  if (!sample || !previous) return 0;
  for (const float usage : {bar::cpu_usage(*previous, *sample), bar::cpu_usage(*sample, *previous)}) {
    FUZZ_CHECK(!std::isnan(usage) && usage >= 0.0f && usage <= 100.0f);
    const std::string shown = bar::format_cpu(usage);
    FUZZ_CHECK(shown.size() == 4 && shown.back() == '%');
  }
  FUZZ_CHECK(bar::cpu_usage(*sample, *sample) == 0.0f);
  return 0;
}
