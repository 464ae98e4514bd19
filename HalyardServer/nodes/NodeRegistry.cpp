/*
 * Maps each host and port pair to one heap-allocated node, so callers that name the same pair
 * share one object and its online flag. References keep a node in the map, users keep just its
 * memory, and whichever count falls to zero last leads to the delete. A node that loses its last
 * reference while in use lives on outside the map, where a later AcquireNode does not find it and
 * creates a second one for the same pair.
 */
#include "HalyardServer/nodes/NodeRegistry.h"

#include <map>
#include <mutex>
#include <utility>

#include "HalyardServer/nodes/CRemoteProcess.h"

namespace {
// Keys order by the host's code units, a shorter prefix first, then by port:
// the order of std::u16string and of the pair.
using NodeKey = std::pair<std::u16string, uint16_t>;

struct NodeRegistry {
  std::mutex lock;
  std::map<NodeKey, RemoteNode*> nodes;
};

NodeRegistry& registry() {
  static NodeRegistry* r = new NodeRegistry;   // lives for the whole process
  return *r;
}

std::atomic<NodeProbe> probe{&ProbeNode};

NodeKey keyOf(const RemoteNode& node) { return {NodeHostText(node), node.port}; }

// Under the lock: one reference less; the node leaves the registry at none
// and is destroyed when it has no users.
void dropReference(NodeRegistry& r, RemoteNode* node) {
  // The pointer is compared as well as the key: a node kept alive by its users may share its key
  // with a newer registered one, which must not lose a reference.
  auto it = r.nodes.find(keyOf(*node));
  if (it != r.nodes.end() && it->second == node) {
    if (node->references) node->references--;
    if (node->references) return;
    r.nodes.erase(it);
  }
  if (node->users == 0) delete node;
}
}  // namespace

bool NodeHostFits(const std::u16string& host) {
  if (host.size() >= NODE_HOST_BYTES) return false;
  for (char16_t c : host)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c > 0xFF) return false;
  return true;
}

std::u16string NodeHostText(const RemoteNode& node) {
  std::u16string out;
  // Going through uint8_t keeps a byte such as 0xE9 at 0x00E9 where char is signed; a direct cast
  // would give 0xFFE9.
  for (size_t i = 0; i < NODE_HOST_BYTES && node.host[i]; ++i) out.push_back(char16_t(uint8_t(node.host[i])));
  return out;
}

RemoteNode* AcquireNode(const std::u16string& host, uint16_t port) {
  NodeRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  NodeKey key{host.substr(0, NODE_HOST_BYTES - 1), port};
  auto it = r.nodes.find(key);
  if (it != r.nodes.end()) {
    it->second->references++;
    return it->second;
  }
  auto* node = new RemoteNode;
  for (size_t i = 0; i < key.first.size(); ++i) node->host[i] = char(uint8_t(key.first[i]));
  node->port = port;
  node->references = 1;
  r.nodes.emplace(key, node);
  return node;
}

void ReleaseNode(RemoteNode* node) {
  if (!node) return;
  NodeRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  dropReference(r, node);
}

void MarkNodeOffline(RemoteNode* node) {
  NodeRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  node->online = 0;
}

void ReleaseNodeUser(RemoteNode* node) {
  if (!node) return;
  NodeRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  // fetch_sub returns the count before the call, so 1 here means the last user has gone.
  if (node->users.fetch_sub(1) != 1) return;
  auto it = r.nodes.find(keyOf(*node));
  bool registered = it != r.nodes.end() && it->second == node;
  if (!registered && node->users == 0) delete node;
}

void ReconnectOfflineNodes() {
  NodeRegistry& r = registry();
  std::unique_lock<std::mutex> hold(r.lock);
  auto it = r.nodes.begin();
  while (it != r.nodes.end()) {
    RemoteNode* node = it->second;
    if (node->online) {
      ++it;
      continue;
    }
    NodeKey key = it->first;
    // This hold keeps the node alive and in the map while the lock is dropped for the probe.
    node->references++;
    hold.unlock();
    bool back = probe.load()(node);
    if (back) node->online = 1;
    hold.lock();
    // The map may have changed while unlocked: go on after this key.
    node->references--;
    auto at = r.nodes.find(key);
    if (node->references == 0 && at != r.nodes.end() && at->second == node) {
      at = r.nodes.erase(at);
      if (node->users == 0) delete node;
      it = at;
    } else {
      // upper_bound works even if the key was erased meanwhile, and moving strictly forward ends
      // the pass although nodes stay offline.
      it = r.nodes.upper_bound(key);
    }
  }
}

void SetNodeProbe(NodeProbe p) { probe = p ? p : &ProbeNode; }

size_t RegisteredNodeCount() {
  NodeRegistry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.nodes.size();
}
