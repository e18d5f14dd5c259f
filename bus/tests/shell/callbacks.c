/*
 * Implements the library's callbacks as functions that print their arguments, and hands them out
 * in filled tables. PRINTING generates those that do nothing else. The restart callback also makes
 * the component anew, from the same table, and the samples callback fills a buffer without
 * printing.
 */
#include "bus/tests/shell/callbacks.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

/* The name serves as both the function's name and the printed word: PRINTING(master, ..., " %s",
   id) prints "! master x" for the id "x". The ## drops the comma when there are no values, as for
   `ending`. */
#define PRINTING(name, parameters, format, ...)   \
  static void name parameters {                   \
    (void)data;                                   \
    printf("! " #name format "\n", ##__VA_ARGS__); \
  }

/* Of the speakers, only the first one's type is printed, or "-" when the pointer is null. */
PRINTING(hostname, (const char* name, const char* caller, void* data), " %s %s", name, caller)
PRINTING(speakers, (const char* layout, uint32_t count, const OVDBusSpeakerProperty* first, void* data), " %s %u %s",
         layout, count, first ? first->type : "-")
PRINTING(setting, (const char* id, OVDBusActionSettingType type, OVDBusActionSettingValue value, void* data),
         " %s %u %d", id, type, value.int32_value)
PRINTING(master, (const char* id, void* data), " %s", id)
PRINTING(state, (OVDBusPlaybackState value, void* data), " %u", value)
PRINTING(progress, (uint32_t ms, void* data), " %u", ms)
PRINTING(seek, (uint32_t from, uint32_t to, void* data), " %u %u", from, to)
PRINTING(warning, (const char* text, void* data), " %s", text)
PRINTING(ending, (void* data), "")
PRINTING(ended, (void* data), "")
PRINTING(stop, (void* data), "")
PRINTING(pause, (void* data), "")
PRINTING(resume, (void* data), "")
PRINTING(shuffle, (bool on, void* data), " %d", on)
PRINTING(repeat, (OVDBusQueueRepeat mode, void* data), " %u", mode)
PRINTING(volume, (int32_t percent, bool mute, const char* id, void* data), " %d %d %s", percent, mute, id)
PRINTING(metadata, (const char* path, uint32_t flags, void* data), " %s %#x", path, flags)
PRINTING(request, (OVDBusRequest type, uint32_t argument, void* data), " %u %u", type, argument)
PRINTING(active, (void* data), "")
PRINTING(inactive, (void* data), "")
PRINTING(changed, (const char* old_id, const char* old_uid, const char* new_id, const char* new_uid, void* data),
         " %s,%s %s,%s", old_id, old_uid, new_id, new_uid)
PRINTING(clock_ready, (void* data), "")
PRINTING(clock_update, (const OVDBusClockValue* value, void* data), " %" PRIu64 " %" PRIu64, value->player_clock, value->system_clock)

static void correction(const char* type, int32_t value) { printf("! correction %s %d\n", type, value); }

static void restarted(void* data) {
  /* The data is the address of the caller's variable, so that variable must live as long as the
     client. */
  const OVDBusHandle handle = *(OVDBusHandle*)data;
  const OVDBusComponentParams params = printing_component_params();
  /* The old component has to end before another is made on the same handle. */
  ovdbus_term_component(handle);
  printf("! restarted %d\n", ovdbus_init_component(handle, &params));
}

static int get_samples(const OVDBusGetSamplesRequest* wanted, void* buffer, void* data) {
  (void)data;
  /* The size is counted in bytes: 480 samples of 16 bits fill 480 * 16 / 8 = 960. */
  memset(buffer, 0x11, wanted->num_samples * wanted->bits_per_sample / 8);
  /* `triggered` counts as 0 or 1, so 480 samples are reported as 480 or 479. */
  return (int)wanted->num_samples - wanted->triggered;
}

OVDBusClientCallbacks printing_client_callbacks(OVDBusHandle* handle) {
  /* Filled by position, so the order must follow the struct's members; the handle's address comes
     last, as the data. */
  return (OVDBusClientCallbacks){restarted, hostname, speakers, correction, setting, handle};
}

OVDBusComponentParams printing_component_params(void) {
  /* The inner tables are filled by position too, and a NULL leaves its entry empty. */
  return (OVDBusComponentParams){
      .request_bitmask = OVDBUS_REQUEST_SEEK,
      .ctrl_callbacks = {master, state, progress, seek, warning, ending, ended, stop, pause, resume, NULL, NULL,
                         shuffle, repeat, volume, metadata, request, NULL},
      .status_callbacks = {active, inactive, changed, NULL}};
}

OVDBusSocketParams printing_socket_params(void) {
  return (OVDBusSocketParams){{get_samples, clock_ready, clock_update, NULL}};
}
