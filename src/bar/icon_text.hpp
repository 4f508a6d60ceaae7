#pragma once

#include <string>
#include <string_view>

/// The rewrite that colours and sizes one of the bar's SVG icons. Pure; no GTK.
namespace bar {

/// `text` made safe inside an XML attribute value: & < > " ' as entities.
std::string escape_xml_attribute(std::string_view text);

/// An SVG icon's source recoloured and shrunk for the bar: every exact
/// "currentColor" becomes the escaped `foreground`, then every exact
/// `width="24" height="24"` becomes `width="16" height="16"`.
std::string rewrite_svg(std::string_view svg, std::string_view foreground);

}  // namespace bar
