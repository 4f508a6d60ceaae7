// Pixmap bytes as a tray item sends them: width and height (32-bit signed,
// first 8 bytes), then the ARGB data. When the first byte's low bit is set
// the height is made to fit the data, so that the conversion itself runs
// often. Accepted exactly when the sizes fit the data; each pixel's bytes
// rotate from A,R,G,B to R,G,B,A.
#include <cstdint>
#include <cstring>

#include "bar/pixels.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::memcpy(&width, data, 4);
  std::memcpy(&height, data + 4, 4);
  const std::span<const std::uint8_t> pixels(data + 8, size - 8);
  if ((data[0] & 1) && width > 0) height = static_cast<std::int32_t>(pixels.size() / 4 / static_cast<std::size_t>(width));

  const auto rgba = bar::argb_to_rgba(width, height, pixels);
  const bool fits = width >= 0 && height >= 0 &&
                    static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(height) * 4 == pixels.size();
  FUZZ_CHECK(rgba.has_value() == fits);
  if (!rgba) return 0;
  FUZZ_CHECK(rgba->size() == pixels.size());
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    FUZZ_CHECK((*rgba)[i] == pixels[i + 1] && (*rgba)[i + 1] == pixels[i + 2] && (*rgba)[i + 2] == pixels[i + 3] &&
               (*rgba)[i + 3] == pixels[i]);
  }
  return 0;
}
