#include "sources/upnp/property_set_reader.h"

#include <algorithm>

namespace orvik::upnp {
namespace {

// The text comes from GUPnP; what libxml2 would say about a fault in it would say nothing to anyone.
constexpr int kQuietParse = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

}  // namespace

PropertySetReader::PropertySetReader()
    : context_(xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr)) {
  if (context_) xmlCtxtUseOptions(context_, kQuietParse);
}

PropertySetReader::~PropertySetReader() {
  if (!context_) return;
  if (context_->myDoc) xmlFreeDoc(context_->myDoc);
  xmlFreeParserCtxt(context_);
}

void PropertySetReader::Add(std::string_view bytes) {
  constexpr size_t kPiece = 1 << 30;
  for (; context_ && !bytes.empty(); bytes.remove_prefix(std::min(bytes.size(), kPiece)))
    xmlParseChunk(context_, bytes.data(), static_cast<int>(std::min(bytes.size(), kPiece)), 0);
}

XmlDocument PropertySetReader::Finish() {
  if (!context_) return {};
  xmlParseChunk(context_, nullptr, 0, 1);
  XmlDocument document(context_->myDoc);
  context_->myDoc = nullptr;
  if (!context_->wellFormed) return {};
  return document;
}

}  // namespace orvik::upnp
