// The palette file (wal/colors.json) and the colour texts made of it. A text
// the reader accepts is read again by the JSON library's document parser,
// which must give the same colours; every colour becomes a well-formed
// "rgba(R, G, B, A)" with bytes for channels.
#include <cstdint>
#include <cstdio>
#include <string>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "check.hpp"
#include "ulmot/color.hpp"
#include "ulmot/palette.hpp"

namespace {

using Json = nlohmann::json;

// A special colour as the document has it: a string, or nothing for null.
std::optional<std::string> special_value(const Json& value) {
  FUZZ_CHECK(value.is_string() || value.is_null());
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

// The colours that the document of an accepted file gives.
ulmot::WalColors expected_from(const Json& doc) {
  ulmot::WalColors wal;
  const Json* colors = nullptr;
  const Json* special = nullptr;
  if (doc.is_array()) {
    FUZZ_CHECK(doc.size() == 2);
    colors = &doc[0];
    special = &doc[1];
  } else {
    FUZZ_CHECK(doc.is_object());
    if (doc.contains("colors")) colors = &doc["colors"];
    if (doc.contains("special")) special = &doc["special"];
  }
  if (colors) {
    FUZZ_CHECK(colors->is_object());
    for (const auto& [name, value] : colors->items()) {
      FUZZ_CHECK(value.is_string());
      wal.colors[name] = value.get<std::string>();
    }
  }
  if (special && !special->is_null()) {
    auto& s = wal.special.emplace();
    if (special->is_array()) {
      FUZZ_CHECK(special->size() == 2);
      s.background = special_value((*special)[0]);
      s.foreground = special_value((*special)[1]);
    } else {
      FUZZ_CHECK(special->is_object());
      if (special->contains("background")) s.background = special_value((*special)["background"]);
      if (special->contains("foreground")) s.foreground = special_value((*special)["foreground"]);
    }
  }
  return wal;
}

void check_rgba(const std::string& color, float alpha) {
  const std::string rgba = ulmot::hex_to_rgba(color, alpha);
  int r = -1, g = -1, b = -1, consumed = 0;
  FUZZ_CHECK(std::sscanf(rgba.c_str(), "rgba(%d, %d, %d, %n", &r, &g, &b, &consumed) == 3 && consumed > 0);
  FUZZ_CHECK(r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255);
  FUZZ_CHECK(rgba.back() == ')' && rgba.find_first_of("eE") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto wal = ulmot::parse_wal_colors(text);
  if (!wal) return 0;
  // The program reads only files that are valid UTF-8 without NUL; the
  // document parser is the judge for those alone.
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return 0;

  const Json doc = Json::parse(text, nullptr, false);
  FUZZ_CHECK(!doc.is_discarded());
  const ulmot::WalColors expected = expected_from(doc);
  FUZZ_CHECK(wal->colors == expected.colors);
  FUZZ_CHECK(wal->special.has_value() == expected.special.has_value());
  if (wal->special) {
    FUZZ_CHECK(wal->special->background == expected.special->background);
    FUZZ_CHECK(wal->special->foreground == expected.special->foreground);
  }

  const ulmot::Palette palette = ulmot::palette_from(*wal);
  for (const std::string* color : {&palette.background, &palette.foreground, &palette.color0, &palette.color1,
                                   &palette.color2, &palette.color3, &palette.color4, &palette.color5,
                                   &palette.color6, &palette.color7}) {
    check_rgba(*color, 1.0f);
    check_rgba(*color, 0.85f);
  }
  return 0;
}
