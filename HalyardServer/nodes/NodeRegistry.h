// The slave nodes a master server uses: one process-wide registry of nodes
// keyed by (host, port), each with its online flag, the references of the
// rotations that hold it and the users (remote processes) that run on it.
// A node stays registered while it has references; it is destroyed once it
// has neither references nor users, so a remote process may outlive its
// node's last rotation. Every function takes the registry's lock itself;
// the lock is never held while a node is probed.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/wintypes/wintypes.h"

enum : size_t { NODE_HOST_BYTES = 16 };   // 15 characters and the NUL

struct RemoteNode {
  char host[NODE_HOST_BYTES] = {};   // the configured address in the ANSI code page
  uint16_t port = 0;
  std::atomic<uint8_t> online{1};    // cleared after a failed connection, set by a good probe
  uint32_t references = 0;           // rotation holdings and transient holds
  std::atomic<uint32_t> users{0};    // remote processes using the node
};

// Whether a configured host fits a node: at most 15 characters, each one of
// the ANSI code page.
bool NodeHostFits(const std::u16string& host);
// The node's host as UTF-16.
std::u16string NodeHostText(const RemoteNode& node);

// The registered node of (host, port) with one more reference, registered
// first when there is none. The host must fit (NodeHostFits).
RemoteNode* AcquireNode(const std::u16string& host, uint16_t port);
// Drops one reference; at none the node leaves the registry, and goes when
// it has no users either.
void ReleaseNode(RemoteNode* node);
void MarkNodeOffline(RemoteNode* node);
// Drops one user; a node without references and users goes.
void ReleaseNodeUser(RemoteNode* node);
// Probes every offline node in key order, outside the lock, and sets it
// online when the probe succeeds.
void ReconnectOfflineNodes();

// How an offline node is probed (ProbeNode unless replaced, for tests).
using NodeProbe = bool (*)(RemoteNode* node);
void SetNodeProbe(NodeProbe probe);
// The number of registered nodes.
size_t RegisteredNodeCount();
