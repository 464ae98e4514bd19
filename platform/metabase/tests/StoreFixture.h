// A store of the test's own: VX_WEBSERVER_DIR names a new temporary
// directory for the test's length, and the two classes are at hand.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/metabase/mbclasses.h"
#include "platform/metabase/mbtree.h"

// Gives each test an empty store directory and one reference to each administration class, and
// gives all of them up afterwards. The set helpers lay a METADATA_RECORD over local data and pass
// it through withKey, which holds a write handle just for the length of the call. A test that
// still holds a conflicting handle must close it before using these helpers, or the open ends as
// busy.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxmetabaseXXXXXX";
    // mkdtemp writes the chosen name into the array, so this cannot be a pointer to a string
    // constant.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("VX_WEBSERVER_DIR", dir.c_str(), 1);
    void* p = nullptr;
    ASSERT_EQ(mbCreateAdminBase(nullptr, IMSAdminBase::IID_, &p), S_OK);
    base = static_cast<IMSAdminBase*>(p);
    ASSERT_EQ(mbCreateWamAdmin(nullptr, IWamAdmin::IID_, &p), S_OK);
    wam = static_cast<IWamAdmin*>(p);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT ended SetUp early, so either pointer may still be null.
    if (wam) wam->Release();
    if (base) base->Release();
    unsetenv("VX_WEBSERVER_DIR");
    std::filesystem::remove_all(dir);
  }

  // A file that does not exist reads as an empty string.
  std::string readFile(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void writeFile(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }

  // Opens `path` for writing, runs `body` with the handle, closes it.
  template <class F>
  void withKey(const char16_t* path, F body) {
    METADATA_HANDLE h = 0;
    // A failed ASSERT returns from withKey alone: the body is skipped and the caller carries on.
    ASSERT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, path, METADATA_PERMISSION_READ | METADATA_PERMISSION_WRITE,
                            1000, &h),
              S_OK);
    body(h);
    EXPECT_EQ(base->CloseKey(h), S_OK);
  }
  // Adds the keys of `path` below the root.
  void addKeys(const char16_t* path) {
    withKey(u"/", [&](METADATA_HANDLE h) { EXPECT_EQ(base->AddKey(h, path), S_OK); });
  }
  HRESULT setString(const char16_t* path, DWORD id, const std::u16string& text, DWORD attributes = METADATA_INHERIT,
                    DWORD type = STRING_METADATA) {
    // Stays E_FAIL when withKey cannot open the key, so a caller expecting S_OK fails as well.
    HRESULT hr = E_FAIL;
    METADATA_RECORD r{id, attributes, IIS_MD_UT_FILE, type, DWORD((text.size() + 1) * 2),
                      reinterpret_cast<BYTE*>(const_cast<char16_t*>(text.c_str())), 0};
    withKey(path, [&](METADATA_HANDLE h) { hr = base->SetData(h, u"", &r); });
    return hr;
  }
  HRESULT setDword(const char16_t* path, DWORD id, DWORD value, DWORD attributes = METADATA_INHERIT,
                   DWORD userType = IIS_MD_UT_FILE) {
    HRESULT hr = E_FAIL;
    METADATA_RECORD r{id, attributes, userType, DWORD_METADATA, 4, reinterpret_cast<BYTE*>(&value), 0};
    withKey(path, [&](METADATA_HANDLE h) { hr = base->SetData(h, u"", &r); });
    return hr;
  }
  HRESULT setMulti(const char16_t* path, DWORD id, const std::vector<std::u16string>& entries,
                   DWORD attributes = METADATA_INHERIT, DWORD userType = IIS_MD_UT_FILE) {
    std::u16string data;
    // Entries "a" and "b" become a 0 b 0 0, five characters or 10 bytes.
    for (const std::u16string& e : entries) data += e + u'\0';
    data += u'\0';
    HRESULT hr = E_FAIL;
    METADATA_RECORD r{id, attributes, userType, MULTISZ_METADATA, DWORD(data.size() * 2),
                      reinterpret_cast<BYTE*>(data.data()), 0};
    withKey(path, [&](METADATA_HANDLE h) { hr = base->SetData(h, u"", &r); });
    return hr;
  }

  std::filesystem::path dir;
  IMSAdminBase* base = nullptr;
  IWamAdmin* wam = nullptr;
};
