// Test fixtures of the transport: a connected socket pair and raw access to
// its far end, as an odd peer would write it.
#pragma once
#include <sys/socket.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "HalyardServer/wire/CDescriptor.h"
#include "HalyardServer/wire/CMessageTransporter.h"

struct WirePair {
  CDescriptor near, far;
  WirePair() {
    if (!MakeSocketPair(near, far)) throw std::runtime_error("socketpair");
  }
  // Writes raw bytes on the far end.
  void put(const std::string& bytes) const { ::send(far.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads exactly n raw bytes from the far end (fewer at its end).
  std::string take(size_t n) const {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::recv(far.Get(), out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += size_t(r);
    }
    out.resize(got);
    return out;
  }
};

// A record of `id` built the way every sender builds it.
inline std::vector<BYTE> wireRecord(DWORD id, bool replyExpected = false, const std::u16string& name = {}) {
  std::vector<BYTE> record(CMessageTransporter::MessageSize(id));
  CMessageTransporter::InitMessage(record.data(), id, replyExpected, name);
  return record;
}

inline std::string wireBytes(const std::vector<BYTE>& v) { return std::string(v.begin(), v.end()); }
