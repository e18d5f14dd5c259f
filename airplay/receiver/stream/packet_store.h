#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "airplay/receiver/audio/block_allocator.h"
#include "airplay/receiver/wire/serial_number.h"

namespace airplay {

// One received packet. The header sits in front of the packet's bytes, in one block of the allocator.
struct AirTunesBufferNode {
  AirTunesBufferNode* next = nullptr;  // Towards the newest; null at the end and while not filed.
  AirTunesBufferNode* prev = nullptr;
  std::span<uint8_t> data;       // The RTP packet as it arrived.
  std::span<const uint8_t> pcm;  // Once decoded: what is left to play, in a buffer shared by all nodes.
  uint32_t ts = 0;               // RTP time of the first frame still to be played.
  uint32_t seq = 0;
  size_t allocatedSize = 0;
  bool filed = false;
  bool begun = false;   // Some of it has been played or dropped.
  bool zombie = false;  // Freed, but the allocator cannot take it back until its neighbours have gone.
};

// The packets that wait to be played (the "busy list"), oldest first, and the memory they live in.
// Nothing allocates after construction. Not thread-safe.
class PacketStore {
 public:
  using Node = AirTunesBufferNode;

  // Room for `nodeCount` packets of up to `packetSize` bytes, freed in any order.
  static PacketStore WithFixedNodes(size_t nodeCount, size_t packetSize);
  // `poolSize` bytes of packets that are filed and freed in order.
  static PacketStore WithRing(size_t poolSize);

  // A node that is not filed yet, or null when the pool is exhausted.
  Node* NewNode(size_t packetSize);

  // Frees a node, filed or not. One that the allocator refuses lingers, unseen, until it can go.
  void FreeNode(Node& node);

  // Frees the nodes from `fromSeq`, or from the oldest, up to but not including `untilSeq`.
  void FreeRange(SequenceSpace space, std::optional<uint32_t> fromSeq, uint32_t untilSeq);

  // Frees the nodes of one sequence number, wherever they are filed.
  void FreeSeq(uint32_t seq);

  void Append(Node& node);

  // False, and not filed, when the timestamp is taken or playing has already passed it.
  bool InsertByTimestamp(Node& node);

  Node* oldest() const { return oldest_; }
  size_t busyNodeCount() const { return busyNodeCount_; }

 private:
  explicit PacketStore(std::unique_ptr<BlockAllocator> allocator) : allocator_(std::move(allocator)) {}

  static Node* Following(const Node& node);
  bool Release(Node& node);
  void InsertAfter(Node* before, Node& node);
  void Unlink(Node& node);

  std::unique_ptr<BlockAllocator> allocator_;
  Node* oldest_ = nullptr;
  Node* newest_ = nullptr;
  size_t busyNodeCount_ = 0;
};

}  // namespace airplay
