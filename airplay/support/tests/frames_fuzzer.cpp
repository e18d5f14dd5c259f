/*
 * Sends the input through an encrypted writer and reader over a socket pair, then sends the same
 * bytes raw, and aborts if the plain text comes back changed. One thread does both ends, so
 * everything written has to wait in the socket until the read.
 */
#include "airplay/support/net/encrypted_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const ByteView input(data, size);
  // The input is sent twice: as plain text, which must arrive intact, and then as raw frames.
  int ends[2];
  if (size > 20000 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0) return 0;
  const orvik::UniqueFd near(ends[0]), far(ends[1]);
  static LogCategory quiet{"Quiet", "", kLogLevelOff};
  NetTransportRef writer, reader;
  NetTransportChaCha20Poly1305Configure(writer, &quiet, {}, nullptr, {}, nullptr);
  NetTransportChaCha20Poly1305Configure(reader, &quiet, {}, nullptr, {}, nullptr);
  writer->Initialize(near.get());
  reader->Initialize(far.get());
  iovec vector = MakeIOVec(input);
  IOVectors vectors(&vector, 1);
  writer->WriteV(vectors);
  send(near.get(), data, size, 0);

  // One byte more than the plain text, so the genuine frames cannot fill it and the reader goes on
  // to the raw bytes.
  Bytes buffer(size + 1);
  size_t length = 0;
  reader->Read(buffer, length);
  if (length != size || !std::equal(input.begin(), input.end(), buffer.begin())) std::abort();
  return 0;
}
