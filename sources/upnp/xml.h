#pragma once

// Owners and accessors for libxml2's trees.

#include <libxml/parser.h>

#include <string>
#include <string_view>

#include "utility/c_ptr.h"

namespace orvik::upnp {

using XmlDocument = CPtr<xmlDoc, xmlFreeDoc>;

inline void FreeXmlText(xmlChar* text) { xmlFree(text); }
using XmlText = CPtr<xmlChar, FreeXmlText>;

inline const char* AsChars(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }
inline const xmlChar* AsXml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Without its namespace prefix, whether or not that was declared.
inline std::string_view LocalName(const xmlNode* node) {
  const std::string_view name = AsChars(node->name);
  return name.substr(name.find(':') + 1);
}

// Null when there is none.
inline xmlNode* FindChild(xmlNode* parent, std::string_view name) {
  xmlNode* child = xmlFirstElementChild(parent);
  while (child && LocalName(child) != name) child = xmlNextElementSibling(child);
  return child;
}

}  // namespace orvik::upnp
