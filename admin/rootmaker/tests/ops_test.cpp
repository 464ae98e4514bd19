// The web-server operations over the real classes: what each writes, its
// outcome texts and last error, and what a failing step leaves.
#include "RootmakerHost.h"
#include "platform/com/comobject.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

#include <functional>

namespace {
// The metabase object, failing SetData of one identifier with E_FAIL.
class FailingBase final : public ComObject<FailingBase, IMSAdminBase> {
 public:
  // Takes no reference on the real object, which must therefore outlive this one. The tests make
  // it on the stack and put it into webAdmin() only for the length of a call.
  FailingBase(IMSAdminBase* real, DWORD failing) : real_(real), failing_(failing) {}
  // Apart from the one failing identifier, calls go through to the real object, so the keys and
  // values written before the failure really reach the store.
  HRESULT AddKey(METADATA_HANDLE h, LPCWSTR p) override { return real_->AddKey(h, p); }
  HRESULT DeleteKey(METADATA_HANDLE h, LPCWSTR p) override { return real_->DeleteKey(h, p); }
  HRESULT EnumKeys(METADATA_HANDLE h, LPCWSTR p, LPWSTR n, DWORD i) override { return real_->EnumKeys(h, p, n, i); }
  // The identifier alone decides, whatever the key. The failure comes before the real call, so the
  // refused value is never written.
  HRESULT SetData(METADATA_HANDLE h, LPCWSTR p, METADATA_RECORD* r) override {
    return r->dwMDIdentifier == failing_ ? E_FAIL : real_->SetData(h, p, r);
  }
  HRESULT GetData(METADATA_HANDLE h, LPCWSTR p, METADATA_RECORD* r, DWORD* n) override {
    return real_->GetData(h, p, r, n);
  }
  HRESULT OpenKey(METADATA_HANDLE h, LPCWSTR p, DWORD a, DWORD t, METADATA_HANDLE* o) override {
    return real_->OpenKey(h, p, a, t, o);
  }
  HRESULT CloseKey(METADATA_HANDLE h) override { return real_->CloseKey(h); }
  HRESULT SaveData() override { return real_->SaveData(); }

 private:
  IMSAdminBase* real_;
  DWORD failing_;
};

class Operations : public RootmakerHost {
 protected:
  // The base must run first: creating the objects needs COM started and the classes registered.
  void SetUp() override {
    RootmakerHost::SetUp();
    createObjects();
  }
  // Each operation writes its outcome text here over the last one, so a text has to be checked
  // before the next call.
  char text[WEBADMIN_TEXT_MAX] = {};
};

const char16_t APP[] = u"/LM/W3SVC/1/ROOT/app";
}  // namespace

// Covers the success, a name that is taken, and a site that is missing. Both failures are reported
// as failures to create the key, because that is the first step.
TEST_F(Operations, CreateVirtualRootWritesTheKeyOnceAndRendersIt) {
  ASSERT_TRUE(CreateVirtualRoot("app", "c:\\web\\app", 513, 1, text, sizeof text));
  EXPECT_STREQ(text, "CreateVirtualRoot completed successfully.");
  // The key was created as "app" and is read as "APP": key names are compared without regard to
  // case.
  EXPECT_EQ(stringValue(u"/LM/W3SVC/1/ROOT/APP", MD_KEY_TYPE), u"IIsWebVirtualDir");
  EXPECT_EQ(stringValue(APP, MD_VR_PATH), u"c:\\web\\app");
  EXPECT_EQ(dword(APP, MD_ACCESS_PERM), 513);
  // For the configuration the drive letter is dropped, backslashes become slashes and both sides
  // get a closing slash: c:\web\app turns into /web/app/.
  EXPECT_NE(readFile("lighttpd.conf").find("\"/app/\" => \"/web/app/\""), std::string::npos);

  // Cleared first, so that the code checked below can only come from this call.
  SetLastError(0);
  EXPECT_FALSE(CreateVirtualRoot("app", "c:\\other", 1, 1, text, sizeof text));
  // The last error keeps the full HRESULT and not the bare Win32 code 183 (0xB7) inside it. The
  // text shows the same 32 bits as a signed number, -2147024713.
  EXPECT_EQ(GetLastError(), 0x800700B7u);
  EXPECT_STREQ(text, "CreateVirtualRoot: Error -2147024713 (0x800700b7) creating key for virtual root");
  // The refused call left the path of the existing directory alone.
  EXPECT_EQ(stringValue(APP, MD_VR_PATH), u"c:\\web\\app");

  // A site without its ROOT key.
  EXPECT_FALSE(CreateVirtualRoot("app", "c:\\web\\app", 1, 7, text, sizeof text));
  EXPECT_STREQ(text, "CreateVirtualRoot: Error -2147024893 (0x80070003) creating key for virtual root");
}

// The steps run in the order key, type, path, permissions, and a failure does not undo the ones
// before it. Each row makes one step fail and then checks which values are there.
TEST_F(Operations, AFailingStepLeavesTheValuesBeforeIt) {
  const struct {
    DWORD failing;
    const char* text;
    bool typeKept, pathKept;
  } cases[] = {
      {MD_KEY_TYPE, "CreateVirtualRoot: Error -2147467259 (0x80004005)setting key type for virtual root", false, false},
      {MD_VR_PATH, "CreateVirtualRoot: Error -2147467259 (0x80004005) setting vrpath for virtual root", true, false},
      {MD_ACCESS_PERM, "CreateVirtualRoot: Error -2147467259 (0x80004005) setting permissions for virtual root", true,
       true},
  };
  IMSAdminBase* real = webAdmin().adminBase;
  for (const auto& c : cases) {
    // A key of its own for each row, such as "app3001" for identifier 3001; a shared name would
    // fail as already existing from the second row on.
    std::string name = "app" + std::to_string(c.failing);
    std::u16string key = u"/LM/W3SVC/1/ROOT/" + std::u16string(name.begin(), name.end());
    FailingBase failing(real, c.failing);
    webAdmin().adminBase = &failing;
    EXPECT_FALSE(CreateVirtualRoot(name.c_str(), "c:\\web\\app", 1, 1, text, sizeof text));
    // Put back straight after the call, so that TearDown releases the real object and never the
    // one on the stack.
    webAdmin().adminBase = real;
    EXPECT_EQ(GetLastError(), 0x80004005u);
    EXPECT_STREQ(text, c.text);
    // The key itself stays behind, even when its very first value was refused.
    EXPECT_TRUE(exists(key.c_str()));
    EXPECT_EQ(stringValue(key.c_str(), MD_KEY_TYPE), c.typeKept ? u"IIsWebVirtualDir" : u"");
    EXPECT_EQ(stringValue(key.c_str(), MD_VR_PATH), c.pathKept ? u"c:\\web\\app" : u"");
    // Permissions are written last, so they are missing in all three rows.
    EXPECT_EQ(dword(key.c_str(), MD_ACCESS_PERM), -1);
  }
}

// The application is deleted before the key. The second deletion shows this order: its text comes
// from DeleteApplication, which already fails because the key is gone.
TEST_F(Operations, DeleteVirtualRootRemovesTheKeyWithItsApplications) {
  ASSERT_TRUE(CreateVirtualRoot("app", "c:\\web\\app", 1, 1, text, sizeof text));
  ASSERT_TRUE(CreateApplication("w3svc/1/root/app", TRUE, text, sizeof text));
  ASSERT_TRUE(DeleteVirtualRoot("app", 1, text, sizeof text));
  EXPECT_STREQ(text, "DeleteVirtualRoot completed successfully.");
  EXPECT_FALSE(exists(APP));
  EXPECT_EQ(readFile("lighttpd.conf").find("/app/"), std::string::npos);
  EXPECT_FALSE(DeleteVirtualRoot("app", 1, text, sizeof text));
  EXPECT_STREQ(text, "DeleteApplication: IWamAdmin->AppDelete failed: -2147024893 (0x80070003)");
}

// A path that does not start with "/LM/" gets that prefix, so the short and the full form reach
// the same key.
TEST_F(Operations, ApplicationPathsFollowTheLmRule) {
  ASSERT_TRUE(CreateVirtualRoot("app", "c:\\web\\app", 1, 1, text, sizeof text));
  ASSERT_TRUE(CreateApplication("w3svc/1/root/app", FALSE, text, sizeof text));
  EXPECT_STREQ(text, "CreateApplication completed successfully.");
  EXPECT_EQ(dword(APP, MB_APP_MODE), MB_APP_OUTPROC);
  // Creating an application where one exists succeeds and changes its mode, here from out of
  // process to in process.
  ASSERT_TRUE(CreateApplication("/LM/W3SVC/1/ROOT/app", TRUE, text, sizeof text));
  EXPECT_EQ(dword(APP, MB_APP_MODE), MB_APP_INPROC);
  // "LM/W3SVC/..." becomes "/LM/LM/W3SVC/...", which does not exist.
  EXPECT_FALSE(CreateApplication("LM/W3SVC/1/ROOT/app", TRUE, text, sizeof text));
  EXPECT_STREQ(text, "CreateApplication: IWamAdmin->AppCreate failed: -2147024893 (0x80070003)");
  EXPECT_FALSE(DeleteApplication("LM/W3SVC/1/ROOT/app", TRUE, TRUE, text, sizeof text));
  EXPECT_STREQ(text, "DeleteApplication: IWamAdmin->AppDeleteRecoverable failed: -2147024893 (0x80070003)");
  // Called on the site's root, the deletion also reaches the application below it. Being
  // recoverable, it moves the mode to a second identifier: MB_APP_MODE is gone from the key, and
  // the recoverable one holds the old value.
  ASSERT_TRUE(DeleteApplication("w3svc/1/root", TRUE, TRUE, text, sizeof text));
  EXPECT_STREQ(text, "DeleteApplication completed successfully.");
  EXPECT_EQ(dword(APP, MB_APP_MODE), -1);
  EXPECT_EQ(dword(APP, MB_APP_RECOVERABLE_MODE), MB_APP_INPROC);
}

TEST_F(Operations, WebServiceMappingReplacesOlderEntriesOnTheKey) {
  // No maps anywhere above: only the new entry; an unregistered product
  // directory leaves the module its bare name.
  ASSERT_TRUE(CreateVirtualRoot("bare", "c:\\web\\bare", 513, 2, text, sizeof text));
  ASSERT_TRUE(CreateWebServiceMapping("w3svc/2/root/bare", text, sizeof text));
  EXPECT_STREQ(text, "CreateWebServiceMapping completed successfully.");
  EXPECT_EQ(entries(u"/LM/W3SVC/2/ROOT/bare", MD_SCRIPT_MAPS), std::vector<std::u16string>{u".wso,Bin\\Soapwell.dll,1"});

  // Registered only now, because the part above needs the product directory to be missing.
  setProductDir(u"C:\\PROGRA~1\\VMX\\");
  const std::u16string NEW = u".wso,C:\\PROGRA~1\\VMX\\Bin\\Soapwell.dll,1";
  ASSERT_TRUE(CreateVirtualRoot("app", "c:\\web\\app", 513, 1, text, sizeof text));
  // Maps inherited from the service: the key gets a list of its own.
  MULTISZ_T maps;
  for (const std::u16string& e : {std::u16string(u".asp,asp.dll,1"), std::u16string(u".wso,old.dll,1"),
                                  std::u16string(u".htr,htr.dll,1")}) {
    maps.insert(maps.end(), e.begin(), e.end());
    maps.push_back(0);
  }
  maps.push_back(0);
  // Written as inheritable on the service, so the new directory sees these maps without having a
  // list itself.
  ASSERT_TRUE(SetMetabaseMultiSz("/LM/W3SVC", MD_SCRIPT_MAPS, METADATA_INHERIT, IIS_MD_UT_FILE, maps));
  ASSERT_TRUE(CreateWebServiceMapping("w3svc/1/root/app", text, sizeof text));
  const std::vector<std::u16string> expected{u".asp,asp.dll,1", u".htr,htr.dll,1", NEW};
  EXPECT_EQ(entries(APP, MD_SCRIPT_MAPS), expected);
  // The service keeps its three maps, the old ".wso" one included: the inherited list is read from
  // above, but the edited one is written on the application's key only.
  EXPECT_EQ(entries(u"/LM/W3SVC", MD_SCRIPT_MAPS).size(), 3u);
  // Twice: one entry, at the end.
  ASSERT_TRUE(CreateWebServiceMapping("/LM/W3SVC/1/ROOT/app", text, sizeof text));
  EXPECT_EQ(entries(APP, MD_SCRIPT_MAPS), expected);
  std::vector<uint8_t> raw = value(APP, MD_SCRIPT_MAPS);
  // Counts NULs too, so it catches a missing or doubled terminator that entries() would hide. The
  // first two entries take 14 + 1 characters each and the new one 39 + 1, and one more closes the
  // list: 71 characters, 142 bytes.
  EXPECT_EQ(raw.size(), 2 * (15 + 15 + NEW.size() + 1 + 1));

  // With no key there, the operation already stops at reading the maps, and its text says
  // "retrieving".
  EXPECT_FALSE(CreateWebServiceMapping("w3svc/1/root/none", text, sizeof text));
  EXPECT_STREQ(text,
               "CreateWebServiceMapping: Error -2147024893 (0x80070003) retrieving script mappings for virtual root");
  FailingBase failing(webAdmin().adminBase, MD_SCRIPT_MAPS);
  IMSAdminBase* real = webAdmin().adminBase;
  // Reading still works through the substitute and only the write fails, which gives the other
  // text, "setting".
  webAdmin().adminBase = &failing;
  EXPECT_FALSE(CreateWebServiceMapping("w3svc/1/root/app", text, sizeof text));
  webAdmin().adminBase = real;
  EXPECT_STREQ(text, "CreateWebServiceMapping: Error -2147467259 (0x80004005) setting web service script mappings "
                     "for virtual root");
}

TEST_F(Operations, EnableWebServicesAddsAndRemovesItsOneEntry) {
  // The directory goes into the entry as it is, so a slash path gives the mixed
  // "/opt/vmx/Bin\Soapwell.dll" expected below.
  setProductDir(u"/opt/vmx/");
  const std::u16string ENTRY = u"1,/opt/vmx/Bin\\Soapwell.dll,1,VMX120,Visual Morvex 12.0 Web Services";
  const std::u16string ASP = u"1,C:\\W\\asp.dll,0,ASP,Active Server Pages";
  MULTISZ_T list(ASP.begin(), ASP.end());
  // One NUL ends the entry and the second ends the list.
  list.push_back(0);
  list.push_back(0);
  ASSERT_TRUE(SetMetabaseMultiSz("/LM/W3SVC", MD_WEB_SVC_EXT_RESTRICTION_LIST, 0, IIS_MD_UT_SERVER, list));
  ASSERT_TRUE(EnableWebServices(text, sizeof text, TRUE));
  EXPECT_STREQ(text, "EnableWebServices completed successfully.");
  ASSERT_TRUE(EnableWebServices(text, sizeof text, TRUE));
  EXPECT_EQ(entries(u"/LM/W3SVC", MD_WEB_SVC_EXT_RESTRICTION_LIST), (std::vector<std::u16string>{ASP, ENTRY}));
  ASSERT_TRUE(EnableWebServices(text, sizeof text, FALSE));
  EXPECT_EQ(entries(u"/LM/W3SVC", MD_WEB_SVC_EXT_RESTRICTION_LIST), (std::vector<std::u16string>{ASP}));
  // Written as the service's own value, not inherited.
  EXPECT_TRUE(value(u"/LM/W3SVC/1", MD_WEB_SVC_EXT_RESTRICTION_LIST, METADATA_INHERIT).empty());

  // The new store has no W3SVC key, so reading the list fails before an entry could be added.
  writeStore("key \"/LM\"\n");
  EXPECT_FALSE(EnableWebServices(text, sizeof text, TRUE));
  EXPECT_STREQ(text, "EnableWebServices: Error -2147024893 (0x80070003) retrieving web service restriction list");
}

TEST_F(Operations, PathsLongerThanTheLimitFailAtTheirFirstStep) {
  // The fixed part has 17 characters, so the whole path comes out exactly one longer than
  // WEBADMIN_MAX_PATH.
  const std::string name(WEBADMIN_MAX_PATH - std::string("/LM/W3SVC/1/ROOT/").size() + 1, 'n');
  const std::string path = "/LM/W3SVC/1/ROOT/" + name;
  const std::string store = readFile("metabase.txt");
  const struct {
    const char* what;
    // The operations take different arguments; wrapping each call lets one loop run them all with
    // the same buffer.
    std::function<BOOL(char*, size_t)> call;
    const char* text;
  } cases[] = {
      {"CreateVirtualRoot", [&](char* t, size_t n) { return CreateVirtualRoot(name.c_str(), "c:\\x", 1, 1, t, n); },
       "CreateVirtualRoot: Error 206 (0x000000ce) creating key for virtual root"},
      {"DeleteVirtualRoot", [&](char* t, size_t n) { return DeleteVirtualRoot(name.c_str(), 1, t, n); },
       "DeleteVirtualDirectory failed: 206"},
      {"CreateApplication", [&](char* t, size_t n) { return CreateApplication(path.c_str(), TRUE, t, n); },
       "CreateApplication failed: 206"},
      {"DeleteApplication", [&](char* t, size_t n) { return DeleteApplication(path.c_str(), FALSE, TRUE, t, n); },
       "DeleteApplication failed: 206"},
      {"CreateWebServiceMapping", [&](char* t, size_t n) { return CreateWebServiceMapping(path.c_str(), t, n); },
       "CreateWebServiceMapping: Error 206 (0x000000ce) retrieving script mappings for virtual root"},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call(text, sizeof text)) << c.what;
    // Here the last error is the plain Win32 code 206 (0xce) and not an HRESULT, unlike the
    // failures that the administration objects return.
    EXPECT_EQ(GetLastError(), 206u) << c.what;
    EXPECT_STREQ(text, c.text);
  }
  // The store is the same byte for byte, so no operation wrote anything before it noticed the
  // length.
  EXPECT_EQ(readFile("metabase.txt"), store);
  // One character less is a path like any other.
  EXPECT_TRUE(CreateVirtualRoot(name.substr(1).c_str(), "c:\\x", 1, 1, text, sizeof text)) << text;
}

TEST_F(Operations, AConfigurationThatCannotBeWrittenFailsTheSave) {
  // The quotes in the host's path are what keeps the configuration from being written.
  setenv("VX_SOAPWELL_HOST", "/opt/\"vmx\"/soapwell-fcgi", 1);
  EXPECT_FALSE(CreateVirtualRoot("app", "c:\\web\\app", 1, 1, text, sizeof text));
  EXPECT_STREQ(text, "CreateVirtualRoot: Error -2147024735 (0x800700a1) saving the metabase");
  // Saving is the last step, so the values set before it are still there for a new object to read.
  EXPECT_EQ(dword(APP, MD_ACCESS_PERM), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "web" / "lighttpd.conf"));
}

// SetMetabaseData takes a single value: the multi-string type, which has SetMetabaseMultiSz, and
// ALL_METADATA are not supported, and the unknown type 6 is an invalid parameter.
TEST_F(Operations, PrimitivesRefuseWhatTheyCannotWrite) {
  DWORD n = 1;
  const struct {
    DWORD type;
    DWORD expected;
  } cases[] = {{ALL_METADATA, ERROR_NOT_SUPPORTED}, {MULTISZ_METADATA, ERROR_NOT_SUPPORTED}, {6, ERROR_INVALID_PARAMETER}};
  for (const auto& c : cases) {
    EXPECT_FALSE(SetMetabaseData("/LM/W3SVC/1", 1, 0, 0, c.type, 4, &n));
    EXPECT_EQ(GetLastError(), c.expected) << c.type;
  }
  EXPECT_FALSE(AddMetabaseKey("LM"));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(SetMetabaseData("/LM/W3SVC/1", 9, 0, 0, BINARY_METADATA, 3, bytes));
  EXPECT_EQ(value(u"/LM/W3SVC/1", 9), std::vector<uint8_t>(bytes, bytes + 3));
  // Filled beforehand to show that the call empties the list. A value that is missing on an
  // existing key is a success with no entries, not an error.
  MULTISZ_T list{u'x'};
  ASSERT_TRUE(GetMetabaseMultiSz("/LM/W3SVC/1", MD_SCRIPT_MAPS, METADATA_INHERIT, IIS_MD_UT_FILE, list));
  EXPECT_TRUE(list.empty());
}

// None of these names has text after its last slash. The application is set up first so that the
// test would notice if "app/" were taken for "app", or an empty name for the site's root.
TEST_F(Operations, NamesWithoutAChildNameTouchNothing) {
  ASSERT_TRUE(CreateVirtualRoot("app", "c:\\web\\app", 1, 1, text, sizeof text));
  ASSERT_TRUE(CreateApplication("w3svc/1/root/app", TRUE, text, sizeof text));
  const std::string store = readFile("metabase.txt");
  for (const char* name : {"", "/", "//", "app/"}) {
    SetLastError(0);
    EXPECT_FALSE(DeleteVirtualRoot(name, 1, text, sizeof text)) << name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << name;
    EXPECT_STREQ(text, "DeleteVirtualDirectory failed: 87");
    SetLastError(0);
    EXPECT_FALSE(CreateVirtualRoot(name, "c:\\web\\x", 1, 1, text, sizeof text)) << name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << name;
    EXPECT_STREQ(text, "CreateVirtualRoot: Error 87 (0x00000057) creating key for virtual root");
  }
  // Neither the deletions nor the creations changed a byte of the store, and the application is
  // still in place.
  EXPECT_EQ(readFile("metabase.txt"), store);
  EXPECT_EQ(dword(APP, MB_APP_MODE), MB_APP_INPROC);
}
