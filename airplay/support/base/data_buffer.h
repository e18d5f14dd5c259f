#pragma once

#include <cstdio>
#include <limits>
#include <string>

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/status.h"
#include "airplay/support/text/printf.h"

namespace airplay {

// A bounded byte buffer that starts in the caller's storage and moves to the heap when it outgrows it.
// The first error sticks, so a run of appends can be checked once at the end.
struct DataBuffer {
  static constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

  DataBuffer() = default;
  DataBuffer(MutableByteView fixedStorage, size_t maxLength) : fixed(fixedStorage), maxGrowLen(maxLength) {}
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;

  MutableByteView Storage() { return heap.empty() ? fixed : MutableByteView(heap); }
  MutableByteView Contents() { return Storage().first(bufferLen); }
  ByteView Contents() const { return (heap.empty() ? ByteView(fixed) : ByteView(heap)).first(bufferLen); }

  MutableByteView fixed;
  Bytes heap;  // Empty while `fixed` serves.
  size_t maxGrowLen = kUnlimited;
  size_t bufferLen = 0;
  OSStatus firstErr = kNoErr;
};

void DataBuffer_Init(DataBuffer& buffer, MutableByteView fixedStorage, size_t maxLength);

// Back to the fixed storage, empty and without error.
void DataBuffer_Free(DataBuffer& buffer);

// `added` receives the new bytes after growing, and everything that is left after shrinking.
OSStatus DataBuffer_Resize(DataBuffer& buffer, size_t length, MutableByteView* added = nullptr);
OSStatus DataBuffer_Shrink(DataBuffer& buffer, size_t count);

// The bytes given to these must not lie in the buffer itself.
OSStatus DataBuffer_Append(DataBuffer& buffer, ByteView bytes);
OSStatus DataBuffer_Replace(DataBuffer& buffer, size_t offset, size_t oldLength, ByteView bytes);

// Makes room for `newLength` bytes and leaves them for the caller to fill.
OSStatus DataBuffer_Replace(DataBuffer& buffer, size_t offset, size_t oldLength, size_t newLength);

OSStatus DataBuffer_AppendV(DataBuffer& buffer, std::string_view format, FormatArgs args);
template <typename... Args>
OSStatus DataBuffer_AppendF(DataBuffer& buffer, std::string_view format, const Args&... args) {
  return DataBuffer_AppendV(buffer, format, MakeFormatArgs(args...));
}

// Lends the contents and refuses every later change with kAlreadyInUseErr.
OSStatus DataBuffer_Commit(DataBuffer& buffer, ByteView& contents);

// These hand the contents over and leave the buffer as DataBuffer_Free does. Only Disown ignores a kept
// error.
OSStatus DataBuffer_Detach(DataBuffer& buffer, Bytes& contents);
OSStatus DataBuffer_DetachCString(DataBuffer& buffer, std::string& text);
Bytes DataBuffer_Disown(DataBuffer& buffer);

OSStatus DataBuffer_AppendANSIFile(DataBuffer& buffer, FILE* file);
OSStatus DataBuffer_AppendFile(DataBuffer& buffer, const std::string& path);
OSStatus DataBuffer_RunProcessAndAppendOutput(DataBuffer& buffer, const std::string& commandLine);

}  // namespace airplay
