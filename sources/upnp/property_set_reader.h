#pragma once

// Reads a property set as its bytes come, so that one of megabytes, as GUPnP makes of a large track's, is
// never held whole beside its tree. It belongs to the main context, which gets the chunks of the NOTIFY.

#include <string_view>

#include "sources/upnp/xml.h"

namespace orvik::upnp {

class PropertySetReader {
 public:
  PropertySetReader();
  ~PropertySetReader();
  PropertySetReader(const PropertySetReader&) = delete;
  PropertySetReader& operator=(const PropertySetReader&) = delete;

  void Add(std::string_view bytes);
  // The tree of all that was added; none when that is not well-formed XML.
  XmlDocument Finish();

 private:
  xmlParserCtxtPtr context_;
};

}  // namespace orvik::upnp
