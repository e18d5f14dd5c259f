#include "airplay/support/text/ini.h"

#include "airplay/support/text/cursor.h"
#include "utility/text.h"

namespace airplay {
namespace {

bool ParseSection(std::string_view line, INIEntry& entry) {
  SkipSpace(line);
  entry = {kINIFlag_Section, TakeUntil(line, " \t]")};
  SkipSpace(line);
  if (TakeChar(line, '"')) entry.value = TakeField(line, '"');
  SkipSpace(line);
  return TakeChar(line, ']');
}

bool ParseProperty(std::string_view line, INIEntry& entry) {
  entry = {kINIFlag_Property, TakeUntil(line, " \t=")};
  SkipSpace(line);
  if (!TakeChar(line, '=')) return line.empty();
  SkipSpace(line);
  entry.value = TakeChar(line, '"') ? TakeUntil(line, "\"") : orvik::Trim(line);
  return true;
}

}  // namespace

bool INIGetNext(std::string_view& text, INIEntry& entry) {
  for (SkipSpace(text); !text.empty(); SkipSpace(text)) {
    std::string_view line = TakeLine(text);
    if (line.starts_with('#') || line.starts_with(';')) continue;
    if (TakeChar(line, '[') ? ParseSection(line, entry) : ParseProperty(line, entry)) return true;
  }
  return false;
}

}  // namespace airplay
