// `iw dev IFACE link` output, made valid UTF-8 as the probe does. A name comes
// only from a "SSID: " line and holds no line break; the icon follows the
// signal's thresholds.
#include <cstdint>
#include <string>

#include "bar/stats_text.hpp"
#include "platform/text.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string output = platform::text::utf8_lossy(fuzz::as_text(data, size));
  const bar::IwLink link = bar::parse_iw_link(output);

  if (link.ssid) {
    FUZZ_CHECK(link.ssid->find('\n') == std::string::npos);
    FUZZ_CHECK(output.find("SSID: " + *link.ssid) != std::string::npos);
    // Cut from a trimmed line: never empty, never ending in white space.
    const std::string_view ssid = *link.ssid;
    FUZZ_CHECK(!ssid.empty() && platform::text::trim(ssid).end() == ssid.end());
  }
  if (link.signal_dbm) FUZZ_CHECK(output.find("signal: ") != std::string::npos);

  const bar::WifiResult result = bar::wifi_result(link);
  if (!link.ssid) {
    FUZZ_CHECK(result.ssid == bar::kNoNetwork && result.icon == assets::kWifiDisconnect);
    return 0;
  }
  FUZZ_CHECK(result.ssid == *link.ssid);
  const auto dbm = link.signal_dbm;
  FUZZ_CHECK(result.icon == (!dbm                                  ? assets::kWifiWeak
                             : *dbm >= bar::WIFI_STRONG_MIN_DBM ? assets::kWifiStrong
                             : *dbm >= bar::WIFI_MEDIUM_MIN_DBM ? assets::kWifiMedium
                                                                : assets::kWifiWeak));
  return 0;
}
