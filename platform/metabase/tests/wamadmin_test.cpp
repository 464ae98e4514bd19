// The application class: modes recorded on keys, deletes with and without
// recursion, recoverable deletes.
#include <cstring>

#include "StoreFixture.h"

namespace {
class WamAdmin : public StoreFixture {
 protected:
  // The DWORD `id` on the key at `path` (-1 when missing).
  int64_t dword(const char16_t* path, DWORD id) {
    DWORD n = 0;
    METADATA_RECORD r{id, 0, ALL_METADATA, DWORD_METADATA, 4, reinterpret_cast<BYTE*>(&n), 0};
    DWORD required = 0;
    return base->GetData(METADATA_MASTER_ROOT_HANDLE, path, &r, &required) == S_OK ? int64_t(n) : -1;
  }
};
}  // namespace

TEST_F(WamAdmin, ApplicationsAreRecordedAndRemovedOnTheirKeys) {
  addKeys(u"/LM/W3SVC/1/ROOT/app/sub");
  EXPECT_EQ(wam->AppCreate(u"/LM/W3SVC/1/ROOT/app", TRUE), S_OK);
  EXPECT_EQ(dword(u"/LM/W3SVC/1/ROOT/app", MB_APP_MODE), MB_APP_INPROC);
  // A second create replaces the mode.
  EXPECT_EQ(wam->AppCreate(u"/lm/w3svc/1/root/APP", FALSE), S_OK);
  EXPECT_EQ(dword(u"/LM/W3SVC/1/ROOT/app", MB_APP_MODE), MB_APP_OUTPROC);
  EXPECT_EQ(wam->AppCreate(u"/LM/W3SVC/1/ROOT/app/sub", TRUE), S_OK);
  EXPECT_EQ(wam->AppCreate(u"/LM/W3SVC/1/ROOT/none", TRUE), MB_E_PATH_NOT_FOUND);

  // Not recursive: the application below stays.
  EXPECT_EQ(wam->AppDelete(u"/LM/W3SVC/1/ROOT/app", FALSE), S_OK);
  EXPECT_EQ(dword(u"/LM/W3SVC/1/ROOT/app", MB_APP_MODE), -1);
  EXPECT_EQ(dword(u"/LM/W3SVC/1/ROOT/app/sub", MB_APP_MODE), MB_APP_INPROC);
  // A key without an application is left as it is.
  EXPECT_EQ(wam->AppDelete(u"/LM/W3SVC/1/ROOT/app", FALSE), S_OK);
  // Recoverable and recursive: each removed mode is kept aside.
  EXPECT_EQ(wam->AppDeleteRecoverable(u"/LM/W3SVC/1/ROOT", TRUE), S_OK);
  EXPECT_EQ(dword(u"/LM/W3SVC/1/ROOT/app/sub", MB_APP_MODE), -1);
  EXPECT_EQ(dword(u"/LM/W3SVC/1/ROOT/app/sub", MB_APP_RECOVERABLE_MODE), MB_APP_INPROC);
  EXPECT_EQ(dword(u"/LM/W3SVC/1/ROOT/app", MB_APP_RECOVERABLE_MODE), -1);
  EXPECT_EQ(wam->AppDelete(u"/LM/W3SVC/1/ROOT/none", TRUE), MB_E_PATH_NOT_FOUND);
  EXPECT_EQ(wam->AppDelete(nullptr, TRUE), MB_E_INVALID_PARAMETER);
}

TEST_F(WamAdmin, ApplicationCallsWaitForAWriterOfTheirKey) {
  addKeys(u"/LM/W3SVC/1/ROOT/app");
  METADATA_HANDLE h = 0;
  ASSERT_EQ(base->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1/ROOT", METADATA_PERMISSION_READ, 0, &h), S_OK);
  // A reader above does not hold the key; the application call goes on.
  EXPECT_EQ(wam->AppCreate(u"/LM/W3SVC/1/ROOT/app", TRUE), S_OK);
  EXPECT_EQ(base->CloseKey(h), S_OK);
}
