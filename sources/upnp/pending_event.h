#pragma once

// What waits to be told to one event subscriber while an event is on its way to it: the latest value of each
// evented variable, and inside LastChange the latest value of each state variable of each instance. However
// many changes come meanwhile, it never holds more than one value of each, and the next event tells them all.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace orvik::upnp {

class PendingEvent {
 public:
  // Folds in a GENA property set; `order` is its place among those folded in (GUPnP's SEQ), so that one that
  // comes late never undoes a later value. False, and nothing folded in, when it is not a property set.
  bool Fold(std::string_view property_set, uint32_t order);
  bool empty() const;
  // The property set that tells everything waiting, which then waits no more.
  std::string Take();

 private:
  struct Value {
    std::string text;  // of the variable, or the whole element of a LastChange entry
    uint32_t order = 0;
    bool waiting = false;
  };
  // Instance, state variable, channel.
  using ChangeKey = std::tuple<std::string, std::string, std::string>;

  static bool Put(Value& value, std::string text, uint32_t order);
  bool FoldLastChange(std::string_view text, uint32_t order);
  std::string TakeLastChange();

  std::map<std::string, Value, std::less<>> variables_;
  std::map<ChangeKey, Value> changes_;
  std::string event_tag_;  // LastChange's opening Event tag, with its namespaces
};

// `text` escaped for XML content or, with quotes escaped too, an attribute value.
std::string EscapeXml(std::string_view text);

}  // namespace orvik::upnp
