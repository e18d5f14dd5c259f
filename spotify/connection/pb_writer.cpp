#include "spotify/connection/pb_writer.h"

namespace orvik::spotify {
namespace {

// The writer asks for room for the longest tag and length, whatever they turn out to be.
constexpr size_t kLongestVarint = 10;
constexpr size_t kRoomForTagAndLength = 2 * kLongestVarint;

bool HasRoom(PbWriter& writer, size_t size) {
  if (writer.output && writer.output->room() < size) writer.output.reset();
  return writer.output.has_value();
}

}  // namespace

void pbw_init(PbWriter& writer, std::span<uint8_t> buffer) { writer = {.output = PbOutput(buffer)}; }

void pbw_bytes(PbWriter& writer, uint32_t field, ByteView data) {
  if (HasRoom(writer, kRoomForTagAndLength + data.size())) writer.output->Delimited(field, data);
}

void pbw_string(PbWriter& writer, uint32_t field, std::string_view text) {
  pbw_bytes(writer, field, AsBytes(text));
}

void pbw_string_if_set(PbWriter& writer, uint32_t field, std::string_view text) {
  if (!text.empty()) pbw_string(writer, field, text);
}

void pbw_begin(PbWriter& writer, uint32_t field) {
  if (writer.depth == writer.open.size()) writer.output.reset();
  if (HasRoom(writer, kLongestVarint)) writer.open[writer.depth++] = {field, *writer.output->Begin(field)};
}

void pbw_end(PbWriter& writer) {
  if (!writer.output || writer.depth == 0) return;
  const PbWriter::OpenMessage message = writer.open[--writer.depth];
  if (!writer.output->End(message.field, message.mark)) writer.output.reset();
}

}  // namespace orvik::spotify
