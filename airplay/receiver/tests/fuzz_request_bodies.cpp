// What a sender writes into requests, other than property lists.

#include "airplay/receiver/wire/dmap.h"
#include "airplay/receiver/wire/sdp.h"
#include "airplay/receiver/wire/server_info_json.h"
#include "airplay/receiver/wire/text_parameters.h"
#include "airplay/receiver/wire/transport_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const std::string_view text = AsText({data, size});
  ParseAnnouncement(text);
  ParseTransportHeader(text);
  // The JSON is made only from metadata that parsed, as the optional is empty otherwise.
  if (const auto metadata = ParseDMAPMetadata({data, size})) MakeServerInfoJSON(*metadata);
  for (const std::string_view line : SplitParameterLines(text)) {
    if (const auto parameter = ParseTextParameter(line)) {
      // Both parsers get the value whatever the parameter is called, so that the fuzzer need not
      // hit on the right name before it reaches them.
      ParseVolumeParameter(parameter->value);
      ParseProgressParameter(parameter->value);
    }
  }
  return 0;
}
