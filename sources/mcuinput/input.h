#pragma once

#include <glib.h>

#include <string>

namespace orvik::mcuinput {

// A physical input, in the platform service's terms.
struct Input {
  std::string id;
  std::string name;
  std::string type;
};

// From an a{ss}. A missing key leaves its field empty, and a long value is cut.
Input ParseInput(GVariant* dictionary);

}  // namespace orvik::mcuinput
