// The shared key that proves both ends of a node link. Each side sends a
// fresh random challenge; the master answers the slave's with the HMAC-SHA-256
// of "M", the slave's challenge and its own, the slave the master's with the
// HMAC of "S", the master's challenge and its own. The key is the content of
// the file named by the server value "NodeLinkKeyFile": owned by the
// server's user, readable by it alone (mode 0600 or 0400), at least 32 bytes.
#pragma once
#include <string>

enum : size_t { NODE_LINK_NONCE_DIGITS = 32, NODE_LINK_MIN_KEY_BYTES = 32 };

// The key, or empty when the value is missing or the file unusable.
std::string LoadNodeLinkKey();
// The key in the file at `path`, under the rules above; empty otherwise.
std::string ReadNodeLinkKeyFile(const std::string& path);
// A new challenge: 32 lower-case hexadecimal digits from the system's
// random source (empty when it fails).
std::string NewNodeLinkNonce();
// Whether `text` is a challenge in that form.
bool IsNodeLinkNonce(const std::string& text);
// The lower-case hexadecimal HMAC-SHA-256 of `message` under `key`.
std::string NodeLinkProof(const std::string& key, const std::string& message);
// Compares two proofs in time independent of where they differ.
bool NodeLinkProofEquals(const std::string& a, const std::string& b);
