// Every ALSA playback device that the player's sinks open plays silence, not the old contents of its ring,
// when the writer falls behind.
//
// A card plays its ring buffer round and round. When nothing new has been written (the CPU was stalled for
// longer than the ring lasts), it goes on past the last frame written and plays what was written one ring
// earlier, 200 ms old with the ALSA sink's default buffer, until ALSA notices the underrun. With silence fill
// the kernel clears each stretch of the ring once it has been played, so that the card plays silence instead.
// The ALSA sink offers no way to ask for the fill, but it starts from ALSA's current software parameters and
// applies them with snd_pcm_sw_params: the definition below, which the dynamic linker finds before ALSA's
// own, adds the fill to every set that this process applies, and hands it on to ALSA.

#include <dlfcn.h>

#include <cerrno>
#include <optional>

#include "utility/debug_log.h"

namespace {

// ALSA's handles, which only pass through here.
struct Pcm;
struct SoftwareParameters;
using Frames = unsigned long;  // snd_pcm_uframes_t

struct Alsa {
  int (*apply)(Pcm*, SoftwareParameters*);
  int (*boundary)(const SoftwareParameters*, Frames*);
  int (*threshold)(const SoftwareParameters*, Frames*);
  int (*size)(const SoftwareParameters*, Frames*);
  int (*set_threshold)(Pcm*, SoftwareParameters*, Frames);
  int (*set_size)(Pcm*, SoftwareParameters*, Frames);
};

// Each function's default version, which a program linked today calls: ALSA keeps older ones beside some.
template <typename Function>
void Find(void* library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(dlsym(library, name));
}

// Whoever calls snd_pcm_sw_params has loaded ALSA's library already.
const Alsa& LoadAlsa() {
  static const Alsa alsa = [] {
    Alsa found{};
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return found;
    Find(library, "snd_pcm_sw_params", found.apply);
    Find(library, "snd_pcm_sw_params_get_boundary", found.boundary);
    Find(library, "snd_pcm_sw_params_get_silence_threshold", found.threshold);
    Find(library, "snd_pcm_sw_params_get_silence_size", found.size);
    Find(library, "snd_pcm_sw_params_set_silence_threshold", found.set_threshold);
    Find(library, "snd_pcm_sw_params_set_silence_size", found.set_size);
    return found;
  }();
  return alsa;
}

struct Silence {
  Frames threshold = 0;
  Frames size = 0;
};

// What the caller asked for, or nothing if ALSA's library lacks a function.
std::optional<Silence> Asked(const Alsa& alsa, const SoftwareParameters* parameters) {
  Silence asked;
  if (!alsa.threshold || !alsa.size || !alsa.set_threshold || !alsa.set_size || !alsa.boundary) return {};
  if (alsa.threshold(parameters, &asked.threshold) != 0 || alsa.size(parameters, &asked.size) != 0) return {};
  return asked;
}

bool Set(const Alsa& alsa, Pcm* pcm, SoftwareParameters* parameters, Silence silence) {
  return alsa.set_threshold(pcm, parameters, silence.threshold) == 0 &&
         alsa.set_size(pcm, parameters, silence.size) == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int snd_pcm_sw_params(Pcm* pcm,
                                                                        SoftwareParameters* parameters) {
  const Alsa& alsa = LoadAlsa();
  if (!alsa.apply) return -ENOSYS;
  const auto asked = Asked(alsa, parameters);
  if (!asked) return alsa.apply(pcm, parameters);
  // A threshold of 0 and a size of the boundary: all that has been played is cleared as soon as it is.
  Silence fill;
  if (alsa.boundary(parameters, &fill.size) == 0 && Set(alsa, pcm, parameters, fill)) {
    const int applied = alsa.apply(pcm, parameters);
    if (applied == 0) return 0;
    orvik::DebugLog::Output(orvik::DebugLog::WARNING, "ALSA output: no silence fill: %d\n", applied);
  }
  // A device that refuses the fill plays as it would have without it.
  Set(alsa, pcm, parameters, *asked);
  return alsa.apply(pcm, parameters);
}
