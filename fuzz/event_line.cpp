// Lines of the compositor's event socket. The split must give back the line
// exactly, and a workspace event must hold the id and name the line spelled.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "bar/workspace_reply.hpp"
#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line = fuzz::as_text(data, size);
  const bar::EventLine event = bar::parse_event_line(line);

  FUZZ_CHECK(event.name.find(">>") == std::string::npos);
  if (event.args.empty()) {
    FUZZ_CHECK(event.name == line);
  } else {
    std::string joined = event.name + ">>";
    for (std::size_t i = 0; i < event.args.size(); ++i) {
      FUZZ_CHECK(event.args[i].find(',') == std::string::npos);
      if (i > 0) joined += ',';
      joined += event.args[i];
    }
    FUZZ_CHECK(joined == line);
  }

  const auto ws = bar::workspace_event(event);
  if (!ws) return 0;
  FUZZ_CHECK(!event.args.empty());
  FUZZ_CHECK((ws->kind == bar::WorkspaceEventKind::Activated && event.name == "workspacev2") ||
             (ws->kind == bar::WorkspaceEventKind::Created && event.name == "createworkspacev2") ||
             (ws->kind == bar::WorkspaceEventKind::Destroyed && event.name == "destroyworkspacev2"));
  // The first field is an id when it is a plain decimal (no "+", no spaces)
  // that strtoll reads whole to the same value, else an address as it stands.
  const std::string& id_text = event.args.front();
  FUZZ_CHECK(!id_text.empty());
  const bool plain = id_text.front() != '+' && id_text.find_first_of(" \t\n\v\f\r") == std::string::npos;
  char* end = nullptr;
  errno = 0;
  const long long id = std::strtoll(id_text.c_str(), &end, 10);
  const bool decimal = plain && errno == 0 && end == id_text.c_str() + id_text.size() && end != id_text.c_str();
  if (const auto* key = std::get_if<std::int32_t>(&ws->key)) {
    FUZZ_CHECK(decimal && id == *key);
  } else {
    FUZZ_CHECK(!decimal && std::get<std::string>(ws->key) == id_text);
    // A decimal out of range is dropped, not taken for an address.
    FUZZ_CHECK(!(plain && errno == ERANGE && end == id_text.c_str() + id_text.size()));
  }
  // The name is the rest of the line after the id's comma, unchanged.
  const std::string prefix = event.name + ">>" + id_text;
  FUZZ_CHECK(line.substr(0, prefix.size()) == prefix);
  const std::string_view rest = line.substr(prefix.size());
  FUZZ_CHECK(rest.empty() ? ws->name.empty() : (rest.front() == ',' && rest.substr(1) == ws->name));
  return 0;
}
