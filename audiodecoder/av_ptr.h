/*
 * Gives FFmpeg objects single owners through AVPtr, whose deleter picks the matching release
 * function by pointer type, and turns FFmpeg error codes into text.
 */
#pragma once

// FFmpeg's headers, and owners for its objects.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>

namespace orvik {

// The functions taking an address clear only the local parameter. A new owned type needs its own
// overload.
struct AVRelease {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
  void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};

template <typename T>
using AVPtr = std::unique_ptr<T, AVRelease>;

inline std::string AVErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

}  // namespace orvik
