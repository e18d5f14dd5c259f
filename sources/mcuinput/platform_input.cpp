/*
 * Reads the platform's selected input and switches it to media, each with one synchronous call on
 * the system bus. Both go through CallPlatform, which returns null with error set on failure. A
 * failed switch is printed but not reported to the caller.
 */
#include "sources/mcuinput/platform_input.h"

#include <cstdio>

#include "utility/gdbus.h"
#include "utility/log_priority.h"

namespace orvik::mcuinput {
namespace {

constexpr char kPlatform[] = "com.vantrell.platform";
constexpr char kPlatformPath[] = "/com/vantrell/platformmanager";
constexpr char kMediaInputId[] = "MED";

GPtr<GVariant> CallPlatform(const char* method, GPtr<GVariant> arguments, const GVariantType* reply_type,
                            GPtr<GError>& error) {
  const auto connection = Adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, Out(error)));
  if (!connection) return nullptr;
  // The timeout of -1 is GDBus's default, and the calling thread waits that long for a silent
  // service. A null reply_type accepts any reply; otherwise a reply of another type counts as an
  // error.
  return Adopt(g_dbus_connection_call_sync(connection.get(), kPlatform, kPlatformPath, kPlatform, method,
                                           arguments.get(), reply_type, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                           Out(error)));
}

}  // namespace

std::optional<Input> GetPlatformInput() {
  GPtr<GError> error;
  const auto reply = CallPlatform("GetInput", nullptr, G_VARIANT_TYPE("(a{ss})"), error);
  if (!reply) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "Failed to get current input from platform: %s\n",
                    error->message);
    return std::nullopt;
  }
  // The reply is a tuple whose only child is the dictionary. ParseInput copies the strings, so the
  // reply may be freed on return.
  return ParseInput(Adopt(g_variant_get_child_value(reply.get(), 0)).get());
}

void SelectMediaInput() {
  GPtr<GError> error;
  // g_variant_new gives a floating reference, hence Retain rather than Adopt to get one that the
  // GPtr owns.
  if (!CallPlatform("SetInput", Retain(g_variant_new("(ss)", kMediaInputId, "mcuinput")), nullptr, error)) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "Failed to set input : %s\n", error->message);
  }
}

}  // namespace orvik::mcuinput
