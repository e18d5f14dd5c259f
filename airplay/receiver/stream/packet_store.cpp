#include "airplay/receiver/stream/packet_store.h"

#include <type_traits>
#include <utility>

namespace airplay {
namespace {

static_assert(std::is_trivially_destructible_v<AirTunesBufferNode>, "nodes vanish with their pool");

constexpr size_t BlockSizeFor(size_t packetSize) {
  constexpr size_t kAlignment = alignof(AirTunesBufferNode);
  return (sizeof(AirTunesBufferNode) + packetSize + kAlignment - 1) / kAlignment * kAlignment;
}

}  // namespace

PacketStore PacketStore::WithFixedNodes(size_t nodeCount, size_t packetSize) {
  const size_t blockSize = BlockSizeFor(packetSize);
  return PacketStore(std::make_unique<FixedAllocator>(nodeCount * blockSize, blockSize));
}

PacketStore PacketStore::WithRing(size_t poolSize) {
  return PacketStore(std::make_unique<RingAllocator>(poolSize));
}

PacketStore::Node* PacketStore::NewNode(size_t packetSize) {
  const size_t blockSize = BlockSizeFor(packetSize);
  uint8_t* block = allocator_->Get(blockSize);
  if (!block) return nullptr;
  Node* node = std::construct_at(reinterpret_cast<Node*>(block));
  node->data = {block + sizeof(Node), packetSize};
  node->allocatedSize = blockSize;
  return node;
}

void PacketStore::FreeNode(Node& node) {
  if (!Release(node)) {
    node.zombie = true;
    return;
  }
  while (oldest_ && oldest_->zombie && Release(*oldest_)) continue;
  while (newest_ && newest_->zombie && Release(*newest_)) continue;
}

void PacketStore::FreeRange(SequenceSpace space, std::optional<uint32_t> fromSeq, uint32_t untilSeq) {
  Node* node = oldest_;
  while (node && fromSeq && space.Precedes(node->seq, *fromSeq)) node = Following(*node);
  while (node && space.Precedes(node->seq, untilSeq)) FreeNode(*std::exchange(node, Following(*node)));
}

void PacketStore::FreeSeq(uint32_t seq) {
  for (Node* node = oldest_; node;) {
    Node* next = Following(*node);
    if (node->seq == seq) FreeNode(*node);
    node = next;
  }
}

PacketStore::Node* PacketStore::Following(const Node& node) {
  Node* next = node.next;
  while (next && next->zombie) next = next->next;
  return next;
}

void PacketStore::Append(Node& node) { InsertAfter(newest_, node); }

bool PacketStore::InsertByTimestamp(Node& node) {
  Node* before = newest_;
  for (; before && SampleDifference(before->ts, node.ts) > 0; before = before->prev) {
    // Decoding a packet in front of a half-played one would overwrite what is left of that.
    if (before->begun) return false;
  }
  if (before && before->ts == node.ts) return false;
  InsertAfter(before, node);
  return true;
}

bool PacketStore::Release(Node& node) {
  // The allocators keep their books outside the blocks, so the links can still be read afterwards.
  if (!allocator_->Free(reinterpret_cast<uint8_t*>(&node), node.allocatedSize)) return false;
  if (node.filed) Unlink(node);
  return true;
}

void PacketStore::InsertAfter(Node* before, Node& node) {
  Node*& link = before ? before->next : oldest_;
  node.prev = before;
  node.next = link;
  (node.next ? node.next->prev : newest_) = &node;
  link = &node;
  node.filed = true;
  ++busyNodeCount_;
}

void PacketStore::Unlink(Node& node) {
  (node.prev ? node.prev->next : oldest_) = node.next;
  (node.next ? node.next->prev : newest_) = node.prev;
  --busyNodeCount_;
}

}  // namespace airplay
