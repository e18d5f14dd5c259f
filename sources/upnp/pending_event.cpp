#include "sources/upnp/pending_event.h"

#include <algorithm>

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

XmlDocument Parse(std::string_view text) {
  return XmlDocument(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kQuietParse));
}

std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
  std::string qualified = ns && ns->prefix ? std::string(AsChars(ns->prefix)) + ":" : std::string();
  return qualified + AsChars(name);
}

std::string Attributes(const xmlNode* element) {
  std::string text;
  for (const xmlAttr* attribute = element->properties; attribute; attribute = attribute->next) {
    const XmlText value(xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute)));
    text +=
        " " + QualifiedName(attribute->ns, attribute->name) + "=\"" + EscapeXml(AsChars(value.get())) + "\"";
  }
  return text;
}

// The element's own opening tag, with the namespaces that it declares.
std::string OpenTag(const xmlNode* element) {
  std::string tag = "<" + QualifiedName(element->ns, element->name);
  for (const xmlNs* ns = element->nsDef; ns; ns = ns->next) {
    tag += ns->prefix ? std::string(" xmlns:") + AsChars(ns->prefix) : std::string(" xmlns");
    tag += "=\"" + EscapeXml(AsChars(ns->href)) + "\"";
  }
  return tag + Attributes(element) + ">";
}

std::string Attribute(const xmlNode* element, const char* name) {
  const XmlText value(xmlGetProp(element, AsXml(name)));
  return AsChars(value.get());
}

}  // namespace

std::string EscapeXml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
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
  const XmlDocument document = Parse(property_set);
  xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
  if (!root || LocalName(root) != "propertyset") return false;
  // GUPnP's first event (SEQ 0) tells every evented variable of the service; no other name is one.
  const bool naming = order == 0 && !evented_;
  if (naming) evented_.emplace();
  for (xmlNode* property = xmlFirstElementChild(root); property; property = xmlNextElementSibling(property)) {
    xmlNode* variable = xmlFirstElementChild(property);
    if (LocalName(property) != "property" || !variable) continue;
    const std::string name(LocalName(variable));
    if (naming) {
      evented_->insert(name);
    } else if (evented_ && !evented_->contains(name)) {
      continue;
    }
    const XmlText content(xmlNodeGetContent(variable));
    std::string text = AsChars(content.get());
    if (name == kLastChange && FoldLastChange(text, order, naming)) {
      if (const auto whole = variables_.find(kLastChange); whole != variables_.end())
        whole->second = {nullptr, whole->second.order, State::kTold};
      continue;
    }
    // A LastChange that cannot be read is told as it came, in place of what waited of it.
    if (Put(variables_[name], std::move(text), order) && name == kLastChange) {
      for (auto& [key, change] : changes_) change = {nullptr, change.order, State::kTold};
    }
  }
  return true;
}

bool PendingEvent::FoldLastChange(std::string_view text, uint32_t order, bool naming) {
  const XmlDocument document = Parse(text);
  xmlNode* event = document ? xmlDocGetRootElement(document.get()) : nullptr;
  if (!event || LocalName(event) != "Event") return false;
  event_tag_ = OpenTag(event);
  // The first LastChange, as the first event, tells every state variable that the service has.
  if (naming) last_change_names_.emplace();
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
      const std::string element = "<" + QualifiedName(state->ns, state->name) + Attributes(state) + "/>";
      Put(changes_[{id, name, Attribute(state, "channel")}], element, order);
    }
  }
  return true;
}

bool PendingEvent::empty() const {
  const auto waiting = [](const auto& entry) { return entry.second.state == State::kWaiting; };
  return std::ranges::none_of(variables_, waiting) && std::ranges::none_of(changes_, waiting);
}

std::string PendingEvent::TakeLastChange() {
  std::string text;
  const std::string* instance = nullptr;
  for (auto& [key, change] : changes_) {
    if (change.state != State::kWaiting) continue;
    if (!instance || *instance != std::get<0>(key)) {
      if (instance) text += "</InstanceID>";
      instance = &std::get<0>(key);
      text += "<InstanceID val=\"" + EscapeXml(*instance) + "\">";
    }
    text += *change.text;
    change.state = State::kOnItsWay;
  }
  if (!instance) return text;
  return event_tag_ + text + "</InstanceID></Event>";
}

std::string PendingEvent::Take() {
  std::string body = kPropertySetHead;
  const auto property = [&body](std::string_view name, std::string_view text) {
    body += "<e:property><" + std::string(name) + ">" + EscapeXml(text) + "</" + std::string(name) +
            "></e:property>";
  };
  if (const std::string last_change = TakeLastChange(); !last_change.empty())
    property(kLastChange, last_change);
  for (auto& [name, value] : variables_) {
    if (value.state != State::kWaiting) continue;
    property(name, *value.text);
    value.state = State::kOnItsWay;
  }
  return body + kPropertySetTail;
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
