/*
 * Loads the shared key of the node link and makes the nonces and HMAC-SHA256 proofs with which
 * both sides show that they hold it. Failures come back as empty strings, which callers must treat
 * as a refusal.
 */
#include "HalyardServer/nodes/NodeLinkKey.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/core/ServerSettings.h"
#include "HalyardServer/wire/CDescriptor.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace {
enum : size_t { MAX_KEY_BYTES = 4096 };

// High half first: byte 0x3A becomes "3a".
std::string hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}
}  // namespace

std::string ReadNodeLinkKeyFile(const std::string& path) {
  CDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsValid()) return {};
  struct stat st{};
  // Checks the opened descriptor, not the path, so they apply to the very file that is read.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return {};
  // The mask includes the set-id and sticky bits, so only exactly 0600 or 0400 passes; 0640 does
  // not.
  mode_t mode = st.st_mode & 07777;
  if (mode != 0600 && mode != 0400) return {};
  if (st.st_size < off_t(NODE_LINK_MIN_KEY_BYTES) || st.st_size > off_t(MAX_KEY_BYTES)) return {};
  // The bytes are kept as they are, a final line break included, so both nodes need identical
  // files.
  std::string key(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd.Get(), key.data() + got, key.size() - got);
    if (n <= 0) return {};
    got += size_t(n);
  }
  return key;
}

std::string LoadNodeLinkKey() {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(HALYARD_SERVER_KEY), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return {};
  char16_t path[1024] = {};
  // Two bytes stay free, so the text ends in a zero even if the value fills the buffer.
  DWORD type = 0, size = sizeof path - 2;
  LSTATUS rc = RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(u"NodeLinkKeyFile"), nullptr, &type,
                                reinterpret_cast<BYTE*>(path), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  std::u16string text(path, size / 2);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  if (text.empty()) return {};
  return ReadNodeLinkKeyFile(ToUtf8(text));
}

std::string NewNodeLinkNonce() {
  unsigned char bytes[NODE_LINK_NONCE_DIGITS / 2];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  return hex(bytes, sizeof bytes);
}

// The fixed length matters because proofs join two nonces without a separator.
bool IsNodeLinkNonce(const std::string& text) {
  if (text.size() != NODE_LINK_NONCE_DIGITS) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string NodeLinkProof(const std::string& key, const std::string& message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
            message.size(), mac, &length))
    return {};
  return hex(mac, length);
}

bool NodeLinkProofEquals(const std::string& a, const std::string& b) {
  // Empty proofs do not match, so two failed HMAC calls do not count as agreement. Sizes are
  // compared first because CRYPTO_memcmp reads the same length from both; its time does not depend
  // on where they differ.
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
