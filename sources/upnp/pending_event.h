#pragma once

// What waits to be told to one event subscriber while an event is on its way to it: the latest value of each
// evented variable, and inside LastChange the latest value of each state variable of each instance. However
// many changes come meanwhile, it never holds more than one value of each, and the next event tells them all.
// An event that fails gives its values back to wait for the next, unless later ones have taken their place.
// The texts are shared with every other subscriber's that holds the same value.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "sources/upnp/shared_texts.h"
#include "sources/upnp/xml.h"

namespace orvik::upnp {

class PendingEvent {
 public:
  explicit PendingEvent(SharedTexts& texts) : texts_(texts) {}

  // Folds in a GENA property set; `order` is its place among those folded in (GUPnP's SEQ), so that one that
  // comes late never undoes a later value. False, and nothing folded in, when it is not a property set. The
  // variables of the first (order 0) are the service's evented ones, and the state variables of its
  // LastChange the service's own: from then on, no other is folded in.
  bool Fold(std::string_view property_set, uint32_t order);
  // The same, of one that has been read already (by a PropertySetReader).
  bool Fold(XmlDocument property_set, uint32_t order);
  bool empty() const;
  // The property set that tells everything waiting, which is then on its way until Told or Untold.
  std::string Take();
  // The event taken last has been told.
  void Told();
  // It has failed: what it told waits again, where nothing newer has come meanwhile.
  void Untold();

 private:
  enum class State { kTold, kWaiting, kOnItsWay };
  struct Value {
    SharedTexts::Text text;  // of the variable, or the whole element of a LastChange entry; none once told
    uint32_t order = 0;
    State state = State::kTold;
  };
  // Instance, state variable, channel.
  using ChangeKey = std::tuple<std::string, std::string, std::string>;

  bool Put(Value& value, std::string text, uint32_t order);
  template <typename Change>
  void ForEach(Change change);
  // The tree of LastChange's text; none when it is no Event.
  static XmlDocument ParseLastChange(std::string_view text);
  void FoldLastChange(XmlDocument event, uint32_t order, bool naming);
  void TakeLastChange(std::string& body);

  std::map<std::string, Value, std::less<>> variables_;
  std::map<ChangeKey, Value> changes_;
  std::optional<std::set<std::string, std::less<>>> evented_;            // once the first has been folded in
  std::optional<std::set<std::string, std::less<>>> last_change_names_;  // as evented_, inside LastChange
  std::string event_tag_;  // LastChange's opening Event tag, with its namespaces
  SharedTexts& texts_;
};

// `text` escaped for XML content or, with quotes escaped too, an attribute value.
std::string EscapeXml(std::string_view text);

}  // namespace orvik::upnp
