/*
 * Turns a DIDL-Lite text into name and content pairs for its first item, with a strict parse first
 * and a recovering parse of a repaired copy as the fallback.
 */
#include "sources/upnp/didl_lite.h"

#include <glib.h>

#include "sources/upnp/xml.h"
#include "utility/utf8.h"

namespace orvik::upnp {
namespace {

// Joins text and CDATA in document order, nested elements included; comments and unexpanded entity
// references add nothing.
std::string TextOf(const xmlNode* element) {
  std::string text;
  for (const xmlNode* child = element->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      text += AsChars(child->content);
    } else if (child->type == XML_ELEMENT_NODE) {
      text += TextOf(child);
    }
  }
  return text;
}

// A control point's DIDL can still come with bare ampersands (rygel decodes one level of escaping in what was
// escaped twice), and recovery would drop them from titles and artwork URIs.
std::string EscapeBareAmpersands(std::string_view text) {
  std::string escaped;
  for (size_t i = 0; i < text.size(); ++i) {
    escaped += text[i];
    if (text[i] != '&') continue;
    size_t end = i + 1;
    while (end < text.size() && (g_ascii_isalnum(text[end]) || text[end] == '#')) ++end;
    // "R&B" has no semicolon after the "B" and becomes "R&amp;B"; "&amp;" and "&#38;" stay as they
    // are.
    const bool is_reference = end > i + 1 && text.substr(end).starts_with(';');
    if (!is_reference) escaped += "amp;";
  }
  return escaped;
}

XmlDocument Read(std::string_view text, int options) {
  return XmlDocument(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, options | XML_PARSE_NONET));
}

}  // namespace

std::optional<std::vector<DidlProperty>> ParseDidlLite(std::string_view text) {
  XmlDocument document = Read(text, XML_PARSE_NOERROR);
  // Not done at once, as the escaping would also alter a bare ampersand in a CDATA section, where
  // it is legal.
  if (!document) document = Read(EscapeBareAmpersands(text), XML_PARSE_RECOVER);
  xmlNode* root = xmlDocGetRootElement(document.get());
  if (!root) return std::nullopt;

  std::vector<DidlProperty> properties;
  // Without an item the result is an empty list, not nullopt; repeated elements are all kept, in
  // order.
  for (xmlNode* node = xmlFirstElementChild(FindChild(root, "item")); node;
       node = xmlNextElementSibling(node)) {
    properties.push_back({RepairUtf8(LocalName(node)), RepairUtf8(TextOf(node))});
  }
  return properties;
}

}  // namespace orvik::upnp
