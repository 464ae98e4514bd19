// The weighted rotation of one web application's slave nodes: each
// configured node stands in it as many times as its weight, in a random
// order; new remote processes take the entries in turn, skipping offline
// nodes, and the order is reshuffled each time the end is reached. The
// rotation holds one registry reference per distinct node. Its lock may be
// held while the registry's is taken, never the reverse.
#pragma once
#include <deque>
#include <mutex>
#include <vector>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/nodes/NodeRegistry.h"

class NodeRotation {
 public:
  // Built from the configuration: empty outside master mode. A host that
  // does not fit a node is left out with event 0x800000D8 naming it.
  explicit NodeRotation(const CHalyardConfig& configuration);
  ~NodeRotation();   // gives back every node
  NodeRotation(const NodeRotation&) = delete;
  NodeRotation& operator=(const NodeRotation&) = delete;

  // Brings the entries in line with the configuration; true when nodes were
  // added (then reshuffled) or removed. An unchanged configuration leaves
  // order and cursor as they are.
  bool Refresh(const CHalyardConfig& configuration);
  // The next online node with one more user, or null when none is online.
  RemoteNode* AcquireNextNode();
  // Removes every entry of the node and its reference.
  void RemoveNode(RemoteNode* node);

  // For tests: the entries and the cursor.
  std::vector<RemoteNode*> Entries() const;
  size_t Cursor() const;

 private:
  void shuffle();
  void removeLocked(RemoteNode* node);

  mutable std::mutex lock_;
  std::deque<RemoteNode*> entries_;
  size_t cursor_ = 0;
};
