// The player's ALSA devices clear their rings behind what they have played, however their software parameters
// are applied: by a caller outside ALSA's library, as the ALSA sink applies them, and by ALSA itself.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

struct Pcm;
struct SoftwareParameters;
using Frames = unsigned long;

}  // namespace

// The definition of the player's pipeline library, which is what the ALSA sink calls too.
extern "C" int snd_pcm_sw_params(Pcm* pcm, SoftwareParameters* parameters);

namespace {

constexpr int kPlayback = 0;       // SND_PCM_STREAM_PLAYBACK
constexpr int kS16Le = 2;          // SND_PCM_FORMAT_S16_LE
constexpr int kRwInterleaved = 3;  // SND_PCM_ACCESS_RW_INTERLEAVED

class AlsaSilence : public testing::Test {
 protected:
  template <typename Function>
  Function* Find(const char* name) {
    auto* function = reinterpret_cast<Function*>(dlsym(library_, name));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  void SetUp() override {
    library_ = dlopen("libasound.so.2", RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto* open = Find<int(Pcm**, const char*, int, int)>("snd_pcm_open");
    ASSERT_NE(open, nullptr);
    // ALSA's "null" device takes any format and keeps the parameters that it was given.
    ASSERT_EQ(open(&pcm_, "null", kPlayback, 0), 0);
    ASSERT_EQ(Find<int(SoftwareParameters**)>("snd_pcm_sw_params_malloc")(&parameters_), 0);
  }

  void TearDown() override {
    if (parameters_) Find<void(SoftwareParameters*)>("snd_pcm_sw_params_free")(parameters_);
    if (pcm_) Find<int(Pcm*)>("snd_pcm_close")(pcm_);
    if (library_) dlclose(library_);
  }

  // ALSA's own call of snd_pcm_sw_params, with parameters of its choosing.
  void SetUpByAlsa() {
    auto* set = Find<int(Pcm*, int, int, unsigned, unsigned, int, unsigned)>("snd_pcm_set_params");
    ASSERT_EQ(set(pcm_, kS16Le, kRwInterleaved, 2, 44100, 1, 200'000), 0);
  }

  void ExpectFill() {
    ASSERT_EQ(Find<int(Pcm*, SoftwareParameters*)>("snd_pcm_sw_params_current")(pcm_, parameters_), 0);
    Frames boundary = 0, threshold = 1, size = 0;
    using Get = int(const SoftwareParameters*, Frames*);
    ASSERT_EQ(Find<Get>("snd_pcm_sw_params_get_boundary")(parameters_, &boundary), 0);
    ASSERT_EQ(Find<Get>("snd_pcm_sw_params_get_silence_threshold")(parameters_, &threshold), 0);
    ASSERT_EQ(Find<Get>("snd_pcm_sw_params_get_silence_size")(parameters_, &size), 0);
    EXPECT_GT(boundary, 0u);
    EXPECT_EQ(threshold, 0u);
    EXPECT_EQ(size, boundary);
  }

  void* library_ = nullptr;
  Pcm* pcm_ = nullptr;
  SoftwareParameters* parameters_ = nullptr;
};

TEST_F(AlsaSilence, AlsasOwnCallFillsThePlayedRingWithSilence) {
  SetUpByAlsa();
  ExpectFill();
}

TEST_F(AlsaSilence, ACallerOutsideAlsaThatAsksForNoFillGetsIt) {
  SetUpByAlsa();
  ASSERT_EQ(Find<int(Pcm*, SoftwareParameters*)>("snd_pcm_sw_params_current")(pcm_, parameters_), 0);
  using Set = int(Pcm*, SoftwareParameters*, Frames);
  ASSERT_EQ(Find<Set>("snd_pcm_sw_params_set_silence_size")(pcm_, parameters_, 0), 0);
  ASSERT_EQ(snd_pcm_sw_params(pcm_, parameters_), 0);
  ExpectFill();
}

}  // namespace
