#include "sources/upnp/didl_lite.h"

#include "sources/upnp/xml.h"
#include "utility/utf8.h"

namespace orvik::upnp {
namespace {

std::string TextOf(const xmlNode* element) {
  std::string text;
  for (const xmlNode* child = element->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
      text += AsChars(child->content);
    if (child->type == XML_ELEMENT_NODE) text += TextOf(child);
  }
  return text;
}

}  // namespace

std::optional<std::vector<DidlProperty>> ParseDidlLite(std::string_view text) {
  const XmlDocument document(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                           XML_PARSE_RECOVER | XML_PARSE_NONET));
  xmlNode* root = xmlDocGetRootElement(document.get());
  if (!root) return std::nullopt;

  std::vector<DidlProperty> properties;
  for (xmlNode* node = xmlFirstElementChild(FindChild(root, "item")); node;
       node = xmlNextElementSibling(node)) {
    properties.push_back({RepairUtf8(LocalName(node)), RepairUtf8(TextOf(node))});
  }
  return properties;
}

}  // namespace orvik::upnp
