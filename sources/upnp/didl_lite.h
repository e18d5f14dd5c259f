#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::upnp {

// One element of a DIDL-Lite item, such as {"title", "Song"}. Both texts are valid UTF-8.
struct DidlProperty {
  std::string name;
  std::string content;
};

// The elements of the first item in a control point's description. Damaged XML is read as far as it goes;
// nothing is fetched, and entities that the document declares are not expanded.
std::optional<std::vector<DidlProperty>> ParseDidlLite(std::string_view text);

}  // namespace orvik::upnp
