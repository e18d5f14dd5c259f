// dsptool COMMAND [ARGUMENTS]: the service and production tool for the DSP board and its wireless speakers.

#include <cstdio>
#include <cstring>

#include "tools/dsp/command_tables.h"
#include "utility/text.h"

namespace orvik {
namespace {

// Scripts tell wrong use (234) from an unknown command (22).
constexpr int kUsageError = -EINVAL;

constexpr uint32_t kArgumentMask = 0x3FFFFFFF;
constexpr size_t kTabWidth = 8;

void PrintCommands(const char* heading, const auto& commands) {
  std::fputs(heading, stderr);
  for (const auto& command : commands) {
    std::fprintf(stderr, "%s\t%s- %s\n", command.name, std::strlen(command.name) < kTabWidth ? "\t" : "",
                 command.help);
  }
}

void PrintUsage() {
  std::fputs("Invalid argument, please provide command. Supported commands:\n", stderr);
  PrintCommands(
      "\nMaster commands, controlling parameters on the DSP/wireless master.\n"
      "No arguments for read-operations, single argument for write operations.\n",
      master_commands);
  PrintCommands(
      "\nSpeaker commands, communicating through I2C with remote slaves.\n"
      "Single argument for read-operations, two arguments for write operations. "
      "First argument is always the speaker index.\n",
      speaker_commands);
  PrintCommands("\nOther commands. Please read the description.\n", special_commands);
}

int RefuseArguments(const RegisterCommand& command, const char* before_value) {
  const char* value = command.access == Access::kWriteOnly   ? "NEW_VAL"
                      : command.access == Access::kReadWrite ? "[NEW_VAL]"
                                                             : "";
  std::fprintf(stderr, "Invalid number of arguments. Usage: dsptool %s %s%s\nHelp for dsptool %s: %s\n",
               command.name, before_value, value, command.name, command.help);
  return kUsageError;
}

// Whether the register can be read with no value given, or written with one.
bool Takes(const RegisterCommand& command, size_t values) {
  return (values == 0 && command.access != Access::kWriteOnly) ||
         (values == 1 && command.access != Access::kReadOnly);
}

int simple_command(DspLink& dsp, uint32_t command_word, uint32_t argument) {
  argument &= kArgumentMask;
  std::fprintf(stderr, "txbuff[1]: %x\n", argument);
  const auto answer = dsp.exchange_spi({command_word, argument, 0});
  if (!answer) return dsp.error();
  PrintStatusAndValue(*answer);
  return 0;
}

int RunMasterCommand(DspLink& dsp, const RegisterCommand& command, Arguments arguments) {
  if (!Takes(command, arguments.size())) return RefuseArguments(command, "");
  if (arguments.empty()) return simple_command(dsp, SpiDevice::ReadCommand(command.code), 0);
  const auto value = NumberArgument(arguments[0]);
  return value ? simple_command(dsp, SpiDevice::WriteCommand(command.code), *value) : EINVAL;
}

int RunSpeakerCommand(DspLink& dsp, const RegisterCommand& command, Arguments arguments) {
  if (arguments.empty() || !Takes(command, arguments.size() - 1))
    return RefuseArguments(command, "SPEAKER_INDEX ");
  const auto index = NumberArgument(arguments[0]);
  if (!index) return EINVAL;
  if (arguments.size() == 1) return simple_command(dsp, SpiDevice::ReadCommand(command.code), *index & 0xFF);

  const bool takes_any_value = std::string_view(command.name) == "reboot";
  const auto value = takes_any_value ? ParseWord(arguments[1]).value_or(0) : NumberArgument(arguments[1]);
  if (!value) return EINVAL;
  return simple_command(dsp, SpiDevice::WriteCommand(command.code), (*value << 8 & 0xFF00) | (*index & 0xFF));
}

template <typename Command, size_t N>
const Command* Find(const Command (&commands)[N], std::string_view name) {
  for (const Command& command : commands) {
    if (EqualsIgnoringCase(command.name, name)) return &command;
  }
  return nullptr;
}

int Run(Arguments words) {
  if (words.empty()) {
    PrintUsage();
    return kUsageError;
  }
  DspLink dsp;
  if (dsp.init_spi().has_value()) {
    std::fprintf(stderr, "Failed to open SPI device with error: %d\n", dsp.error());
    return dsp.error();
  }

  const Arguments arguments = words.subspan(1);
  if (const auto* command = Find(master_commands, words[0]))
    return RunMasterCommand(dsp, *command, arguments);
  if (const auto* command = Find(speaker_commands, words[0]))
    return RunSpeakerCommand(dsp, *command, arguments);
  if (const auto* command = Find(special_commands, words[0])) return command->handler(dsp, arguments);
  PrintUsage();
  return EINVAL;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::Run({argv + 1, argv + argc}); }
