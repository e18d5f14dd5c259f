/* Copies a 44,100 Hz stereo ADTS stream from standard input to standard output, with every header made anew. */

#include <stdio.h>

#include "audiodecoder/ovad.h"

int main(void) {
  uint8_t header[7], payload[8192];
  while (fread(header, sizeof header, 1, stdin) == 1) {
    const unsigned length = (header[3] & 3u) << 11 | header[4] << 3 | header[5] >> 5;
    if (length <= sizeof header || fread(payload, length - sizeof header, 1, stdin) != 1) return 1;

    unsigned frame_size;
    uint8_t* frame;
    if (!ovad_adts_create_frame(2, 1, 44100, length - sizeof header, payload, &frame_size, &frame)) return 1;
    fwrite(frame, frame_size, 1, stdout);
    ovad_adts_free_frame(frame);
  }
  return 0;
}
