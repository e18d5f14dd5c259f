#include "sources/upnp/pending_event.h"

#include <algorithm>

#include "sources/upnp/property_set_reader.h"
#include "sources/upnp/xml.h"

namespace orvik::upnp {
namespace {

constexpr std::string_view kLastChange = "LastChange";
constexpr char kPropertySetHead[] =
    "<?xml version=\"1.0\"?>\n<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">";
constexpr char kPropertySetTail[] = "</e:propertyset>";
// The text comes from GUPnP and rygel; what libxml2 would say about a fault in it would say nothing to
// anyone.
constexpr int kQuietParse = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2 would copy a text given in memory whole before reading it; read from it in turn, it keeps only
// what it has not yet parsed.
XmlDocument Parse(std::string_view text) {
  const auto read = [](void* rest, char* buffer, int length) {
    auto& unread = *static_cast<std::string_view*>(rest);
    const size_t count = std::min(unread.size(), static_cast<size_t>(length));
    unread.copy(buffer, count);
    unread.remove_prefix(count);
    return static_cast<int>(count);
  };
  return XmlDocument(xmlReadIO(read, nullptr, &text, nullptr, nullptr, kQuietParse));
}

std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
  std::string qualified = ns && ns->prefix ? std::string(AsChars(ns->prefix)) + ":" : std::string();
  return qualified + AsChars(name);
}

// A track's metadata makes values of megabytes: each is escaped straight into its place, never copied whole.
void AppendEscapedXml(std::string& text, std::string_view value) {
  for (const char c : value) {
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      case '"':
        text += "&quot;";
        break;
      default:
        text += c;
    }
  }
}

size_t EscapedLength(std::string_view value) {
  size_t length = value.size();
  for (const char c : value) {
    if (c == '&')
      length += 4;
    else if (c == '"')
      length += 5;
    else if (c == '<' || c == '>')
      length += 3;
  }
  return length;
}

// The text of an element, read in place when it is one text node, as each of GUPnP's is.
class ElementText {
 public:
  explicit ElementText(const xmlNode* element) {
    const xmlNode* only = element->children;
    if (only && !only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE)) {
      view_ = AsChars(only->content);
      return;
    }
    copy_.reset(xmlNodeGetContent(element));
    view_ = AsChars(copy_.get());
  }
  std::string_view view() const { return view_; }

 private:
  XmlText copy_;
  std::string_view view_;
};

void AppendAttributes(std::string& text, const xmlNode* element) {
  const auto value = [](const xmlAttr* attribute) {
    return ElementText(reinterpret_cast<const xmlNode*>(attribute));
  };
  size_t length = text.size();
  for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next)
    length +=
        QualifiedName(attribute->ns, attribute->name).size() + 4 + EscapedLength(value(attribute).view());
  text.reserve(length);
  for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
    text += ' ';
    text += QualifiedName(attribute->ns, attribute->name);
    text += "=\"";
    AppendEscapedXml(text, value(attribute).view());
    text += '"';
  }
}

// The element's own opening tag, with the namespaces that it declares.
std::string OpenTag(const xmlNode* element) {
  std::string tag = "<" + QualifiedName(element->ns, element->name);
  for (const xmlNs* ns = element->nsDef; ns; ns = ns->next) {
    tag += ns->prefix ? std::string(" xmlns:") + AsChars(ns->prefix) : std::string(" xmlns");
    tag += "=\"" + EscapeXml(AsChars(ns->href)) + "\"";
  }
  AppendAttributes(tag, element);
  return tag + ">";
}

std::string Attribute(const xmlNode* element, const char* name) {
  const XmlText value(xmlGetProp(element, AsXml(name)));
  return AsChars(value.get());
}

}  // namespace

std::string EscapeXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  AppendEscapedXml(escaped, text);
  return escaped;
}

bool PendingEvent::Put(Value& value, std::string text, uint32_t order) {
  if (order < value.order) return false;
  value = {texts_.Share(std::move(text)), order, State::kWaiting};
  return true;
}

template <typename Change>
void PendingEvent::ForEach(Change change) {
  for (auto& [name, value] : variables_) change(value);
  for (auto& [key, value] : changes_) change(value);
}

bool PendingEvent::Fold(std::string_view property_set, uint32_t order) {
  PropertySetReader reader;
  reader.Add(property_set);
  return Fold(reader.Finish(), order);
}

bool PendingEvent::Fold(XmlDocument document, uint32_t order) {
  xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
  if (!root || LocalName(root) != "propertyset") return false;
  // GUPnP's first event (SEQ 0) tells every evented variable of the service; no other name is one.
  const bool naming = order == 0 && !evented_;
  if (naming) evented_.emplace();
  // LastChange's own tree is folded in once the property set's is gone: of a large track, each holds
  // megabytes.
  XmlDocument last_change;
  for (xmlNode* property = xmlFirstElementChild(root); property; property = xmlNextElementSibling(property)) {
    xmlNode* variable = xmlFirstElementChild(property);
    if (LocalName(property) != "property" || !variable) continue;
    const std::string name(LocalName(variable));
    if (naming) {
      evented_->insert(name);
    } else if (evented_ && !evented_->contains(name)) {
      continue;
    }
    const ElementText text(variable);
    if (name == kLastChange) {
      if (XmlDocument event = ParseLastChange(text.view())) {
        if (last_change) FoldLastChange(std::move(last_change), order, naming);
        last_change = std::move(event);
        continue;
      }
      // One read earlier in this set is older than this one, which must be what is told.
      if (last_change) FoldLastChange(std::move(last_change), order, naming);
    }
    // A LastChange that cannot be read is told as it came, in place of what waited of it.
    if (Put(variables_[name], std::string(text.view()), order) && name == kLastChange) {
      for (auto& [key, change] : changes_) change = {nullptr, change.order, State::kTold};
    }
  }
  document.reset();
  if (last_change) FoldLastChange(std::move(last_change), order, naming);
  return true;
}

XmlDocument PendingEvent::ParseLastChange(std::string_view text) {
  XmlDocument document = Parse(text);
  const xmlNode* event = document ? xmlDocGetRootElement(document.get()) : nullptr;
  if (!event || LocalName(event) != "Event") return {};
  return document;
}

void PendingEvent::FoldLastChange(XmlDocument document, uint32_t order, bool naming) {
  if (const auto whole = variables_.find(kLastChange); whole != variables_.end())
    whole->second = {nullptr, whole->second.order, State::kTold};
  xmlNode* event = xmlDocGetRootElement(document.get());
  event_tag_ = OpenTag(event);
  // The first LastChange, as the first event, tells every state variable that the service has.
  if (naming && !last_change_names_) last_change_names_.emplace();
  for (xmlNode* instance = xmlFirstElementChild(event); instance;
       instance = xmlNextElementSibling(instance)) {
    if (LocalName(instance) != "InstanceID") continue;
    const std::string id = Attribute(instance, "val");
    for (xmlNode* state = xmlFirstElementChild(instance); state; state = xmlNextElementSibling(state)) {
      const std::string name(LocalName(state));
      if (naming) {
        last_change_names_->insert(name);
      } else if (last_change_names_ && !last_change_names_->contains(name)) {
        continue;
      }
      std::string element = "<" + QualifiedName(state->ns, state->name);
      AppendAttributes(element, state);
      element += "/>";
      Put(changes_[{id, name, Attribute(state, "channel")}], std::move(element), order);
    }
  }
}

bool PendingEvent::empty() const {
  const auto waiting = [](const auto& entry) { return entry.second.state == State::kWaiting; };
  return std::ranges::none_of(variables_, waiting) && std::ranges::none_of(changes_, waiting);
}

// LastChange's text, escaped as the property's content, is written straight into the event: of a large track,
// it is most of it.
void PendingEvent::TakeLastChange(std::string& body) {
  const std::string* instance = nullptr;
  for (auto& [key, change] : changes_) {
    if (change.state != State::kWaiting) continue;
    if (!instance) {
      body += "<e:property><LastChange>";
      AppendEscapedXml(body, event_tag_);
    } else if (*instance != std::get<0>(key)) {
      AppendEscapedXml(body, "</InstanceID>");
    }
    if (!instance || *instance != std::get<0>(key)) {
      instance = &std::get<0>(key);
      AppendEscapedXml(body, "<InstanceID val=\"" + EscapeXml(*instance) + "\">");
    }
    AppendEscapedXml(body, *change.text);
    change.state = State::kOnItsWay;
  }
  if (instance) {
    AppendEscapedXml(body, "</InstanceID></Event>");
    body += "</LastChange></e:property>";
  }
}

std::string PendingEvent::Take() {
  // Made once at its length, as a copy on the way of an event of megabytes would be as large again.
  constexpr size_t kMarkup = 256;
  size_t length = sizeof kPropertySetHead + sizeof kPropertySetTail + kMarkup + EscapedLength(event_tag_);
  ForEach([&length](const Value& value) {
    if (value.state == State::kWaiting) length += EscapedLength(*value.text) + kMarkup;
  });
  std::string body;
  body.reserve(length);
  body += kPropertySetHead;
  TakeLastChange(body);
  for (auto& [name, value] : variables_) {
    if (value.state != State::kWaiting) continue;
    body += "<e:property><" + name + ">";
    AppendEscapedXml(body, *value.text);
    body += "</" + name + "></e:property>";
    value.state = State::kOnItsWay;
  }
  body += kPropertySetTail;
  return body;
}

void PendingEvent::Told() {
  ForEach([](Value& value) {
    if (value.state != State::kOnItsWay) return;
    value.state = State::kTold;
    value.text.reset();
  });
}

void PendingEvent::Untold() {
  ForEach([](Value& value) {
    if (value.state == State::kOnItsWay) value.state = State::kWaiting;
  });
}

}  // namespace orvik::upnp
