// remote-ledctl: switches the LEDs of the service remote keyboard.

#include <fcntl.h>
#include <getopt.h>
#include <linux/input.h>

#include <array>
#include <cstdio>
#include <optional>

#include "utility/text.h"
#include "utility/unique_fd.h"

namespace {

// The position is the LED's code.
constexpr std::string_view kLedLetters = "psa";
constexpr option kLongOptions[] = {{"play", required_argument, nullptr, 'p'},
                                   {"sub", required_argument, nullptr, 's'},
                                   {"addon", required_argument, nullptr, 'a'},
                                   {}};

constexpr char kUsage[] =
    "Keyremote LED\n"
    "\tTurns on/off shop keyboards LEDs.\n\n"
    "USAGE:\n"
    "\t./remote-ledctl [OPTIONS]\n\n"
    "OPTIONS:\n"
    "\t--play, -p [0|1]    Turn OFF (0) , ON (1) Play LED\n"
    "\t--sub, -s [0|1] Turn OFF (0) , ON (1) Subwoofer led\n"
    "\t--addon, -a [0|1]   Turn OFF (0) , ON (1) Add-on speaker led\n\n";

using LedStates = std::array<std::optional<bool>, kLedLetters.size()>;

// Nothing after an unrecognised option.
std::optional<LedStates> ParseOptions(int argc, char** argv) {
  LedStates states;
  for (int letter; (letter = getopt_long(argc, argv, "p:s:a:", kLongOptions, nullptr)) != -1;) {
    const size_t led = kLedLetters.find(static_cast<char>(letter));
    if (led == std::string_view::npos) return std::nullopt;
    if (const auto value = orvik::ParseInteger<unsigned>(optarg); value && *value <= 1)
      states[led] = *value == 1;
  }
  return states;
}

int SwitchLeds(const LedStates& states) {
  const orvik::UniqueFd remote(open("/dev/input/keyremote", O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!remote) {
    std::perror("Unable to open key remote");
    return 1;
  }
  for (size_t led = 0; led < states.size(); ++led) {
    if (!states[led]) continue;
    const input_event event{.type = EV_LED, .code = static_cast<uint16_t>(led), .value = *states[led]};
    if (write(remote.get(), &event, sizeof event) != sizeof event) {
      std::perror("Unable to write to key remote");
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto states = ParseOptions(argc, argv)) return SwitchLeds(*states);
  std::fputs(kUsage, stdout);
  return 0;
}
