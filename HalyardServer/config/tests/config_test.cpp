// A web application's record read from registry files in a private
// directory, the values written as the administration program writes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/config/TimeOfDayText.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace {
// Writes registry values into a temporary directory, builds a CHalyardConfig from them and
// compares its fields with the expected defaults, clamps and conversions. The fixture directs the
// registry to a new directory for each test; set() writes one value or a bare key, and read()
// writes a list of settings below the application Shop before constructing the record. Values
// carry their type and termination, so tests can store malformed ones on purpose. The time parser
// is also tested directly, without a registry.
struct Text {
  std::u16string text;
  bool withNul = true;
  DWORD type = REG_SZ;
};
using Value = std::variant<DWORD, Text>;
// An empty path means the application's key itself. An empty name creates the key alone, and the
// value is then ignored.
struct Setting {
  std::u16string path;   // below the application's key
  std::u16string name;
  Value value;
};

class HalyardConfig : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vxcfgXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(dir);
  }
  // The ASSERT macros return from the function they stand in, which must therefore be void. A
  // failed write is reported as a test failure, but the caller still runs on.
  static void set(const std::u16string& keyPath, const std::u16string& name, const Value& value) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              0);
    if (name.empty()) {   // the key alone
      RegCloseKey(k);
      return;
    }
    if (auto* d = std::get_if<DWORD>(&value)) {
      ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(d), 4), 0);
    } else {
      const Text& t = std::get<Text>(value);
      // The size is in bytes and decides whether the NUL is stored: "-q" takes 6 bytes with it and
      // 4 without, which gives the reader an unterminated text.
      DWORD size = DWORD((t.text.size() + (t.withNul ? 1 : 0)) * 2);
      ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, t.type, reinterpret_cast<const BYTE*>(t.text.c_str()), size), 0);
    }
    RegCloseKey(k);
  }
  static std::u16string appKey(const std::u16string& app) { return std::u16string(HALYARD_APPLICATIONS_KEY) + u"\\" + app; }
  // The bare key is created first, so that an empty list still leaves a key to open; without it
  // the constructor would throw instead of returning defaults.
  static CHalyardConfig read(const std::vector<Setting>& settings) {
    set(appKey(u"Shop"), u"", DWORD(0));
    for (const Setting& s : settings)
      set(s.path.empty() ? appKey(u"Shop") : appKey(u"Shop") + u"\\" + s.path, s.name, s.value);
    return CHalyardConfig(u"Shop");
  }
};

TEST_F(HalyardConfig, DefaultsOfAnEmptyKey) {
  CHalyardConfig c = read({});
  EXPECT_EQ(c.Name, u"Shop");
  EXPECT_EQ(c.ProgramPath, u"");
  EXPECT_EQ(c.LogFile, u"");
  EXPECT_FALSE(c.UseConnectorPool);
  EXPECT_TRUE(c.Enabled);
  EXPECT_TRUE(c.LogAccess);
  EXPECT_EQ(c.MaxLogEntries, 0u);
  EXPECT_EQ(c.OperationMode, uint32_t(HALYARD_MODE_NORMAL));
  EXPECT_EQ(c.MinPool, 0u);
  // A missing MaxPool reads as 0, is not below the MinPool of 0, and is then raised to 1.
  EXPECT_EQ(c.MaxPool, 1u);
  EXPECT_FALSE(c.PurgePoolDaily);
  EXPECT_EQ(c.PurgePoolInterval, 0u);
  EXPECT_EQ(c.MessageTimeout, 20000u);       // no server values
  EXPECT_EQ(c.TransactionTimeout, 120000u);
  EXPECT_TRUE(c.Nodes.empty());
}

TEST_F(HalyardConfig, ValuesAndTheirRules) {
  // With its NUL this is 301 characters, more than the reader's room of 260, so the query fails
  // and the path stays empty.
  std::u16string longPath(300, u'x');
  CHalyardConfig c = read({
      {u"", u"ProgramPath", Text{longPath}},                      // too long: missing
      {u"", u"ProgramParameters", Text{u"-q", false}},            // no NUL: missing
      {u"", u"LogFile", Text{u"%TEMP%\\shop.log", true, REG_EXPAND_SZ}},   // unexpanded
      {u"", u"UseConnectorPool", Text{u"1"}},                     // a text: off
      {u"", u"LogAccess", Text{u"0"}},                            // a text: on
      {u"", u"MaxLogEntries", DWORD(50)},
      {u"", u"Disable", DWORD(1)},
      {u"", u"OperationMode", Text{u"master"}},                   // case counts: normal
      {u"", u"MinPool", DWORD(3)},
      {u"", u"MaxPool", DWORD(2)},                                // raised to MinPool
      {u"", u"PurgePoolInterval", DWORD(24)},
      {u"", u"PurgePoolDaily", Text{u"noon"}},                    // no time: off
  });
  EXPECT_EQ(c.GetProgramPath(), u"");
  EXPECT_EQ(c.GetProgramParameters(), u"");
  EXPECT_EQ(c.LogFile, u"%TEMP%\\shop.log");
  EXPECT_FALSE(c.UseConnectorPool);
  // The stored "0" has the wrong type, so the fallback of 1 applies; for UseConnectorPool the same
  // rule gives off, its fallback being 0.
  EXPECT_TRUE(c.LogAccess);
  EXPECT_EQ(c.MaxLogEntries, 50u);
  EXPECT_FALSE(c.Enabled);
  EXPECT_EQ(c.OperationMode, uint32_t(HALYARD_MODE_NORMAL));
  EXPECT_EQ(c.MaxPool, 3u);
  EXPECT_EQ(c.PurgePoolInterval, 86400u);
  EXPECT_FALSE(c.PurgePoolDaily);
  EXPECT_EQ(c.PurgeHour, 0);
}

TEST_F(HalyardConfig, TextsAtTheirLimit) {
  // 259 characters and the NUL fill the room of 260 exactly. The log file's 260 characters need
  // 261 and count as missing.
  std::u16string fits(259, u'p');
  CHalyardConfig c = read({{u"", u"ProgramPath", Text{fits}}, {u"", u"ProgramParameters", Text{u"-q -v"}},
                           {u"", u"LogFile", Text{std::u16string(260, u'l')}}});
  EXPECT_EQ(c.ProgramPath, fits);
  EXPECT_EQ(c.ProgramParameters, u"-q -v");
  EXPECT_EQ(c.LogFile, u"");
}

TEST_F(HalyardConfig, ModesPoolsAndDailyPurge) {
  // The pool columns cover both corrections: 3 and 2 give a maximum of 3, while 0 and 0 give 1. A
  // mode matches only in its exact spelling, so "SLAVE" stays normal.
  struct {
    const char16_t* mode;
    DWORD minPool, maxPool;
    const char16_t* daily;
    uint32_t wantMode, wantMax;
    bool wantDaily;
    int hour, minute, second;
  } cases[] = {
      {u"Master", 3, 2, u"23:30", HALYARD_MODE_MASTER, 3, true, 23, 30, 0},
      {u"Slave", 0, 0, u"3:00:00", HALYARD_MODE_SLAVE, 1, true, 3, 0, 0},
      {u"SLAVE", 2, 5, u"03:00", HALYARD_MODE_NORMAL, 5, true, 3, 0, 0},
      {u"Local", 0, 4, u"11:15 PM", HALYARD_MODE_NORMAL, 4, true, 23, 15, 0},
      {u"", 1, 0, u"24:00", HALYARD_MODE_NORMAL, 1, false, 0, 0, 0},
  };
  for (const auto& t : cases) {
    // Each case starts from an empty directory at the same path, so nothing stored by the case
    // before can affect it.
    fs::remove_all(dir);
    fs::create_directories(dir);
    CHalyardConfig c = read({{u"", u"OperationMode", Text{t.mode}},
                             {u"", u"MinPool", t.minPool},
                             {u"", u"MaxPool", t.maxPool},
                             {u"", u"PurgePoolInterval", DWORD(2)},
                             {u"", u"PurgePoolDaily", Text{t.daily}}});
    // Narrows the text one character at a time for the failure message, which suffices because the
    // table holds only ASCII.
    std::string label(t.daily, t.daily + std::char_traits<char16_t>::length(t.daily));
    EXPECT_EQ(c.OperationMode, t.wantMode) << label;
    EXPECT_EQ(c.MaxPool, t.wantMax) << label;
    EXPECT_EQ(c.PurgePoolDaily, t.wantDaily) << label;
    EXPECT_EQ(c.PurgeHour, t.hour) << label;
    EXPECT_EQ(c.PurgeMinute, t.minute) << label;
    EXPECT_EQ(c.PurgeSecond, t.second) << label;
    // The interval is read whether or not a daily time was accepted; the record keeps both and
    // leaves the choice to its user.
    EXPECT_EQ(c.PurgePoolInterval, 7200u) << label;
  }
}

TEST_F(HalyardConfig, PurgeIntervalHoursBecomeSecondsWithoutWrapping) {
  struct {
    DWORD hours;
    uint32_t seconds;
  } cases[] = {{0, 0}, {2, 7200}, {1193046, 4294965600u}, {1193047, UINT32_MAX}, {0xFFFFFFFF, UINT32_MAX}};
  for (const auto& t : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(read({{u"", u"PurgePoolInterval", t.hours}}).PurgePoolInterval, t.seconds) << t.hours;
  }
}

TEST(TimeOfDay, Forms) {
  struct {
    const char16_t* text;
    bool ok;
    int hour, minute, second;
  } cases[] = {
      {u"23:30", true, 23, 30, 0},      {u"3:00", true, 3, 0, 0},      {u"03:00:59", true, 3, 0, 59},
      {u" 0:05 ", true, 0, 5, 0},       {u"12:00 AM", true, 0, 0, 0},  {u"12:30:15 pm", true, 12, 30, 15},
      {u"1:05PM", true, 13, 5, 0},      {u"9:5", false, 0, 0, 0},               {u"24:00", false, 0, 0, 0},
      {u"13:00 PM", false, 0, 0, 0},             {u"0:00 AM", false, 0, 0, 0},           {u"10:60", false, 0, 0, 0},
      {u"10:00:60", false, 0, 0, 0},             {u"123:00", false, 0, 0, 0},            {u"10:00:", false, 0, 0, 0},
      {u"noon", false, 0, 0, 0},                 {u"", false, 0, 0, 0},                  {u"10:00 XM", false, 0, 0, 0},
      {u"10:00 AMX", false, 0, 0, 0},            {u"10.00", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Starting from -1 shows that an accepted text sets all three fields, including a 0 for
    // seconds it does not give.
    TIME_OF_DAY_T t{-1, -1, -1};
    std::string label(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    ASSERT_EQ(ParseTimeOfDay(c.text, &t), c.ok) << label;
    if (!c.ok) continue;
    EXPECT_EQ(t.hour, c.hour) << label;
    EXPECT_EQ(t.minute, c.minute) << label;
    EXPECT_EQ(t.second, c.second) << label;
  }
}

TEST_F(HalyardConfig, NodesInRegistryOrder) {
  // 255 characters leave no place for the NUL in the reader's 255, so the enumeration call fails
  // and the loop ends there. The name sorts after the addresses and before "abc", which is why
  // three nodes remain.
  std::u16string tooLong(255, u'9');
  CHalyardConfig c = read({
      {u"Nodes\\10.0.0.5", u"", DWORD(0)},                       // no values
      {u"Nodes\\10.0.0.6", u"Port", DWORD(70000)},
      {u"Nodes\\10.0.0.6", u"Weight", DWORD(3)},
      {u"Nodes\\10.0.0.7", u"Port", Text{u"9000"}},              // a text: default
      {u"Nodes\\" + tooLong, u"", DWORD(0)},                     // ends the list
      {u"Nodes\\abc", u"", DWORD(0)},                           // after it: not read
  });
  // This has to stop the test on a mismatch, since the iterator steps below rely on three
  // elements.
  ASSERT_EQ(c.Nodes.size(), 3u);
  auto it = c.Nodes.begin();
  EXPECT_EQ(it->Name, u"10.0.0.5");
  EXPECT_EQ(it->Port, 8000);
  EXPECT_EQ(it->Weight, 1u);
  ++it;
  EXPECT_EQ(it->Name, u"10.0.0.6");
  EXPECT_EQ(it->Port, 4464);   // the low 16 bits of 70000
  EXPECT_EQ(it->Weight, 3u);
  ++it;
  EXPECT_EQ(it->Port, 8000);
  // Copies keep every field.
  CHalyardConfig copy = c;
  EXPECT_EQ(copy.Nodes.size(), 3u);
  EXPECT_EQ(copy.Nodes.back().Name, u"10.0.0.7");
}

TEST_F(HalyardConfig, ServerTimeouts) {
  set(HALYARD_SERVER_KEY, u"MessageTimeout", DWORD(5000));
  set(HALYARD_SERVER_KEY, u"TransactionTimeout", Text{u"60000"});   // a text: default
  // The time-outs come from the server key, outside the application's key, so they are written
  // directly and no settings are passed here.
  CHalyardConfig c = read({});
  EXPECT_EQ(c.MessageTimeout, 5000u);
  EXPECT_EQ(c.TransactionTimeout, 120000u);
}

TEST_F(HalyardConfig, MissingApplicationThrows) {
  set(appKey(u"Shop\\Nodes"), u"", DWORD(0));
  set(appKey(u"Shop?"), u"ProgramPath", Text{u"other.exe"});   // not the application below
  // Each name fails for its own reason. "Shop\Nodes" exists but holds a separator, and the empty
  // name would reach the key above the applications. The last would find the "Shop?" key if its
  // final character were turned into a question mark on the way.
  for (const char16_t* name : {u"Missing", u"Shop\\Nodes", u"", u"Shop\u4e00"}) {
    try {
      CHalyardConfig c(name);
      ADD_FAILURE() << "no exception";
    } catch (const CHalyardConfig::CReadConfigException& e) {
      EXPECT_EQ(e.GetText(), std::u16string(u"Unable to read configuration for ") + name);
    }
  }
}
}  // namespace
