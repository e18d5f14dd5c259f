// Whatever parses must be written as text that parses to the same value.

#include <cstdlib>

#include "zorev/common/json.h"
#include "zorev/common/mask.h"

using quarn::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto value = Json::parse(std::string(data, data + size));
  if (!value) return 0;
  value->asInt();
  quarn::maskedDump(*value);
  const auto again = Json::parse(value->dump());
  if (!again || !(*again == *value)) std::abort();
  return 0;
}
