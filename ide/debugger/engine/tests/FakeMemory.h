// The program's memory for the read tests: a byte map with holes that every
// read of the debuggee context goes to while the map lives.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "engine/DebuggeeContext.h"

// The program's memory: bytes by address; a missing address is unreadable.
struct FakeMemory {
  std::map<uint32_t, uint8_t> bytes;
  int reads = 0;
  FakeMemory() {
    dbg::CDebuggeeContext::Get().SetReader([this](uint32_t a, void* out, size_t n) {
      reads++;
      for (size_t i = 0; i < n; i++) {
        auto it = bytes.find(a + uint32_t(i));
        if (it == bytes.end()) return false;
        static_cast<uint8_t*>(out)[i] = it->second;
      }
      return true;
    });
  }
  ~FakeMemory() { dbg::CDebuggeeContext::Get().SetReader(nullptr); }
  void put(uint32_t a, const std::string& s) {
    for (size_t i = 0; i < s.size(); i++) bytes[a + uint32_t(i)] = uint8_t(s[i]);
  }
  void put32(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; i++) bytes[a + uint32_t(i)] = uint8_t(v >> (8 * i));
  }
};
