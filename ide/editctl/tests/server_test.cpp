// The editor library as a component meets it: registered by its own
// export, found by plain name through the library path, its classes created
// by ProgID and CLSID on an apartment thread.
#include <gtest/gtest.h>

#include <string>

#include "ide/editctl/EditorInterfaces.h"
#include "platform/com/comref.h"
#include "platform/com/guidtext.h"
#include "platform/com/tests/serverhost.h"

using namespace serverhost;

namespace {

class EditorServer : public ServerHost {
 protected:
  EditorServer() : ServerHost("VXEDITCTL.DLL", "/tmp/vxeditctlXXXXXX") {}
};

TEST_F(EditorServer, ClassesAreRegisteredAndCreatedByProgId) {
  HKEY other = 0;  // keys of others stay as they are
  // Another class's key, made before the snapshot, so that the comparison at the end also notices
  // an unregister that removes more than the library's own keys.
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-0000000000AB}\\InprocServer32", &other),
            ERROR_SUCCESS);
  RegCloseKey(other);
  const auto before = classesTree();
  ASSERT_EQ(call("DllRegisterServer"), S_OK);
  struct Row {
    const char16_t* progId;
    const char* name;
    const CLSID* clsid;
    const IID* iid;
  };
  // The first row uses the ProgID with its version and the others the one without; both forms have
  // to lead to the class.
  const Row rows[] = {
      {u"Vxeditctl.EditorRange.12.0", "EditorRange", &CLSID_EditorRange, &IEditorRange::IID_},
      {u"Vxeditctl.EditorPosition", "EditorPosition", &CLSID_EditorPosition, &IEditorPosition::IID_},
      {u"Vxeditctl.EditorList", "EditorList", &CLSID_EditorList, &IEditorList::IID_},
  };
  for (const Row& r : rows) {
    // A GUID in braces takes 38 characters, and the terminating zero makes 39.
    char clsidText[39];
    guidFormat(*r.clsid, clsidText);
    const std::string key = std::string("CLSID\\") + clsidText;
    EXPECT_EQ(text(key), std::string(r.name) + " Object");
    // The plain file name is registered, not a full path, so the library has to be found through
    // the library path.
    EXPECT_EQ(text(key + "\\InprocServer32"), "VXEDITCTL.DLL");
    EXPECT_EQ(text(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(text(std::string("Vxeditctl.") + r.name + "\\CurVer"), std::string("Vxeditctl.") + r.name + ".12.0");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(r.progId, &clsid), S_OK) << r.name;
    EXPECT_TRUE(clsid == *r.clsid);
    ComRef<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, *r.iid, object.putVoid()), S_OK) << r.name;
  }
  ComRef<IEditorRange> range;
  ASSERT_EQ(CoCreateInstance(CLSID_EditorRange, nullptr, CLSCTX_ALL, IEditorRange::IID_, range.putVoid()), S_OK);
  int32_t line = -1;
  EXPECT_EQ(range->SetEndLine(4), S_OK);
  EXPECT_EQ(range->GetEndLine(&line), S_OK);
  EXPECT_EQ(line, 4);
  ComRef<IUnknown> aggregated;
  // An aggregated object must be asked for as IUnknown, so the interface requested here is legal
  // and the outer object is what gets refused.
  EXPECT_EQ(CoCreateInstance(CLSID_EditorList, range.get(), CLSCTX_ALL, IUnknown::IID_, aggregated.putVoid()),
            CLASS_E_NOAGGREGATION);
  // The objects made in the loop were released at the end of each pass and the aggregation failed,
  // so `range` alone keeps the library loaded.
  EXPECT_EQ(call("DllCanUnloadNow"), S_FALSE);  // the range is alive
  range.reset();
  EXPECT_EQ(call("DllCanUnloadNow"), S_OK);

  ASSERT_EQ(call("DllUnregisterServer"), S_OK);
  // Equality with the snapshot means that registering left nothing behind.
  EXPECT_EQ(classesTree(), before);
  ComRef<IUnknown> none;
  EXPECT_EQ(CoCreateInstance(CLSID_EditorList, nullptr, CLSCTX_ALL, IEditorList::IID_, none.putVoid()),
            REGDB_E_CLASSNOTREG);
}

}  // namespace
