#include "airplay/support/base/data_buffer.h"

#include <algorithm>
#include <cstring>

#include "utility/c_ptr.h"

namespace airplay {
namespace {

size_t CapacityFor(size_t length) {
  if (length < 256) return 256;
  if (length < 4096) return 4096;
  const size_t step = length < 131072 ? 16384 : 131072;
  return (length + step - 1) / step * step;
}

OSStatus Fail(DataBuffer& buffer, OSStatus status) { return buffer.firstErr = status; }

}  // namespace

void DataBuffer_Init(DataBuffer& buffer, MutableByteView fixedStorage, size_t maxLength) {
  buffer.fixed = fixedStorage;
  buffer.maxGrowLen = maxLength;
  DataBuffer_Free(buffer);
}

void DataBuffer_Free(DataBuffer& buffer) {
  buffer.heap = Bytes();
  buffer.bufferLen = 0;
  buffer.firstErr = kNoErr;
}

OSStatus DataBuffer_Resize(DataBuffer& buffer, size_t length, MutableByteView* added) {
  AP_RETURN_IF_ERROR(buffer.firstErr);
  const size_t oldLength = buffer.bufferLen;
  if (length > oldLength && length > buffer.maxGrowLen) return Fail(buffer, kOverrunErr);
  if (length > buffer.Storage().size()) {
    if (length > buffer.heap.max_size() / 2) return Fail(buffer, kNoMemoryErr);
    Bytes grown(CapacityFor(length));
    std::ranges::copy(buffer.Contents(), grown.begin());
    buffer.heap = std::move(grown);
  }
  buffer.bufferLen = length;
  if (added) *added = buffer.Contents().subspan(length < oldLength ? 0 : oldLength);
  return kNoErr;
}

OSStatus DataBuffer_Shrink(DataBuffer& buffer, size_t count) {
  AP_RETURN_IF_ERROR(buffer.firstErr);
  if (count > buffer.bufferLen) return Fail(buffer, kSizeErr);
  buffer.bufferLen -= count;
  return kNoErr;
}

OSStatus DataBuffer_Append(DataBuffer& buffer, ByteView bytes) {
  return DataBuffer_Replace(buffer, buffer.bufferLen, 0, bytes);
}

OSStatus DataBuffer_Replace(DataBuffer& buffer, size_t offset, size_t oldLength, size_t newLength) {
  AP_RETURN_IF_ERROR(buffer.firstErr);
  const size_t length = buffer.bufferLen;
  if (offset > length && oldLength != 0) return Fail(buffer, kSizeErr);
  if (oldLength > SIZE_MAX - offset) return Fail(buffer, kSizeErr);
  if (offset <= length && offset + oldLength > length) return Fail(buffer, kRangeErr);

  const size_t tail = offset > length ? 0 : length - offset - oldLength;
  if (newLength > SIZE_MAX - offset - tail) return Fail(buffer, kSizeErr);
  AP_RETURN_IF_ERROR(DataBuffer_Resize(buffer, offset + newLength + tail));
  uint8_t* const at = buffer.Storage().data() + offset;
  if (tail != 0) std::memmove(at + newLength, at + oldLength, tail);
  return kNoErr;
}

OSStatus DataBuffer_Replace(DataBuffer& buffer, size_t offset, size_t oldLength, ByteView bytes) {
  AP_RETURN_IF_ERROR(DataBuffer_Replace(buffer, offset, oldLength, bytes.size()));
  std::ranges::copy(bytes, buffer.Contents().begin() + offset);
  return kNoErr;
}

OSStatus DataBuffer_AppendV(DataBuffer& buffer, std::string_view format, FormatArgs args) {
  const int length =
      VCPrintF([&](std::string_view text) { return DataBuffer_Append(buffer, AsBytes(text)); }, format, args);
  return std::min(length, 0);
}

OSStatus DataBuffer_Commit(DataBuffer& buffer, ByteView& contents) {
  AP_RETURN_IF_ERROR(buffer.firstErr);
  contents = buffer.Contents();
  buffer.firstErr = kAlreadyInUseErr;
  return kNoErr;
}

Bytes DataBuffer_Disown(DataBuffer& buffer) {
  Bytes contents = buffer.heap.empty() ? ToBytes(buffer.Contents()) : std::move(buffer.heap);
  contents.resize(buffer.bufferLen);
  DataBuffer_Free(buffer);
  return contents;
}

OSStatus DataBuffer_Detach(DataBuffer& buffer, Bytes& contents) {
  AP_RETURN_IF_ERROR(buffer.firstErr);
  contents = DataBuffer_Disown(buffer);
  return kNoErr;
}

OSStatus DataBuffer_DetachCString(DataBuffer& buffer, std::string& text) {
  AP_RETURN_IF_ERROR(buffer.firstErr);
  text = AsText(buffer.Contents());
  DataBuffer_Free(buffer);
  return kNoErr;
}

OSStatus DataBuffer_AppendANSIFile(DataBuffer& buffer, FILE* file) {
  AP_RETURN_IF_ERROR(buffer.firstErr);
  Bytes chunk(32768);
  while (const size_t count = fread(chunk.data(), 1, chunk.size(), file)) {
    AP_RETURN_IF_ERROR(DataBuffer_Append(buffer, ByteView(chunk).first(count)));
  }
  return ferror(file) ? ErrnoStatus() : kNoErr;
}

OSStatus DataBuffer_AppendFile(DataBuffer& buffer, const std::string& path) {
  const orvik::CPtr<FILE, fclose> file(fopen(path.c_str(), "rbe"));
  return file ? DataBuffer_AppendANSIFile(buffer, file.get()) : ErrnoStatus();
}

OSStatus DataBuffer_RunProcessAndAppendOutput(DataBuffer& buffer, const std::string& commandLine) {
  const orvik::CPtr<FILE, pclose> output(popen(commandLine.c_str(), "re"));
  return output ? DataBuffer_AppendANSIFile(buffer, output.get()) : ErrnoStatus();
}

}  // namespace airplay
