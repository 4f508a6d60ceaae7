// The compositor's "j/workspaces" and "j/activeworkspace" replies. An accepted
// reply is read again by the JSON library's document parser, which must agree
// on every field; an accepted object must also be accepted as a one-element list.
#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "bar/workspace_reply.hpp"
#include "check.hpp"

namespace {

using Json = nlohmann::json;

bool same_string(const Json& object, const char* key, const std::string& value) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// The document's integer as 128 bits; nothing for any other value.
std::optional<__int128> integer_of(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<__int128>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<__int128>(value.get<std::int64_t>());
  return std::nullopt;
}

void check_same(const bar::WorkspaceInfo& ws, const Json& object) {
  FUZZ_CHECK(object.is_object());
  if (ws.id) {
    FUZZ_CHECK(object.contains("id") && integer_of(object["id"]) == *ws.id);
  } else {
    // Without an id: a string address and a type of the two words.
    FUZZ_CHECK(!object.contains("id") && ws.type != bar::WorkspaceType::Unstated);
    FUZZ_CHECK(ws.address && same_string(object, "address", *ws.address));
  }
  if (ws.address) FUZZ_CHECK(same_string(object, "address", *ws.address));
  const auto type = object.find("type");
  const bool stated = type != object.end() && type->is_string() &&
                      (type->get_ref<const std::string&>() == "normal" || type->get_ref<const std::string&>() == "special");
  FUZZ_CHECK(stated == (ws.type != bar::WorkspaceType::Unstated));
  if (stated) FUZZ_CHECK((type->get_ref<const std::string&>() == "special") == (ws.type == bar::WorkspaceType::Special));
  FUZZ_CHECK(object.contains("windows") && integer_of(object["windows"]) == ws.windows);
  FUZZ_CHECK(object.contains("hasfullscreen") && object["hasfullscreen"].is_boolean() &&
             object["hasfullscreen"].get<bool>() == ws.hasfullscreen);
  FUZZ_CHECK(same_string(object, "name", ws.name));
  FUZZ_CHECK(same_string(object, "monitor", ws.monitor));
  FUZZ_CHECK(same_string(object, "lastwindow", ws.lastwindow));
  FUZZ_CHECK(same_string(object, "lastwindowtitle", ws.lastwindowtitle));
  const auto monitor_id = object.find("monitorID");
  if (!ws.monitor_id) {
    FUZZ_CHECK(monitor_id == object.end() || monitor_id->is_null());
    return;
  }
  FUZZ_CHECK(monitor_id != object.end());
  if (const auto value = integer_of(*monitor_id)) {
    FUZZ_CHECK(*value == *ws.monitor_id);
  } else {
    // Beyond 64 bits the document holds the nearest double; so must the value
    // converted, both rounding to nearest.
    FUZZ_CHECK(monitor_id->is_number_float());
    FUZZ_CHECK(static_cast<double>(*ws.monitor_id) == monitor_id->get<double>());
    FUZZ_CHECK(std::fabs(monitor_id->get<double>()) >= 0x1p63);
  }
}

void check_equal(const bar::WorkspaceInfo& a, const bar::WorkspaceInfo& b) {
  FUZZ_CHECK(a.id == b.id && a.address == b.address && a.type == b.type && a.name == b.name && a.monitor == b.monitor && a.monitor_id == b.monitor_id &&
             a.windows == b.windows && a.hasfullscreen == b.hasfullscreen && a.lastwindow == b.lastwindow &&
             a.lastwindowtitle == b.lastwindowtitle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply = fuzz::as_text(data, size);

  if (const auto list = bar::read_workspace_list(reply)) {
    const Json doc = Json::parse(reply.begin(), reply.end(), nullptr, false);
    FUZZ_CHECK(doc.is_array() && doc.size() == list->size());
    for (std::size_t i = 0; i < list->size(); ++i) check_same((*list)[i], doc[i]);
  }

  if (const auto one = bar::read_workspace(reply)) {
    const Json doc = Json::parse(reply.begin(), reply.end(), nullptr, false);
    check_same(*one, doc);
    const auto wrapped = bar::read_workspace_list("[" + std::string(reply) + "]");
    FUZZ_CHECK(wrapped && wrapped->size() == 1);
    check_equal(*one, wrapped->front());
  }
  return 0;
}
