/*
 * Runs the tray's pure helpers over tables of inputs: splitting a registered service text or an
 * item id into a bus name and an object path, picking which offered pixmap to draw, turning ARGB
 * pixel bytes into RGBA, and how the locked item map behaves after a fault escapes while it is
 * held. Every row streams its input into the failure message, so a failing row identifies itself.
 */
#include "tray/tray_logic.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bar/pixels.hpp"
#include "runtime/fault.hpp"
#include "tray/item_map.hpp"

namespace {

using tray::ItemAddress;

TEST(TraySplit, ServiceTextsGiveBusAndPath) {
  struct Case {
    std::string service;
    std::string sender;
    ItemAddress expected;
  };
  // A service that starts with '/' is a path on the sender's bus. Anything else is split at its
  // first '/', so "a//b" gives "a" and "//b". With no '/' the path defaults to
  // /StatusNotifierItem, even for an empty service.
  const std::vector<Case> cases = {
      {":1.42", ":1.7", {":1.42", "/StatusNotifierItem"}},
      {"org.example.App", ":1.7", {"org.example.App", "/StatusNotifierItem"}},
      {"/StatusNotifierItem", ":1.7", {":1.7", "/StatusNotifierItem"}},
      {"/org/example/Item", ":1.7", {":1.7", "/org/example/Item"}},
      {"/", ":1.7", {":1.7", "/"}},
      {"/x", "", {"", "/x"}},
      {"org.example.App/StatusNotifierItem/1", ":1.7", {"org.example.App", "/StatusNotifierItem/1"}},
      {"org.example.App/", ":1.7", {"org.example.App", "/"}},
      {"a//b", ":1.7", {"a", "//b"}},
      {"", ":1.7", {"", "/StatusNotifierItem"}},
      {"ñame.ü/päth/ß", ":1.7", {"ñame.ü", "/päth/ß"}},
      {"日本", ":1.7", {"日本", "/StatusNotifierItem"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray::split_service(c.service, c.sender), c.expected) << "service '" << c.service << "'";
  }
}

TEST(TraySplit, ItemIdsGiveBackTheirRegistration) {
  // Unlike split_service there is no sender to fall back on, so an id that starts with '/' keeps
  // an empty bus name.
  const std::vector<std::pair<std::string, ItemAddress>> cases = {
      {":1.42/StatusNotifierItem", {":1.42", "/StatusNotifierItem"}},
      {":1.42/org/example/Item", {":1.42", "/org/example/Item"}},
      {"org.example.Item", {"org.example.Item", "/StatusNotifierItem"}},
      {"/StatusNotifierItem", {"", "/StatusNotifierItem"}},
      {"", {"", "/StatusNotifierItem"}},
      {"ñ.ü/ß/x", {"ñ.ü", "/ß/x"}},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(tray::split_item_id(id), expected) << "id '" << id << "'";
}

TEST(TrayPixmap, NearestLargerSideToTwentyTwoFirstWins) {
  using S = tray::PixmapSize;
  struct Case {
    const char* what;
    std::vector<S> sizes;
    std::optional<std::size_t> expected;
  };
  // Only entries with both sides positive count. Each is scored by how far its larger side is from
  // 22, and a tie keeps the earlier index: 20 and 24 are both 2 away, so whichever came first
  // wins.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt},
      {"zero and negative sides", {{0, 0}, {-1, 22}, {22, 0}}, std::nullopt},
      {"16 24 32", {{16, 16}, {24, 24}, {32, 32}}, 1},
      {"20 then 24", {{20, 20}, {24, 24}}, 0},
      {"24 then 20", {{24, 24}, {20, 20}}, 0},
      {"64x16 against 22x22", {{64, 16}, {22, 22}}, 1},
      {"48x8 alone", {{48, 8}}, 0},
      {"invalid entries skipped", {{-5, -5}, {100, 100}, {0, 22}}, 1},
      {"huge sides", {{INT32_MAX, 1}, {INT32_MIN, 22}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tray::choose_pixmap(c.sizes), c.expected) << c.what;
}

TEST(TrayPixels, ArgbBecomesRgbaOnlyAtTheExactLength) {
  const std::vector<std::uint8_t> two = {0x80, 0x10, 0x20, 0x30, 0xff, 0x01, 0x02, 0x03};
  // Each pixel's leading alpha byte moves to the end: 80 10 20 30 becomes 10 20 30 80.
  EXPECT_EQ(bar::argb_to_rgba(2, 1, two), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x80, 0x01, 0x02, 0x03, 0xff}));
  EXPECT_EQ(bar::argb_to_rgba(0, 0, {}), std::vector<std::uint8_t>{});
  struct Bad {
    std::int32_t w, h;
    std::size_t bytes;
  };
  // The byte count must equal w*h*4 exactly. A 2x2 image needs 16 bytes, so 15 and 17 fail. -1x-4
  // fails even though its product is also 16. The INT32_MAX sides must be refused whatever their
  // product would wrap to.
  for (const auto& b : std::vector<Bad>{{2, 2, 15}, {2, 2, 17}, {-1, -4, 16}, {INT32_MAX, INT32_MAX, 16}, {1, 1, 0}}) {
    EXPECT_EQ(bar::argb_to_rgba(b.w, b.h, std::vector<std::uint8_t>(b.bytes, 0xff)), std::nullopt)
        << b.w << "x" << b.h << " with " << b.bytes << " bytes";
  }
}

TEST(TrayItemMap, AFaultWhileHoldingTheLockAbandonsIt) {
  tray::TrayItemMap map;
  map.with_lock([](auto& m) { m["a"].push_back("a/x"); });
  EXPECT_EQ(map.with_lock([](auto& m) { return m.at("a").size(); }), 1u);
  EXPECT_THROW(map.with_lock([](auto&) -> int { throw runtime::Fault("send to App after its loop ended"); }),
               runtime::Fault);
  // Every later taker faults, whatever it wanted to do.
  EXPECT_THROW(map.with_lock([](auto& m) { m["b"].push_back("b/y"); }), runtime::Fault);
  EXPECT_THROW(map.with_lock([](auto& m) { return m.size(); }), runtime::Fault);
}

}  // namespace
