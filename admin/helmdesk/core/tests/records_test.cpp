// The configuration records: the Global.asa name, an application's record
// saved and read back by the server's own reader, the server options, the
// list edits of nodes and hosts, and the web server's virtual directories.
#include <fstream>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/config/TimeOfDayText.h"
#include "admin/rootmaker/MetabaseOps.h"
#include "admin/helmdesk/core/CHalyardPropertySheet.h"
#include "admin/helmdesk/core/COptionsPropertySheet.h"
#include "admin/helmdesk/core/GlobalAsa.h"
#include "admin/helmdesk/core/HelmMetabase.h"
#include "admin/helmdesk/core/HelmRegistry.h"
#include "admin/helmdesk/core/tests/HelmTestSupport.h"
#include "platform/module/module.h"

using namespace helm;
using helmtest::HelmTest;
namespace fs = std::filesystem;

namespace {
// Reads the registry directly, so that what a save has stored can be checked without relying on
// the load of the same class.
class Records : public HelmTest {
 protected:
  std::string text(const std::string& path, const char* name) {
    CRegKey k;
    // Returned when the key cannot be opened, so a missing record cannot pass for one with an
    // empty text.
    std::string v = "<none>";
    if (k.Open(HKEY_LOCAL_MACHINE, path, KEY_READ)) helmReadText(k.get(), name, &v);
    return v;
  }
  uint32_t dword(const std::string& path, const char* name) {
    CRegKey k;
    // A missing key yields 0xDEAD and not 0, because 0 is a value that the tests expect.
    uint32_t v = 0xDEAD;
    if (k.Open(HKEY_LOCAL_MACHINE, path, KEY_READ)) helmReadDword(k.get(), name, &v);
    return v;
  }
  bool hasValue(const std::string& path, const char* name) {
    CRegKey k;
    DWORD type = 0, size = 0;
    return k.Open(HKEY_LOCAL_MACHINE, path, KEY_READ) &&
           RegQueryValueExA(k.get(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  }
};
}  // namespace

TEST_F(Records, TheGlobalAsaNameFollowsTheLineRules) {
  // The call must open the line in its exact case, with only blanks or tabs before it. The name
  // then runs from the first quote to the last one on that line, which is why quotes in a trailing
  // comment end up in it. A name of one character is passed over and the search goes on, so "O"
  // followed by "Sales" gives Sales.
  const struct {
    const char* what;
    const char* file;
    const char* name;
  } cases[] = {
      {"blanks and tabs before", " \t  HalyardServerSession.Initialize \"Orders\"\n", "Orders"},
      {"carriage return", "HalyardServerSession.Initialize \"Orders\"\r\n", "Orders"},
      {"other case", "halyardserversession.initialize \"Orders\"\n", ""},
      {"a statement before it", "x = 1 : HalyardServerSession.Initialize \"Orders\"\n", ""},
      {"one character, then a later line", "HalyardServerSession.Initialize \"O\"\nHalyardServerSession.Initialize \"Sales\"\n",
       "Sales"},
      {"one quote only", "HalyardServerSession.Initialize \"Orders\n", ""},
      {"a trailing comment with quotes", "HalyardServerSession.Initialize \"Orders\" ' the \"main\" one\n",
       "Orders\" ' the \"main"},
      {"two lines: the first wins", "HalyardServerSession.Initialize \"A1\"\nHalyardServerSession.Initialize \"B2\"\n",
       "A1"},
      {"indented blank lines first", "  \n\t\n \t \nHalyardServerSession.Initialize(\"Orders\")\n", "Orders"},
      {"no line at all", "<script>\n</script>\n", ""},
      {"no final line feed", "\tHalyardServerSession.Initialize \"Orders\"", "Orders"},
  };
  for (const auto& c : cases) {
    // Binary mode keeps the line ends exactly as the case has them. The temporary stream closes at
    // the end of the statement, so the file is complete before it is read.
    std::ofstream(dir / "Global.asa", std::ios::binary) << c.file;
    EXPECT_EQ(GetAppNameFromGlobalAsa(dir.string() + "\\Global.asa"), c.name) << c.what;
    // The file system finds the name without regard to case.
    EXPECT_EQ(GetAppNameFromGlobalAsa(dir.string() + "\\global.asa"), c.name) << c.what;
  }
  // A missing file and a path that is a directory both give an empty name, not an error.
  EXPECT_EQ(GetAppNameFromGlobalAsa((dir / "missing").string() + "\\Global.asa"), "");
  EXPECT_EQ(GetAppNameFromGlobalAsa(dir.string()), "") << "a directory";
}

TEST_F(Records, ALocalRecordRoundTripsThroughTheServersReader) {
  CHalyardPropertySheet s;
  s.Load("Shop");  // no key: the defaults
  EXPECT_EQ(s.m_maxLogEntries, 1000u);
  EXPECT_TRUE(s.m_logAccess);
  EXPECT_EQ(s.m_mode, MODE_LOCAL);
  EXPECT_EQ(s.m_pool.m_reloadMode, RELOAD_EVERY);
  s.m_programPath = "C:\\Apps\\Shop.exe";
  s.m_programParameters = "-x";
  s.m_logFile = "C:\\Apps\\Shop.log";
  s.m_logAccess = false;
  s.m_maxLogEntries = 50;
  s.m_pool.m_useConnectorPool = true;
  s.m_pool.m_minPool = 3;
  s.m_pool.m_maxPool = 7;
  s.m_pool.m_reloadMode = RELOAD_DAILY;
  // This is 50400 + 300 + 9 = 50709 seconds after midnight, which the record holds as the text
  // 2:05:09 PM.
  s.m_pool.m_reloadTime = 14 * 3600 + 5 * 60 + 9;
  ASSERT_TRUE(s.Save("Shop"));
  // The save brings in a log file other than the one loaded, and that asks for a restart.
  EXPECT_TRUE(s.NeedsRestart());
  EXPECT_EQ(text(appKey("Shop"), "PurgePoolDaily"), "2:05:09 PM");
  // A record holds the daily time or the interval, so a daily save must leave no interval beside
  // it.
  EXPECT_FALSE(hasValue(appKey("Shop"), "PurgePoolInterval"));

  // Read with the server's own class, so a value name or format that the two sides understand
  // differently would show up here.
  CHalyardConfig c(u"Shop");
  EXPECT_EQ(c.ProgramPath, u"C:\\Apps\\Shop.exe");
  EXPECT_EQ(c.ProgramParameters, u"-x");
  EXPECT_EQ(c.LogFile, u"C:\\Apps\\Shop.log");
  EXPECT_FALSE(c.LogAccess);
  EXPECT_EQ(c.MaxLogEntries, 50u);
  // The sheet's MODE_LOCAL is HALYARD_MODE_NORMAL to the server.
  EXPECT_EQ(c.OperationMode, uint32_t(HALYARD_MODE_NORMAL));
  EXPECT_TRUE(c.UseConnectorPool);
  EXPECT_EQ(c.MinPool, 3u);
  EXPECT_EQ(c.MaxPool, 7u);
  EXPECT_TRUE(c.PurgePoolDaily);
  // The server takes hour and minute from the daily text: 2:05:09 PM becomes 14 and 5.
  EXPECT_EQ(c.PurgeHour, 14);
  EXPECT_EQ(c.PurgeMinute, 5);

  CHalyardPropertySheet again;
  again.Load("Shop");
  EXPECT_EQ(again.m_pool.m_reloadMode, RELOAD_DAILY);
  // The time survives to the second, although the server checks above look at hour and minute
  // only.
  EXPECT_EQ(again.m_pool.m_reloadTime, s.m_pool.m_reloadTime);
  EXPECT_EQ(again.m_programParameters, "-x");
  // The same log file again: no restart needed.
  ASSERT_TRUE(again.Save("Shop"));
  EXPECT_FALSE(again.NeedsRestart());
}

TEST_F(Records, MasterNodesAndSlavePooling) {
  CHalyardPropertySheet s;
  s.Load("Lb");
  s.SetMode(MODE_MASTER);
  ASSERT_TRUE(s.m_nodes.Add({"10.0.0.1", 8001, 2}, prompt));
  ASSERT_TRUE(s.m_nodes.Add({"10.0.0.2", 8002, 3}, prompt));
  ASSERT_TRUE(s.m_nodes.Add({"10.0.0.3", 8003, 1}, prompt));
  // Saved with three nodes first, so that the next save has to delete a stored key and not merely
  // leave one out.
  ASSERT_TRUE(s.Save("Lb"));
  s.m_nodes.Remove(s.m_nodes.Find("10.0.0.3"));
  ASSERT_TRUE(s.Save("Lb"));
  CHalyardConfig c(u"Lb");
  EXPECT_EQ(c.OperationMode, uint32_t(HALYARD_MODE_MASTER));
  ASSERT_EQ(c.Nodes.size(), 2u) << "the removed node disappears";
  EXPECT_EQ(c.Nodes.front().Name, u"10.0.0.1");
  EXPECT_EQ(c.Nodes.front().Port, 8001);
  EXPECT_EQ(c.Nodes.back().Weight, 3u);

  // A slave keeps its nodes but may not pool.
  CHalyardPropertySheet slave;
  slave.Load("Lb");
  EXPECT_EQ(slave.m_nodes.m_nodes.size(), 2u);
  // Pooling is switched on before the mode changes, and the slave's record must hold 0 all the
  // same.
  slave.m_pool.m_useConnectorPool = true;
  slave.SetMode(MODE_SLAVE);
  ASSERT_TRUE(slave.Save("Lb"));
  EXPECT_EQ(dword(appKey("Lb"), "UseConnectorPool"), 0u);
  EXPECT_EQ(text(appKey("Lb"), "OperationMode"), "Slave");
  // The nodes stay stored under a slave, so a later change of mode finds them again.
  EXPECT_EQ(CHalyardConfig(u"Lb").Nodes.size(), 2u);
  // Nodes removed while local still disappear.
  slave.SetMode(MODE_LOCAL);
  slave.m_nodes.Remove(0);
  ASSERT_TRUE(slave.Save("Lb"));
  EXPECT_EQ(CHalyardConfig(u"Lb").Nodes.size(), 1u);
}

TEST_F(Records, StoredValuesAsTheyLoad) {
  createKey(appKey("Odd"));
  CRegKey k;
  ASSERT_TRUE(k.Open(HKEY_LOCAL_MACHINE, appKey("Odd"), KEY_ALL_ACCESS));
  helmWriteText(k.get(), "OperationMode", "master");
  helmWriteDword(k.get(), "PurgePoolInterval", 0);
  // That is 3 + 300 + 4 = 307 characters, more than the 260 of MAX_PATH, so a buffer of that size
  // would cut the path short.
  std::string longPath = "C:\\" + std::string(300, 'p') + ".exe";
  helmWriteText(k.get(), "ProgramPath", longPath);
  CHalyardPropertySheet s;
  s.Load("Odd");
  EXPECT_EQ(s.m_mode, MODE_MASTER) << "the mode is read without regard to case";
  EXPECT_EQ(s.m_pool.m_reloadMode, RELOAD_NEVER) << "every 0 hours loads as never";
  EXPECT_EQ(s.m_programPath, longPath);
  ASSERT_TRUE(s.Save("Odd"));
  EXPECT_EQ(text(appKey("Odd"), "ProgramPath"), longPath) << "a long text survives a save";
  // The mode was stored as master in small letters, and the save writes it back in the standard
  // spelling.
  EXPECT_EQ(text(appKey("Odd"), "OperationMode"), "Master");
  // Every 0 hours typed saves 0 and loads as never.
  s.m_pool.m_reloadMode = RELOAD_EVERY;
  s.m_pool.m_reloadHours = 0;
  ASSERT_TRUE(s.Save("Odd"));
  EXPECT_EQ(dword(appKey("Odd"), "PurgePoolInterval"), 0u);
  // An interval save, even one of 0 hours, may leave no daily time in the record.
  EXPECT_FALSE(hasValue(appKey("Odd"), "PurgePoolDaily"));
  CHalyardPropertySheet again;
  again.Load("Odd");
  EXPECT_EQ(again.m_pool.m_reloadMode, RELOAD_NEVER);
  // The server reads the same 0 that the sheet shows as never.
  EXPECT_EQ(CHalyardConfig(u"Odd").PurgePoolInterval, 0u);
}

TEST_F(Records, NodeListEditsAndTheirDuplicateCheck) {
  CSlaveNodeList list;
  ASSERT_TRUE(list.Add({"10.0.0.1", 8000, 1}, prompt));
  ASSERT_TRUE(list.Add({"10.0.0.2", 8000, 1}, prompt));
  EXPECT_EQ(list.m_selected, 1) << "the new row is selected";
  // Only the address decides about a duplicate; a different port and weight do not make it a new
  // node.
  EXPECT_FALSE(list.Add({"10.0.0.1", 9000, 5}, prompt));
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].text, "10.0.0.1 is already configured as a slave node for this Web Application.");
  EXPECT_EQ(list.m_nodes.size(), 2u);
  EXPECT_TRUE(list.Edit(0, {"10.0.0.1", 8100, 4}, prompt)) << "its own address";
  EXPECT_EQ(list.m_nodes[0].port, 8100u);
  // The address belongs to row 1, so the edit of row 0 is refused and leaves that row as it was.
  EXPECT_FALSE(list.Edit(0, {"10.0.0.2", 8100, 4}, prompt));
  EXPECT_EQ(list.m_nodes[0].address, "10.0.0.1");
  EXPECT_TRUE(list.Edit(0, {"10.0.0.9", 1, 1}, prompt));
  // With two rows, removing row 1 moves the selection to 0. Removing the row that is left gives
  // -1, which stands for no selection.
  list.Remove(1);
  EXPECT_EQ(list.m_selected, 0) << "the row before";
  list.Remove(0);
  EXPECT_EQ(list.m_selected, -1);
  list.Remove(0);  // none: nothing
  EXPECT_TRUE(list.m_nodes.empty());
}

TEST_F(Records, ServerOptionsLoadSaveAndTheAcceptedHosts) {
  // Both values are stored as 0 but are read differently: the timeout falls back to its default of
  // 20000, while 0 sessions is a setting of its own and stays.
  setDword(helm::SERVER_KEY, "MessageTimeout", 0);
  setDword(helm::SERVER_KEY, "MaxSessions", 0);
  COptionsPropertySheet o;
  o.Load();
  EXPECT_EQ(o.m_messageTimeout, 20000u) << "0 loads as the default";
  EXPECT_EQ(o.m_transactionTimeout, 120000u);
  EXPECT_EQ(o.m_gracefulTerminate, 5000u);
  EXPECT_EQ(o.m_maxSessions, 0u);
  EXPECT_EQ(o.m_listenPort, 8000u);
  for (const char* a : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) ASSERT_TRUE(o.AddHost(a, prompt));
  EXPECT_FALSE(o.AddHost("10.0.0.2", prompt));
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].text, "10.0.0.2 is already in the list of accepted IP addresses.");
  EXPECT_TRUE(o.EditHost(1, "10.0.0.2", prompt)) << "unchanged";
  // Still the one message from the refused AddHost: keeping a row's own address asks nothing.
  EXPECT_EQ(prompt.asked.size(), 1u);
  EXPECT_FALSE(o.EditHost(1, "10.0.0.3", prompt));
  o.m_maxSessions = 9;
  // Three hosts are stored before one is removed, so the second save must take a stored value away
  // again.
  ASSERT_TRUE(o.Save());
  o.RemoveHost(2);
  EXPECT_EQ(o.m_selected, 1) << "the last removed selects the one before";
  ASSERT_TRUE(o.Save());

  COptionsPropertySheet again;
  again.Load();
  EXPECT_EQ(again.m_remoteNodes, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(again.m_maxSessions, 9u);
  // The default that replaced the 0 on loading was saved with the rest, so the stored value is now
  // 20000.
  EXPECT_EQ(dword(helm::SERVER_KEY, "MessageTimeout"), 20000u);
  // The value names carry the addresses; their data holds no text.
  CRegKey k;
  ASSERT_TRUE(k.Open(HKEY_LOCAL_MACHINE, std::string(helm::SERVER_KEY) + "\\Remote Nodes", KEY_READ));
  // Starts at 99 so that a call that left the size untouched would fail the check below.
  DWORD type = 0, size = 99;
  ASSERT_EQ(RegQueryValueExA(k.get(), "10.0.0.1", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_LE(size, 1u) << "no characters (the registry keeps narrow texts terminated)";
}

TEST_F(Records, ServerOptionsSavedIntoAMissingServerKeyCreateIt) {
  ASSERT_FALSE(keyExists(helm::SERVER_KEY));
  COptionsPropertySheet o;
  o.Load();
  o.m_refreshInterval = 7;
  ASSERT_TRUE(o.Save());
  EXPECT_EQ(dword(helm::SERVER_KEY, "RefreshInterval"), 7u);
  // This option was not changed after loading, which shows that a save writes the defaults too.
  EXPECT_EQ(dword(helm::SERVER_KEY, "Listen"), 8000u);
}

TEST_F(Records, TextsOfTheRecord) {
  const struct {
    uint32_t seconds;
    const char* text;
  } times[] = {{0, "12:00:00 AM"}, {9 * 3600 + 30 * 60, "9:30:00 AM"}, {12 * 3600, "12:00:00 PM"}, {86399, "11:59:59 PM"}};
  for (const auto& t : times) {
    EXPECT_EQ(helmTimeOfDayText(t.seconds), t.text);
    // Starts at 1 so that the midnight case, whose result is 0, cannot pass on an untouched
    // variable.
    uint32_t back = 1;
    EXPECT_TRUE(helmParseTimeOfDay(t.text, &back)) << t.text;
    EXPECT_EQ(back, t.seconds) << t.text;
    TIME_OF_DAY_T server;
    // The server has its own parser for these texts, and both must arrive at the same second.
    EXPECT_TRUE(ParseTimeOfDay(std::u16string(t.text, t.text + std::strlen(t.text)), &server)) << t.text;
    EXPECT_EQ(uint32_t(server.hour * 3600 + server.minute * 60 + server.second), t.seconds) << t.text;
  }
  uint32_t v = 0;
  // The bad texts include a missing minute part, a minute of one digit, 13 with PM, hour 24,
  // minute 60, an unknown suffix and a fourth part.
  for (const char* bad : {"", "1", "13:00 PM", "1:5", "24:00", "1:60", "1:30 XM", "1:30:00:00"})
    EXPECT_FALSE(helmParseTimeOfDay(bad, &v)) << bad;
  EXPECT_TRUE(helmParseTimeOfDay("1:30 pm", &v));
  EXPECT_EQ(v, 13u * 3600 + 30 * 60);
  // Without AM or PM the hour is taken on the 24-hour clock, so 23 is good here while 13 with PM
  // is not.
  EXPECT_TRUE(helmParseTimeOfDay("23:59", &v));
  // 4294967296 is 2 to the power of 32, one more than the type can hold. Signs and leading blanks
  // are refused as well, although strtoul would take them.
  for (const char* bad : {"", "-1", "1x", " 5", "4294967296", "+3"}) EXPECT_FALSE(helmParseUnsigned(bad, &v)) << bad;
  EXPECT_TRUE(helmParseUnsigned("4294967295", &v));
  // An address needs four numbers of at most 255 with nothing after them. A backslash must not get
  // through either, since a node's address becomes the name of a registry key.
  for (const char* bad : {"10.1.2.3/x", "a\\b", "1.2.3", "1.2.3.256", "1..2.3", ""})
    EXPECT_FALSE(helmIsDottedAddress(bad)) << bad;
  EXPECT_TRUE(helmIsDottedAddress("192.168.0.10"));
  const struct {
    const char* program;
    const char* log;
  } logs[] = {{"C:\\Apps\\Shop.exe", "C:\\Apps\\Shop.log"},
              {"C:\\Apps\\Shop", "C:\\Apps\\Shop.log"},
              {"C:\\My.Apps\\prog", "C:\\My.log"}};
  for (const auto& l : logs) EXPECT_EQ(helmDefaultLogFile(l.program), l.log) << l.program;
}

namespace {
// A configuration store of the test's own, METABASE.DLL registered.
class WebStore : public HelmTest {
 protected:
  void* library = nullptr;
  // The base fixture goes first, because the directory and the private registry must exist before
  // the store is written and the library registers itself.
  void SetUp() override {
    HelmTest::SetUp();
    setenv("VX_WEBSERVER_DIR", (dir / "web").c_str(), 1);
    fs::create_directories(dir / "web");
    // Below ROOT only Orders has both the virtual directory type and a path. The entry images is
    // of another type and nopath has no path, so a listing should give one name.
    std::ofstream(dir / "web" / "metabase.txt", std::ios::binary)
        << "key \"/LM/W3SVC/1\"\n  65537 0 1 2 \"127.0.0.1\"\n  65538 0 1 1 8080\n"
           "key \"/LM/W3SVC/1/ROOT\"\n  1002 1 2 2 \"IIsWebVirtualDir\"\n  3001 1 2 2 \"/srv/root\"\n"
           "key \"/LM/W3SVC/1/ROOT/Orders\"\n  1002 0 2 2 \"IIsWebVirtualDir\"\n  3001 0 2 2 \"/srv/orders\"\n"
           "key \"/LM/W3SVC/1/ROOT/images\"\n  1002 0 2 2 \"IIsWebDirectory\"\n"
           "key \"/LM/W3SVC/1/ROOT/nopath\"\n  1002 0 2 2 \"IIsWebVirtualDir\"\n";
    library = platLoadModule("METABASE.DLL");
    ASSERT_NE(library, nullptr) << "VX_LIBRARY_PATH must name build/lib";
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
  }
  // The objects run code from the library, so they are released before the module is freed. The
  // base comes last, as it closes COM and removes the directory.
  void TearDown() override {
    ReleaseMetabaseObjects();
    if (library) platFreeModule(library);
    unsetenv("VX_WEBSERVER_DIR");
    HelmTest::TearDown();
  }
};
}  // namespace

TEST_F(WebStore, OnlyVirtualDirectoriesWithAPathAreListed) {
  // An entry from before shows that a listing adds to the map and does not clear it, and that a
  // failed one leaves it alone.
  std::map<std::string, std::string> map{{"kept", "/k"}};
  EXPECT_FALSE(EnumVirtualDirectories("W3SVC/1/ROOT", map)) << "no objects yet";
  EXPECT_EQ(map.size(), 1u);
  ASSERT_EQ(CreateMetabaseObjects(), 0);
  ASSERT_EQ(CreateMetabaseObjects(), 0) << "the objects are kept";
  ASSERT_TRUE(EnumVirtualDirectories("W3SVC/1/ROOT", map));
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"Orders", "/srv/orders"}, {"kept", "/k"}}));
  map.clear();
  // The path is accepted with or without the leading /LM and names the same key.
  ASSERT_TRUE(EnumVirtualDirectories("/LM/W3SVC/1/ROOT", map));
  EXPECT_EQ(map.size(), 1u);
  // The store has no web site 9, and a key that cannot be opened is a failure, not an empty
  // listing.
  EXPECT_FALSE(EnumVirtualDirectories("W3SVC/9/ROOT", map));

  // A value read with exactly one more request; a missing one is empty.
  METADATA_HANDLE key = 0;
  ASSERT_EQ(webAdmin().adminBase->OpenKey(METADATA_MASTER_ROOT_HANDLE, u"/LM/W3SVC/1/ROOT/Orders",
                                          METADATA_PERMISSION_READ, 1000, &key),
            S_OK);
  std::vector<char16_t> value;
  EXPECT_TRUE(GetMetabaseString(key, MD_VR_PATH, 0, IIS_MD_UT_FILE, value));
  EXPECT_EQ(std::u16string(value.data()), u"/srv/orders");
  // The seeded store has no value 6016 for this key. The read still succeeds, so a caller has to
  // test for emptiness and cannot go by the result alone.
  EXPECT_TRUE(GetMetabaseString(key, 6016, 0, IIS_MD_UT_FILE, value));
  EXPECT_TRUE(IsMetabaseValueEmpty(value));
  // Closed while the object that issued the handle is still held.
  webAdmin().adminBase->CloseKey(key);
  ReleaseMetabaseObjects();
  // Filled beforehand to show that the call itself empties the buffer, even when it can do nothing
  // else.
  char text[64] = "unchanged";
  EXPECT_FALSE(helm::CreateApplication("Orders", TRUE, 1, text, sizeof text));
  EXPECT_STREQ(text, "") << "without objects: no text";
}

namespace {
// The real store, its key enumeration failing at every index.
class FailingEnum final : public ComObject<FailingEnum, IMSAdminBase> {
 public:
  // The store is borrowed and no reference is taken, so it has to outlive this wrapper.
  explicit FailingEnum(IMSAdminBase* real) : real_(real) {}
  HRESULT AddKey(METADATA_HANDLE h, LPCWSTR p) override { return real_->AddKey(h, p); }
  HRESULT DeleteKey(METADATA_HANDLE h, LPCWSTR p) override { return real_->DeleteKey(h, p); }
  // Answers with a general error and not with the code for the end of the list. A loop that waited
  // for that code alone would never finish.
  HRESULT EnumKeys(METADATA_HANDLE, LPCWSTR, LPWSTR, DWORD) override {
    ++calls;
    return E_FAIL;
  }
  HRESULT SetData(METADATA_HANDLE h, LPCWSTR p, METADATA_RECORD* r) override { return real_->SetData(h, p, r); }
  HRESULT GetData(METADATA_HANDLE h, LPCWSTR p, METADATA_RECORD* r, DWORD* n) override {
    return real_->GetData(h, p, r, n);
  }
  HRESULT OpenKey(METADATA_HANDLE h, LPCWSTR p, DWORD a, DWORD t, METADATA_HANDLE* o) override {
    return real_->OpenKey(h, p, a, t, o);
  }
  HRESULT CloseKey(METADATA_HANDLE h) override { return real_->CloseKey(h); }
  HRESULT SaveData() override { return real_->SaveData(); }
  int calls = 0;

 private:
  IMSAdminBase* real_;
};
}  // namespace

TEST_F(WebStore, AFailingEnumerationEndsTheListing) {
  ASSERT_EQ(CreateMetabaseObjects(), 0);
  IMSAdminBase* real = webAdmin().adminBase;
  auto* failing = new FailingEnum(real);
  // The global pointer is swapped without touching a reference count, so the real object must be
  // put back before TearDown releases what the pointer holds.
  webAdmin().adminBase = failing;
  std::map<std::string, std::string> map;
  // The key itself can be opened, so the listing counts as done although it found nothing.
  EXPECT_TRUE(EnumVirtualDirectories("W3SVC/1/ROOT", map));
  EXPECT_TRUE(map.empty());
  // One call shows that the loop ends at the first error and does not try further indexes.
  EXPECT_EQ(failing->calls, 1);
  webAdmin().adminBase = real;
  // Gives back the reference from new, after the global pointer has stopped naming this object.
  failing->Release();
}
