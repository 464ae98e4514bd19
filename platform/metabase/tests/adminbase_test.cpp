// The metabase class over a store of the test's own: keys, values, rights,
// inheritance, a broken store, and key locks between handles and processes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "StoreFixture.h"

namespace {
// Drives the administration class through its interface and checks both the result codes and the
// store's file on disk. Keys and values are set up with the fixture's helpers, then read back
// through the master root handle by get and keys, which need no open handle. The lock tests hold
// handles open themselves, in this process or in a forked child, and must close them before a
// later open can succeed. The last tests put a store file in place by hand to reach states the
// interface would not produce.
class AdminBase : public StoreFixture {
 protected:
  // GetData of `id` at `path` through the master root handle.
  HRESULT get(const char16_t* path, DWORD id, DWORD attributes, DWORD userType, DWORD type, std::vector<uint8_t>& out,
              METADATA_RECORD* seen = nullptr) {
    METADATA_RECORD r{id, attributes, userType, type, 0, nullptr, 0};
    DWORD required = 0;
    HRESULT hr = base->GetData(METADATA_MASTER_ROOT_HANDLE, path, &r, &required);
    // The first call offers no buffer, so a value that exists answers with its size. Other results
    // go straight back, leaving `out` and `seen` untouched.
    if (hr != MB_E_INSUFFICIENT_BUFFER) return hr;
    // The filler makes bytes that GetData failed to write show up when a test compares the data.
    out.assign(required, 0xEE);
    r.dwMDDataLen = required;
    r.pbMDData = out.data();
    hr = base->GetData(METADATA_MASTER_ROOT_HANDLE, path, &r, &required);
    if (seen) *seen = r;
    return hr;
  }
  std::vector<std::u16string> keys(const char16_t* path) {
    std::vector<std::u16string> out;
    char16_t name[METADATA_MAX_NAME_LEN];
    // Any result but S_OK ends the list, so a missing path looks the same as a key without
    // children. Tests that care call EnumKeys directly.
    for (DWORD i = 0; base->EnumKeys(METADATA_MASTER_ROOT_HANDLE, path, name, i) == S_OK; ++i) out.push_back(name);
    return out;
  }
};

std::vector<uint8_t> wideBytes(const std::u16string& s) {
  std::vector<uint8_t> out;
  // The terminator is part of the stored data, so it belongs in the expected bytes too.
  for (char16_t c : s + u'\0') {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
  return out;
}
}  // namespace

TEST_F(AdminBase, KeysAreAddedListedAndDeletedWithoutRegardToCase) {
  addKeys(u"/LM/W3SVC/1/ROOT");
  addKeys(u"/LM/W3SVC/2");
  withKey(u"/", [&](METADATA_HANDLE h) {
    // The path differs from the stored one in case alone, so it must be found as the same key.
    EXPECT_EQ(base->AddKey(h, u"lm/w3svc/1/root"), MB_E_ALREADY_EXISTS);
    EXPECT_EQ(base->AddKey(h, u"/LM/W3SVC/1/ROOT/app"), S_OK);
  });
  EXPECT_EQ(keys(u"/LM/W3SVC"), (std::vector<std::u16string>{u"1", u"2"}));
  EXPECT_EQ(keys(u"/lm/w3svc/1/root"), (std::vector<std::u16string>{u"app"}));
  char16_t name[METADATA_MAX_NAME_LEN];
  // Two keys take indexes 0 and 1, which makes 2 the first index past the end.
  EXPECT_EQ(base->EnumKeys(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC", name, 2), MB_E_NO_MORE_ITEMS);
  EXPECT_EQ(base->EnumKeys(METADATA_MASTER_ROOT_HANDLE, u"/LM/none", name, 0), MB_E_PATH_NOT_FOUND);

  // A key is deleted with everything below it, through a handle on its parent.
  withKey(u"/LM/W3SVC", [&](METADATA_HANDLE h) {
    EXPECT_EQ(base->DeleteKey(h, u"1"), S_OK);
    EXPECT_EQ(base->DeleteKey(h, u"1"), MB_E_PATH_NOT_FOUND);
  });
  EXPECT_EQ(keys(u"/LM/W3SVC"), (std::vector<std::u16string>{u"2"}));
  METADATA_HANDLE h = 0;
  EXPECT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1/ROOT", METADATA_PERMISSION_READ, 0, &h),
            MB_E_PATH_NOT_FOUND);
  // Each change is in the store's file at once.
  EXPECT_NE(readFile("metabase.txt").find("key \"/LM/W3SVC/2\""), std::string::npos);
  // The only key named ROOT lay below the deleted key 1, so the name must be gone from the whole
  // file.
  EXPECT_EQ(readFile("metabase.txt").find("ROOT"), std::string::npos);
}

TEST_F(AdminBase, ValuesKeepTheirTypesAndInheritWhereMarked) {
  addKeys(u"/LM/W3SVC/1/ROOT/app");
  // 513 is MD_ACCESS_SCRIPT (512) plus MD_ACCESS_READ (1), or 0x201, which reads back below as the
  // bytes 01 02 00 00.
  EXPECT_EQ(setDword(u"/LM/W3SVC", MD_ACCESS_PERM, 513), S_OK);
  EXPECT_EQ(setString(u"/LM/W3SVC", MD_KEY_TYPE, u"IIsWebService", METADATA_NO_ATTRIBUTES), S_OK);
  EXPECT_EQ(setMulti(u"/LM/W3SVC/1", MD_SCRIPT_MAPS, {u".a,x,1", u".b,y,1"}), S_OK);
  EXPECT_EQ(setString(u"/LM/W3SVC/1/ROOT/app", MD_VR_PATH, u"c:\\web\\app"), S_OK);

  std::vector<uint8_t> data;
  METADATA_RECORD seen{};
  // Own, inherited, inheritance not asked for, and not inheritable.
  ASSERT_EQ(get(u"/LM/W3SVC/1/ROOT/app", MD_VR_PATH, 0, IIS_MD_UT_FILE, STRING_METADATA, data, &seen), S_OK);
  EXPECT_EQ(data, wideBytes(u"c:\\web\\app"));
  // The request asked for no attributes, so this is the stored one. METADATA_ISINHERITED is absent
  // because the value is the key's own.
  EXPECT_EQ(seen.dwMDAttributes, DWORD(METADATA_INHERIT));
  // The value sits three levels up, on W3SVC, and both types are left open; the record must come
  // back with the actual ones.
  ASSERT_EQ(get(u"/LM/W3SVC/1/ROOT/app", MD_ACCESS_PERM, METADATA_INHERIT, ALL_METADATA, ALL_METADATA, data, &seen),
            S_OK);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x01, 0x02, 0, 0}));
  EXPECT_EQ(seen.dwMDAttributes, DWORD(METADATA_INHERIT | METADATA_ISINHERITED));
  EXPECT_EQ(seen.dwMDDataType, DWORD(DWORD_METADATA));
  EXPECT_EQ(get(u"/LM/W3SVC/1/ROOT/app", MD_ACCESS_PERM, 0, ALL_METADATA, ALL_METADATA, data), MD_ERROR_DATA_NOT_FOUND);
  // The value exists on the parent key but was stored without METADATA_INHERIT, so asking for
  // inheritance does not reach it.
  EXPECT_EQ(get(u"/LM/W3SVC/1", MD_KEY_TYPE, METADATA_INHERIT, ALL_METADATA, ALL_METADATA, data),
            MD_ERROR_DATA_NOT_FOUND);
  ASSERT_EQ(get(u"/LM/W3SVC/1/ROOT", MD_SCRIPT_MAPS, METADATA_INHERIT, IIS_MD_UT_FILE, MULTISZ_METADATA, data), S_OK);
  EXPECT_EQ(mbMultiEntries(data), (std::vector<std::u16string>{u".a,x,1", u".b,y,1"}));
  // Types that do not match, a key that does not exist.
  EXPECT_EQ(get(u"/LM/W3SVC/1", MD_SCRIPT_MAPS, 0, IIS_MD_UT_SERVER, ALL_METADATA, data), MD_ERROR_DATA_NOT_FOUND);
  EXPECT_EQ(get(u"/LM/W3SVC/1", MD_SCRIPT_MAPS, 0, ALL_METADATA, STRING_METADATA, data), MD_ERROR_DATA_NOT_FOUND);
  // A missing key must be told apart from an existing key without the value.
  EXPECT_EQ(get(u"/LM/W3SVC/9", MD_SCRIPT_MAPS, 0, ALL_METADATA, ALL_METADATA, data), MB_E_PATH_NOT_FOUND);

  // A buffer one byte short names the size needed and is left alone.
  uint8_t small[13];
  std::memset(small, 0x55, sizeof small);
  METADATA_RECORD r{MD_VR_PATH, 0, ALL_METADATA, ALL_METADATA, sizeof small, small, 0};
  DWORD required = 0;
  EXPECT_EQ(base->GetData(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1/ROOT/app", &r, &required),
            MB_E_INSUFFICIENT_BUFFER);
  // The path has ten characters; with the terminator that is eleven, at two bytes each.
  EXPECT_EQ(required, 22u);
  EXPECT_EQ(small[0], 0x55);
}

TEST_F(AdminBase, SetDataChecksItsRecord) {
  addKeys(u"/LM");
  withKey(u"/LM", [&](METADATA_HANDLE h) {
    char16_t unterminated[2] = {u'a', u'b'};
    char16_t badList[3] = {u'a', 0, u'b'};  // its last entry runs past the length
    char16_t list[6] = {u'a', 0, 0, u'z', 0, 0};
    DWORD n = 7;
    // All rows write identifier 1 on the same key, so the last accepted row is what the key holds
    // afterwards. The oversized row claims 131073 bytes over a 12-byte array: its length must be
    // refused before the data is read. A multi-string of length 0 is refused as well, although a
    // string may use 0 to mean "up to the terminator".
    const struct {
      DWORD type;
      DWORD length;
      void* data;
      HRESULT expected;
    } cases[] = {
        {ALL_METADATA, 4, &n, MB_E_INVALID_PARAMETER},
        {6, 4, &n, MB_E_INVALID_PARAMETER},
        {DWORD_METADATA, 0, nullptr, MB_E_INVALID_PARAMETER},
        {STRING_METADATA, 4, unterminated, MB_E_INVALID_PARAMETER},
        {MULTISZ_METADATA, 6, badList, MB_E_INVALID_PARAMETER},
        {MULTISZ_METADATA, 0, list, MB_E_INVALID_PARAMETER},
        {BINARY_METADATA, MB_MAX_VALUE_BYTES + 1, list, MB_E_INVALID_PARAMETER},
        {BINARY_METADATA, 0, nullptr, S_OK},
        {MULTISZ_METADATA, 12, list, S_OK},
    };
    for (const auto& c : cases) {
      METADATA_RECORD r{1, 0, 0, c.type, c.length, static_cast<BYTE*>(c.data), 0};
      EXPECT_EQ(base->SetData(h, u"", &r), c.expected) << c.type << " " << c.length;
    }
  });
  // The list ends at its first empty entry.
  std::vector<uint8_t> data;
  ASSERT_EQ(get(u"/LM", 1, 0, ALL_METADATA, MULTISZ_METADATA, data), S_OK);
  EXPECT_EQ(mbMultiEntries(data), std::vector<std::u16string>{u"a"});
  // Twelve bytes went in, but only a, its terminator and the final terminator are kept: three
  // characters, six bytes.
  EXPECT_EQ(data.size(), 6u);
}

TEST_F(AdminBase, ChangesNeedAWriteHandle) {
  addKeys(u"/LM");
  DWORD n = 1;
  METADATA_RECORD r{1, 0, 0, DWORD_METADATA, 4, reinterpret_cast<BYTE*>(&n), 0};
  EXPECT_EQ(base->AddKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/x"), MB_E_ACCESS_DENIED);
  EXPECT_EQ(base->SetData(METADATA_MASTER_ROOT_HANDLE, u"/LM", &r), MB_E_ACCESS_DENIED);
  METADATA_HANDLE h = 0;
  // This handle is valid but lacks the write right, so the changes below must fail for the right
  // and not for the handle.
  ASSERT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM", METADATA_PERMISSION_READ, 0, &h), S_OK);
  EXPECT_EQ(base->AddKey(h, u"x"), MB_E_ACCESS_DENIED);
  EXPECT_EQ(base->DeleteKey(h, u""), MB_E_ACCESS_DENIED);
  EXPECT_EQ(base->SetData(h, u"", &r), MB_E_ACCESS_DENIED);
  EXPECT_EQ(base->CloseKey(h), S_OK);
  // A closed handle is stale, and so is one never handed out.
  EXPECT_EQ(base->CloseKey(h), MB_E_INVALID_HANDLE);
  // The handle is checked before its rights: the same call answered MB_E_ACCESS_DENIED while it
  // was open.
  EXPECT_EQ(base->AddKey(h, u"x"), MB_E_INVALID_HANDLE);
  EXPECT_EQ(base->CloseKey(0x12340001u), MB_E_INVALID_HANDLE);
  // 4 is neither the read nor the write bit, and the 0 in the next call asks for no right at all.
  EXPECT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM", 4, 0, &h), MB_E_INVALID_PARAMETER);
  EXPECT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM", 0, 0, &h), MB_E_INVALID_PARAMETER);
}

TEST_F(AdminBase, BrokenStoreFailsEveryCallAndStaysAsItWas) {
  // The value line names data type 9, while the text form knows 1 to 5, so the whole file fails to
  // parse.
  const std::string broken = "key \"/LM\"\n  1 0 0 9 nonsense\n";
  writeFile("metabase.txt", broken);
  METADATA_HANDLE h = 0;
  EXPECT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/", METADATA_PERMISSION_WRITE, 0, &h), MB_E_INVALID_DATA);
  char16_t name[METADATA_MAX_NAME_LEN];
  EXPECT_EQ(base->EnumKeys(METADATA_MASTER_ROOT_HANDLE, u"/", name, 0), MB_E_INVALID_DATA);
  std::vector<uint8_t> data;
  EXPECT_EQ(get(u"/LM", 1, 0, 0, 0, data), MB_E_INVALID_DATA);
  EXPECT_EQ(base->SaveData(), MB_E_INVALID_DATA);
  // The application class works on the same store and must refuse it in the same way.
  EXPECT_EQ(wam->AppCreate(u"/LM", TRUE), MB_E_INVALID_DATA);
  EXPECT_EQ(readFile("metabase.txt"), broken);
  EXPECT_FALSE(std::filesystem::exists(dir / "lighttpd.conf"));
}

TEST_F(AdminBase, AWriteHandleKeepsOthersOffItsKeyAndTheKeysBelow) {
  addKeys(u"/LM/W3SVC/1/ROOT");
  addKeys(u"/LM/W3SVC/2");
  METADATA_HANDLE writer = 0, other = 0;
  ASSERT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1", METADATA_PERMISSION_WRITE, 0, &writer), S_OK);
  // The busy rows are the held key and a key below it, also when spelled in another case. A
  // sibling is free, and so is reading the parent, since a write handle covers its own key and
  // those beneath it.
  const struct {
    const char16_t* path;
    DWORD permissions;
    HRESULT expected;
  } cases[] = {
      {u"/LM/W3SVC/1", METADATA_PERMISSION_READ, MB_E_PATH_BUSY},
      {u"/lm/w3svc/1/root", METADATA_PERMISSION_READ, MB_E_PATH_BUSY},
      {u"/LM/W3SVC/1/ROOT", METADATA_PERMISSION_WRITE, MB_E_PATH_BUSY},
      {u"/LM/W3SVC/2", METADATA_PERMISSION_WRITE, S_OK},
      {u"/LM/W3SVC", METADATA_PERMISSION_READ, S_OK},
  };
  for (const auto& c : cases) {
    // The busy rows each wait out the full timeout, so it is kept at 50 ms.
    EXPECT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, c.path, c.permissions, 50, &other), c.expected)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
    // A handle left open here would make the later write open of /LM/W3SVC busy.
    if (c.expected == S_OK) EXPECT_EQ(base->CloseKey(other), S_OK);
  }
  EXPECT_EQ(base->CloseKey(writer), S_OK);
  // Readers share a key; a writer waits for them.
  METADATA_HANDLE r1 = 0, r2 = 0;
  ASSERT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1", METADATA_PERMISSION_READ, 0, &r1), S_OK);
  ASSERT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1/ROOT", METADATA_PERMISSION_READ, 0, &r2), S_OK);
  // The wanted key itself has no handle on it; the readers on two keys below are enough to keep a
  // writer out.
  EXPECT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC", METADATA_PERMISSION_WRITE, 50, &other),
            MB_E_PATH_BUSY);
  EXPECT_EQ(base->CloseKey(r1), S_OK);
  EXPECT_EQ(base->CloseKey(r2), S_OK);
  EXPECT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC", METADATA_PERMISSION_WRITE, 0, &other), S_OK);
  EXPECT_EQ(base->CloseKey(other), S_OK);
}

TEST_F(AdminBase, AKeyHeldByAnotherProcessIsWaitedForUntilItIsFree) {
  addKeys(u"/LM/W3SVC/1/ROOT");
  // The child reports over `ready` that it holds the key, and the parent ends the hold over
  // `release`.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    METADATA_HANDLE h = 0;
    // The outcome travels back as one character, because an assertion failing in the child would
    // not reach the parent's test result.
    char c = base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1", METADATA_PERMISSION_WRITE, 0, &h) == S_OK
                 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit ends the child without running TearDown, which would delete the directory the parent
    // still uses. The key is never closed, so the end of the process has to free it.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried its open; without this the parent could reach the key first.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  METADATA_HANDLE h = 0;
  // ROOT lies below the key the child holds, so even a reader has to wait, here for 100 ms in
  // vain.
  EXPECT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1/ROOT", METADATA_PERMISSION_READ, 100, &h),
            MB_E_PATH_BUSY);
  // The child's hold does not cover this path, so the missing key is reported instead of a busy
  // one.
  EXPECT_EQ(wam->AppDelete(u"/LM/W3SVC/2", FALSE), MB_E_PATH_NOT_FOUND);
  // Released while this open waits: it gets the key.
  std::thread releaser([&] {
    // The delay gives the open below time to start waiting before the child lets go.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)!write(release[1], "x", 1);
  });
  // The two minutes are only an upper limit; the open returns once the key is free.
  EXPECT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1/ROOT", METADATA_PERMISSION_READ, 120000, &h),
            S_OK);
  // The thread writes to release[1], so it must finish before the descriptors are closed.
  releaser.join();
  EXPECT_EQ(base->CloseKey(h), S_OK);
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(AdminBase, AChangeTheStoreCouldNotBeReadBackFromIsRefused) {
  // A store of large values just below the largest file that is read.
  const std::string line = "  1 0 0 3 x" + std::string(2 * MB_MAX_VALUE_BYTES, 'a') + "\n";
  std::string text = "key \"/LM\"\n";
  // The loop stops after 255 values with about 258,000 bytes left to the limit. Another value of
  // full size needs 262,144 hex digits, so the store is readable now but would not be with one
  // more. substr(3) cuts off the sample's "  1" so that each line gets its own identifier.
  for (DWORD id = 1; text.size() + line.size() < MB_MAX_FILE - line.size() / 2; ++id)
    text += "  " + std::to_string(id) + line.substr(3);
  text += "key \"/LM/x\"\n";
  writeFile("metabase.txt", text);
  // This is exactly the largest size a value may have, so the refusal must come from the size of
  // the whole store.
  std::vector<uint8_t> big(MB_MAX_VALUE_BYTES, 0xAA);
  withKey(u"/LM/x", [&](METADATA_HANDLE h) {
    METADATA_RECORD r{1, 0, 0, BINARY_METADATA, DWORD(big.size()), big.data(), 0};
    EXPECT_EQ(base->SetData(h, u"", &r), MB_E_CANT_WRITE);
  });
  // The store is as it was and still answers.
  EXPECT_TRUE(readFile("metabase.txt") == text);
  char16_t name[METADATA_MAX_NAME_LEN];
  EXPECT_EQ(base->EnumKeys(METADATA_MASTER_ROOT_HANDLE, u"/LM", name, 0), S_OK);
}

TEST_F(AdminBase, AStoreThatIsNoFileIsRefusedWithoutWaiting) {
  // A pipe in the store's place would block a plain open until some
  // program wrote to it.
  ASSERT_EQ(mkfifo((dir / "metabase.txt").c_str(), 0600), 0);
  char16_t name[METADATA_MAX_NAME_LEN];
  // The pipe gets the same answer as a file that does not parse, and the call has to return
  // although nothing ever writes to the pipe.
  EXPECT_EQ(base->EnumKeys(METADATA_MASTER_ROOT_HANDLE, u"/", name, 0), MB_E_INVALID_DATA);
  // Saving must stop at the unreadable store, before any configuration is rendered from it.
  EXPECT_EQ(base->SaveData(), MB_E_INVALID_DATA);
  EXPECT_FALSE(std::filesystem::exists(dir / "lighttpd.conf"));
}
