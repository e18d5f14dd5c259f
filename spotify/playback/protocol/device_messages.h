#pragma once

// The registration of the device with the service. Fields named by number have no known meaning.

#include <cstdint>
#include <string_view>

#include "spotify/connection/pb_codec.h"
#include "spotify/core/sp_types.h"

namespace orvik::spotify {

// A further name of the device.
struct DeviceAlias {
  uint32_t id = 0;
  FixedText<65> name;
  bool is_group = false;

  static constexpr auto Schema() {
    using M = DeviceAlias;
    return std::tuple{PbField(1, &M::id), PbField(2, &M::name), PbField(3, &M::is_group)};
  }
};

// Bit n stands for media format n.
struct FormatSet {
  uint64_t media_formats = 0;

  static constexpr auto Schema() { return std::tuple{PbField(2, &FormatSet::media_formats)}; }
};

// Everything that the service is told about the device.
struct DevicesRequest {
  std::string_view brand;
  std::string_view model;
  std::string_view device_id;
  FixedText<65> name;
  uint64_t field_7 = 0;
  ByteView registration_blob;
  std::string_view version;
  std::string_view client_id;
  int32_t device_type = 0;
  bool field_16 = false;
  std::string_view partner;
  uint32_t volume_steps = 0;
  std::string_view platform;
  bool connect_disabled = false;
  bool is_group = false;
  uint32_t product_id = 0;
  bool field_23 = false;
  FixedVector<DeviceAlias, kSpMaxDeviceAliases> aliases;
  ByteView state_request;  // Encoded.
  FixedVector<FormatSet, kSpMaxFormatSets> formats;
  uint64_t capabilities = 0;
  bool field_31 = false;

  static constexpr auto Schema() {
    using M = DevicesRequest;
    return std::tuple{PbField(1, &M::brand),          PbField(2, &M::model),
                      PbField(3, &M::device_id),      PbField(5, &M::name),
                      PbField(7, &M::field_7),        PbField(10, &M::registration_blob),
                      PbField(11, &M::version),       PbField(12, &M::client_id),
                      PbField(15, &M::device_type),   PbField(16, &M::field_16),
                      PbField(17, &M::partner),       PbField(18, &M::volume_steps),
                      PbField(19, &M::platform),      PbField(20, &M::connect_disabled),
                      PbField(21, &M::is_group),      PbField(22, &M::product_id),
                      PbField(23, &M::field_23),      PbField(25, &M::aliases),
                      PbField(27, &M::state_request), PbField(28, &M::formats),
                      PbField(29, &M::capabilities),  PbField(31, &M::field_31)};
  }
};

// Decoded and not used.
struct RegistrationDetail {
  uint64_t field_1 = 0;
  uint32_t field_2 = 0;

  static constexpr auto Schema() {
    return std::tuple{PbField(1, &RegistrationDetail::field_1), PbField(2, &RegistrationDetail::field_2)};
  }
};

// The service's answer to a first registration on a connection.
struct DevicesResponse {
  uint64_t field_1 = 0;
  uint64_t field_2 = 0;
  FixedText<128> image_base_url;
  FixedText<32> field_4;
  int32_t api_rate_limit = 0;
  FixedText<32> field_6;
  FixedVector<uint8_t, 254> registration_blob;  // Sent back with every later registration.
  uint64_t next_message_id = 0;
  RegistrationDetail detail;
  uint32_t state_refresh_interval_s = 3600;

  static constexpr auto Schema() {
    using M = DevicesResponse;
    return std::tuple{PbField(1, &M::field_1),
                      PbField(2, &M::field_2),
                      PbField(3, &M::image_base_url),
                      PbField(4, &M::field_4),
                      PbField(5, &M::api_rate_limit),
                      PbField(6, &M::field_6),
                      PbField(10, &M::registration_blob),
                      PbField(11, &M::next_message_id),
                      PbField(12, &M::detail),
                      PbField(21, &M::state_refresh_interval_s)};
  }
};

}  // namespace orvik::spotify
