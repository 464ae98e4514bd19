// A private server for the session tests: registry, endpoint pipe directory
// and event log in a temporary directory, and the scripted peer on the pipe.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"
#include "tests/support/wspeer/wspeer.h"

namespace soaptest {

// Tests derive from this class, write any server values they need, and then call StartPeer with
// their script. The environment variables affect the whole process, so two such fixtures cannot be
// active in it at once.
class PeerFixture : public ::testing::Test {
 protected:
  std::filesystem::path top;
  std::unique_ptr<wspeer::Peer> peer;

  void SetUp() override {
    char tmpl[] = "/tmp/vxwspeerXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    top = tmpl;
    std::filesystem::create_directories(top / "registry");
    std::filesystem::create_directories(top / "events");
    setenv("VX_REGISTRY_DIR", (top / "registry").c_str(), 1);
    setenv("VX_ENDPOINT_DIR", (top / "pipes").c_str(), 1);
    setenv("VX_EVENTLOG_DIR", (top / "events").c_str(), 1);
  }
  void TearDown() override {
    // The peer must go first, while its pipe directory still exists. The variables are then unset
    // so that later tests in this process do not inherit paths that have been removed.
    peer.reset();
    unsetenv("VX_REGISTRY_DIR");
    unsetenv("VX_ENDPOINT_DIR");
    unsetenv("VX_EVENTLOG_DIR");
    std::filesystem::remove_all(top);
  }
  void StartPeer(wspeer::Script script) {
    peer = std::make_unique<wspeer::Peer>((top / "pipes").string(), std::move(script));
    // A failed assertion leaves only this function; the calling test goes on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(peer->Listening());
  }
  // A DWORD under "...\Halyard Server" (subkey appended when given).
  static void SetServerValue(const std::u16string& subkey, const char16_t* name, DWORD value) {
    std::u16string path = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";
    if (!subkey.empty()) path += u"\\" + subkey;
    HKEY key = 0;
    // Opens the key or creates it if absent, so repeated calls can add several values to one key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0);
    RegCloseKey(key);
  }
  static std::vector<PLAT_EVENT_RECORD_T> Events() {
    std::vector<PLAT_EVENT_RECORD_T> records;
    platEventLogRead("Visual Morvex 12.0 Web Application Server", &records);
    return records;
  }
};
}  // namespace soaptest
