/* libovad: decodes an MP2, AAC or PCM byte stream to interleaved stereo PCM, and builds ADTS frames.
 *
 * Calls on different handles may run on different threads; calls on one handle must not overlap. With an
 * unknown handle a function returns false, 0 or NULL and does nothing. This header is C as well as C++. */

#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
/* A C caller may pass any number, so in C++ too every number must be a value of the enumeration. */
#define OVAD_ENUM_BASE : unsigned
#else
#define OVAD_ENUM_BASE
#endif

typedef uint32_t OVADHandle;

typedef enum OVADCodec OVAD_ENUM_BASE {
  OVAD_CODEC_UNDEFINED = 0,
  OVAD_CODEC_MP2 = 1,
  OVAD_CODEC_AAC = 2, /* an ADTS stream */
  OVAD_CODEC_PCM_S8 = 3,
  OVAD_CODEC_PCM_S16LE = 4,
  OVAD_CODEC_PCM_S24LE = 5, /* three bytes a sample */
  OVAD_CODEC_PCM_S32LE = 6
} OVADCodec;

typedef enum OVADSampleFormat OVAD_ENUM_BASE {
  OVAD_SAMPLE_FMT_UNDEFINED = 0,
  OVAD_SAMPLE_FMT_S16 = 1,
  OVAD_SAMPLE_FMT_S32 = 2
} OVADSampleFormat;

bool ovad_create(OVADHandle* handle);
bool ovad_destroy(OVADHandle handle);

/* Starts a new stream. PCM input is stereo and needs its rate; for MP2 and AAC an input rate of 0 takes the
 * stream's. An output rate of 0 keeps the input rate. */
bool ovad_decoder_init(OVADHandle handle, OVADCodec codec, OVADSampleFormat sample_format, int in_sample_rate,
                       int out_sample_rate);
/* Ends the stream; the handle stays valid. */
void ovad_decoder_term(OVADHandle handle);

/* Decodes the bytes and appends the PCM that they yield. MP2 and AAC may be cut anywhere. */
bool ovad_decoder_decode_data(OVADHandle handle, int size, const uint8_t* data);
/* Appends the frames that the decoder still holds. It takes no more data until the next ovad_decoder_init. */
bool ovad_decoder_flush(OVADHandle handle);
/* Removes up to `num_bytes` from the start of the PCM. */
void ovad_decoder_drop(OVADHandle handle, unsigned num_bytes);

/* The rate and channel count of the PCM; both 0 until some has been produced. The spelling is part of the
 * interface. */
void ovad_docoder_pcm_data_format(OVADHandle handle, int* sample_rate, int* channels);
unsigned ovad_decoder_pcm_data_size(OVADHandle handle);
/* Owned by the decoder; valid until the next call that changes it. */
const uint8_t* ovad_decoder_pcm_data(OVADHandle handle);

/* Puts an ADTS header before a raw AAC frame. The object type is 1 (Main) or 2 (LC). Channel mode 1 is
 * stereo; any other but 0 leaves the channel configuration to the stream. 64 zero bytes follow the frame, for
 * decoders that read ahead. Release it with ovad_adts_free_frame. */
bool ovad_adts_create_frame(int object_type, int channel_mode, int sample_rate, unsigned payload_size,
                            const uint8_t* payload, unsigned* frame_size, uint8_t** frame);
void ovad_adts_free_frame(uint8_t* frame);

#undef OVAD_ENUM_BASE
#ifdef __cplusplus
}
#endif
