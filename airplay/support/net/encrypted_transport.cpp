/*
 * Turns a byte stream into sealed frames and back, and can stop and resume in mid-frame when the
 * socket would block. Read hands out decrypted_ and lets ReadFrame receive, verify and decrypt the
 * next frame once that is used up. WriteV alternates between sending unsent_ and packing more of
 * the caller's bytes through GatherPayload and SealFrame. The two directions share only the socket
 * and the log, and Initialize must supply the socket before either is used.
 */
#include "airplay/support/net/encrypted_transport.h"

namespace airplay {
namespace {

constinit LogCategory gLogCategory_NetTransportChaCha20Poly1305{"NetTransportChaCha20Poly1305",
                                                                "NetTransportChaCha20Poly1305"};

using Nonce = ChaCha20Poly1305::Nonce;
constexpr size_t kLengthSize = 2;
constexpr size_t kTagSize = ChaCha20Poly1305::kTagSize;
constexpr size_t kMaxReadPayload = 16384;
constexpr size_t kMaxWritePayload = 1024;

// Holds one frame for each direction, and never reads past the end of the frame it is working on.
class EncryptedTransport : public NetTransportDelegate {
 public:
  EncryptedTransport(LogCategory& log, const SecretKey& readKey, Nonce readNonce, const SecretKey& writeKey,
                     Nonce writeNonce)
      : log_(log),
        readCipher_(readKey),
        readNonce_(readNonce),
        writeCipher_(writeKey),
        writeNonce_(writeNonce) {}

  OSStatus Initialize(SocketRef sock) override {
    sock_ = sock;
    return kNoErr;
  }

  // Fills the buffer across frame borders and keeps the surplus: with a buffer of 100 bytes and
  // two waiting frames of 60, it returns 60 + 40 and leaves 20 in decrypted_. A short count with
  // kNoErr means that no more could be had now.
  OSStatus Read(MutableByteView buffer, size_t& length) override {
    length = 0;
    while (length < buffer.size()) {
      if (decrypted_.empty()) {
        OSStatus status = ReadFrame();
        // Give the queue back after an empty frame, or a stream of them would never let go of it.
        if (status == kNoErr && decrypted_.empty()) status = EWOULDBLOCK;
        // The next call meets the same condition again.
        if (length > 0 && (status == EWOULDBLOCK || status == kConnectionErr)) break;
        // Other errors, such as a failed verification, are returned even if some bytes were
        // already copied.
        AP_RETURN_IF_ERROR(status);
      }
      const size_t count = std::min(decrypted_.size(), buffer.size() - length);
      std::copy_n(decrypted_.begin(), count, buffer.begin() + length);
      decrypted_ = decrypted_.subspan(count);
      length += count;
    }
    return kNoErr;
  }

  // On EWOULDBLOCK, bytes already packed into a frame are gone from `vectors`, so the caller must
  // call again with what is left of them, even if nothing is left, and must not offer the packed
  // bytes anew.
  OSStatus WriteV(IOVectors& vectors) override {
    for (;;) {
      // The pending frame has to leave first, because GatherPayload overwrites writeFrame_, where
      // it lies.
      if (unsent_.iov_len > 0) {
        IOVectors pending(&unsent_, 1);
        AP_RETURN_IF_ERROR(SocketWriteData(sock_, pending));
      }
      const size_t length = GatherPayload(vectors);
      if (length == 0) return kNoErr;
      AP_RETURN_IF_ERROR(SealFrame(length));
    }
  }

  bool HasBufferedInput() const override { return !decrypted_.empty(); }
  bool HasPartialInput() const override { return readOffset_ > 0 || HasBufferedInput(); }

 private:
  OSStatus ReadFrame() {
    const MutableByteView frame(readFrame_);
    const MutableByteView header = frame.first(kLengthSize);
    // readOffset_ counts the bytes of this frame received so far, so a resumed call with a
    // complete header goes straight on to the body.
    if (readOffset_ < kLengthSize) AP_RETURN_IF_ERROR(SocketReadData(sock_, header, readOffset_));
    const size_t length = orvik::LoadLittle<uint16_t>(header.data());
    // The length isn't verified yet, and 16 bits can hold up to 65535; this limit keeps the frame
    // within readFrame_.
    if (length > kMaxReadPayload) {
      AP_LOG(log_, kLogLevelWarning, "### NTCP bad size: %zu / %H\n", length, header, header.size());
      return kSizeErr;
    }
    AP_RETURN_IF_ERROR(SocketReadData(sock_, frame.first(kLengthSize + length + kTagSize), readOffset_));

    const MutableByteView payload = frame.subspan(kLengthSize, length);
    // The header goes in as associated data, so a changed length fails verification too.
    // Decryption is in place.
    if (const OSStatus status = readCipher_.Open(
            readNonce_, header, payload, frame.subspan(kLengthSize + length).first<kTagSize>(), payload)) {
      AP_LOG(log_, kLogLevelWarning, "### NTCP verify failed: %#m\n", status);
      return status;
    }
    // The nonce moves on once per verified frame, empty ones included, to stay in step with the
    // sender.
    IncrementNonce(readNonce_);
    decrypted_ = payload;
    readOffset_ = 0;
    return kNoErr;
  }

  // Copies up to kMaxWritePayload bytes into the frame and takes them off `vectors`. Two vectors
  // of 600 bytes give 600 + 424 = 1024 now and 176 on the next call; 0 means that nothing is left.
  size_t GatherPayload(IOVectors& vectors) {
    size_t length = 0;
    for (const iovec& vector : vectors) {
      const size_t count = std::min(vector.iov_len, kMaxWritePayload - length);
      std::copy_n(static_cast<const uint8_t*>(vector.iov_base), count,
                  writeFrame_.begin() + kLengthSize + length);
      length += count;
    }
    if (UpdateIOVec(vectors, length) == kNoErr) vectors = {};
    return length;
  }

  OSStatus SealFrame(size_t length) {
    const MutableByteView frame = MutableByteView(writeFrame_).first(kLengthSize + length + kTagSize);
    const MutableByteView payload = frame.subspan(kLengthSize, length);
    // The length must be stored before sealing, since the tag covers it.
    orvik::StoreLittle<uint16_t>(frame.data(), length);
    AP_RETURN_IF_ERROR(
        writeCipher_.Seal(writeNonce_, frame.first(kLengthSize), payload, payload, frame.last<kTagSize>()));
    IncrementNonce(writeNonce_);
    unsent_ = MakeIOVec(frame);
    return kNoErr;
  }

  LogCategory& log_;
  SocketRef sock_ = -1;

  ChaCha20Poly1305 readCipher_;
  Nonce readNonce_;
  Secret<kLengthSize + kMaxReadPayload + kTagSize> readFrame_;
  size_t readOffset_ = 0;
  ByteView decrypted_;  // In readFrame_; not yet handed out.

  ChaCha20Poly1305 writeCipher_;
  Nonce writeNonce_;
  Secret<kLengthSize + kMaxWritePayload + kTagSize> writeFrame_;
  iovec unsent_{};  // In writeFrame_.
};

}  // namespace

OSStatus NetTransportChaCha20Poly1305Configure(NetTransportRef& transport, LogCategory* category,
                                               const SecretKey& readKey, const Nonce* readNonce,
                                               const SecretKey& writeKey, const Nonce* writeNonce) {
  transport = std::make_unique<EncryptedTransport>(
      category ? *category : gLogCategory_NetTransportChaCha20Poly1305, readKey,
      readNonce ? *readNonce : Nonce{}, writeKey, writeNonce ? *writeNonce : Nonce{});
  return kNoErr;
}

}  // namespace airplay
