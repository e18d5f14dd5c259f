#include "spotify/core/device_records.h"

namespace orvik::spotify {
namespace {

// A value of SpConfig::device_type.
struct DeviceType {
  int32_t number;
  const char* name;
};

constexpr DeviceType kDeviceTypes[] = {
    {1, "COMPUTER"},   {2, "TABLET"},      {3, "SMARTPHONE"},  {4, "SPEAKER"},     {5, "TV"},
    {6, "AVR"},        {7, "STB"},         {8, "AUDIODONGLE"}, {9, "GAMECONSOLE"}, {10, "CASTVIDEO"},
    {11, "CASTAUDIO"}, {12, "AUTOMOBILE"}, {13, "SMARTWATCH"}, {14, "CHROMEBOOK"}, {101, "CARTHING"},
    {102, "RESERVED"}, {103, "HOMETHING"},
};

}  // namespace

const char* DeviceTypeName(int32_t device_type) {
  for (const DeviceType& type : kDeviceTypes) {
    if (type.number == device_type) return type.name;
  }
  return nullptr;
}

}  // namespace orvik::spotify
