#include "HalyardServer/nodes/NodeRotation.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "HalyardServer/wire/ServerEventLog.h"

namespace {
bool usable(const CHalyardConfig::NodeConfig& node) {
  if (NodeHostFits(node.Name)) return true;
  ReportServerEvent(EVT_REMOTE_NODE_FAILED, 2, node.Name,
                    u"the host name is longer than 15 characters or outside the ANSI code page");
  return false;
}
bool masterNodes(const CHalyardConfig& c) { return c.OperationMode == HALYARD_MODE_MASTER && !c.Nodes.empty(); }

// Appends the node `Weight` times; a weight the entries cannot hold leaves
// the node out (logged) and the entries as they were.
bool append(std::deque<RemoteNode*>& entries, RemoteNode* node, const CHalyardConfig::NodeConfig& c) {
  try {
    if (c.Weight <= entries.max_size() - entries.size()) {
      entries.insert(entries.end(), c.Weight, node);
      return true;
    }
  } catch (const std::bad_alloc&) {
  }
  ReportServerEvent(EVT_REMOTE_NODE_FAILED, 2, c.Name, u"the weight is too large");
  return false;
}
}  // namespace

NodeRotation::NodeRotation(const CHalyardConfig& configuration) {
  if (masterNodes(configuration)) {
    for (const CHalyardConfig::NodeConfig& c : configuration.Nodes) {
      if (!usable(c)) continue;
      RemoteNode* node = AcquireNode(c.Name, c.Port);
      if (c.Weight == 0 || !append(entries_, node, c)) ReleaseNode(node);
    }
  }
  shuffle();
}

NodeRotation::~NodeRotation() {
  std::lock_guard<std::mutex> hold(lock_);
  while (!entries_.empty()) removeLocked(entries_.front());
}

// Every order equally likely (Fisher-Yates with the C library's generator),
// the cursor on the first entry.
void NodeRotation::shuffle() {
  for (size_t i = entries_.size(); i > 1; --i) {
    size_t j = size_t(std::rand()) % i;
    std::swap(entries_[i - 1], entries_[j]);
  }
  cursor_ = 0;
}

void NodeRotation::removeLocked(RemoteNode* node) {
  size_t before = 0;
  for (size_t i = 0; i < cursor_ && i < entries_.size(); ++i)
    if (entries_[i] == node) before++;
  entries_.erase(std::remove(entries_.begin(), entries_.end(), node), entries_.end());
  // The cursor stays on the entry it pointed at, or moves to the one after
  // the removed entries.
  cursor_ -= before;
  ReleaseNode(node);
}

void NodeRotation::RemoveNode(RemoteNode* node) {
  std::lock_guard<std::mutex> hold(lock_);
  if (std::find(entries_.begin(), entries_.end(), node) == entries_.end()) return;
  removeLocked(node);
}

bool NodeRotation::Refresh(const CHalyardConfig& configuration) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!masterNodes(configuration)) {
    bool had = !entries_.empty();
    while (!entries_.empty()) removeLocked(entries_.front());
    return had;
  }
  std::map<RemoteNode*, size_t> counts;
  for (RemoteNode* n : entries_) counts[n]++;
  bool added = false, removed = false;
  std::set<std::pair<std::u16string, uint16_t>> configured;
  for (const CHalyardConfig::NodeConfig& c : configuration.Nodes) {
    if (!NodeHostFits(c.Name)) {
      usable(c);
      continue;
    }
    configured.emplace(c.Name, c.Port);
    RemoteNode* n = AcquireNode(c.Name, c.Port);
    auto it = counts.find(n);
    size_t have = it == counts.end() ? 0 : it->second;
    bool present = std::find(entries_.begin(), entries_.end(), n) != entries_.end();
    if (have == c.Weight && present) {
      ReleaseNode(n);
      continue;
    }
    if (present) removeLocked(n);
    if (c.Weight > 0 && append(entries_, n, c)) {
      added = true;
    } else {
      // A weight set to 0 (or one too large to hold) takes the node out:
      // that changes the rotation too, so that pooled processes on it are
      // renewed.
      ReleaseNode(n);
      removed = removed || present;
    }
  }
  // Nodes of the old entries that no configured node names. One that step
  // above took out may be gone already: only nodes still among the entries
  // are looked at.
  std::set<RemoteNode*> current(entries_.begin(), entries_.end());
  for (auto& [node, count] : counts) {
    if (!current.count(node)) continue;
    if (configured.count({NodeHostText(*node), node->port})) continue;
    removeLocked(node);
    removed = true;
  }
  if (added) {
    shuffle();
    return true;
  }
  return removed;
}

RemoteNode* NodeRotation::AcquireNextNode() {
  std::lock_guard<std::mutex> hold(lock_);
  if (entries_.empty()) return nullptr;
  if (cursor_ >= entries_.size()) shuffle();
  auto skipOffline = [&] {
    while (cursor_ < entries_.size() && !entries_[cursor_]->online) cursor_++;
    return cursor_ < entries_.size();
  };
  if (!skipOffline()) {
    shuffle();
    if (!skipOffline()) return nullptr;
  }
  RemoteNode* node = entries_[cursor_++];
  node->users.fetch_add(1);
  return node;
}

std::vector<RemoteNode*> NodeRotation::Entries() const {
  std::lock_guard<std::mutex> hold(lock_);
  return {entries_.begin(), entries_.end()};
}

size_t NodeRotation::Cursor() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cursor_;
}
