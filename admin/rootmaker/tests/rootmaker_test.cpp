// Rootmaker's runs over their command line: splitting, validation, each
// command's effect on the store, its messages (caption, icon) and exit code.
#include <thread>

#include "RootmakerHost.h"
#include "admin/rootmaker/Rootmaker.h"

namespace {
// One logged message reduced to what the cases compare. The defaulted equality covers caption,
// text and style together, so a right text under the wrong style still fails.
struct MESSAGE_T {
  std::string caption;
  std::string text;
  uint32_t style;
  bool operator==(const MESSAGE_T&) const = default;
};
// gtest finds this printer through argument-dependent lookup, so it has to stay in the namespace
// of MESSAGE_T; a failed comparison then shows the three fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const MESSAGE_T& m) {
  return out << "{" << m.caption << ", " << m.text << ", " << m.style << "}";
}

// Copies the log in its own order and leaves it uncleared. A test that wants only the messages of
// its next run calls platMessageLogClear first.
std::vector<MESSAGE_T> messages() {
  std::vector<MESSAGE_T> out;
  for (const MSG_SINK_ENTRY_T& e : platMessageLog()) out.push_back({e.caption, e.text, e.style});
  return out;
}

const char16_t APP[] = u"/LM/W3SVC/1/ROOT/app";
// Three styles are told apart in the expectations: 0x10 for a rejected command line, 0x30 for
// failures under the web share caption, and 0 for other failures captioned Rootmaker.
const MESSAGE_T USAGE{"Rootmaker", ROOTMAKER_USAGE_TEXT, 0x10};
const MESSAGE_T IN_USE{"Error creating web share", "Warning: Name already in use. Virtual Directory not created.", 0x30};

class Rootmaker : public RootmakerHost {};
}  // namespace

TEST(RootmakerSplit, BlanksQuotesAndTheQuietOption) {
  // The option is matched as exactly -q and is taken out of the arguments, at the front or at the
  // end; -Q and -qq stay ordinary arguments. A closing quote ends an argument even without a blank
  // after it, so "a"b gives two, and a quote that is never closed takes the rest of the text.
  const struct {
    const char* text;
    std::vector<std::string> args;
    bool quiet;
  } cases[] = {
      {"", {}, false},
      {"CD c:\\web\\app app", {"CD", "c:\\web\\app", "app"}, false},
      {"CD  a   b   ", {"CD", "a", "b"}, false},
      {"-q CD a b", {"CD", "a", "b"}, true},
      {"CD a b -q", {"CD", "a", "b"}, true},
      {"CD -Q b", {"CD", "-Q", "b"}, false},
      {"CD -qq b", {"CD", "-qq", "b"}, false},
      {"CD \"c:\\my web\\app\" app", {"CD", "c:\\my web\\app", "app"}, false},
      {"CD \"no end", {"CD", "no end"}, false},
      {"\"a\"b c", {"a", "b", "c"}, false},
      // The closing quote is looked for from the second character on.
      {"\"\" x", {"\" x"}, false},
  };
  for (const auto& c : cases) {
    bool quiet = false;
    // The text is streamed into both checks because the loop would otherwise not tell which case
    // failed.
    EXPECT_EQ(rootmakerSplit(c.text, &quiet), c.args) << c.text;
    EXPECT_EQ(quiet, c.quiet) << c.text;
  }
}

TEST_F(Rootmaker, CommandsTheirEffectsMessagesAndExitCodes) {
  // Rules the rows pin down together: command and mode words are matched in exact case (cd and oop
  // are refused), surplus arguments are refused like missing ones, and a permission that is no
  // number, such as abc, is stored as 0 instead of being refused.
  const struct {
    const char* line;
    // Each of these must exit with 0, so a command that is expected to fail cannot be used as
    // preparation.
    std::vector<const char*> before;  // run first, their messages dropped
    // 0 when the command was carried out, 1 when it was understood but failed, 2 when the command
    // line was refused. The quiet option changes the messages, not this code.
    int exit;
    // The complete list in order, so an empty one asserts silence. One run can show two messages:
    // CA on a node that does not exist reports the application and then the script mapping, as the
    // second step is tried although the first failed.
    std::vector<MESSAGE_T> shown;
    // May be null, for rows where exit code and messages say enough.
    std::function<void(Rootmaker&)> check;
  } cases[] = {
      {"CD c:\\web\\app app", {}, 0, {}, [](Rootmaker& t) {
         EXPECT_EQ(t.stringValue(APP, MD_VR_PATH), u"c:\\web\\app");
         EXPECT_EQ(t.stringValue(APP, MD_KEY_TYPE), u"IIsWebVirtualDir");
         // Without the optional arguments the permission is 1 and the directory goes under site 1,
         // which is where APP points.
         EXPECT_EQ(t.dword(APP, MD_ACCESS_PERM), 1);
       }},
      {"CD c:\\web\\app app 513 2", {}, 0, {}, [](Rootmaker& t) {
         // The third argument is the permission and the fourth the site, so 513 is found under
         // site 2 and site 1 stays without the directory.
         EXPECT_EQ(t.dword(u"/LM/W3SVC/2/ROOT/app", MD_ACCESS_PERM), 513);
         EXPECT_FALSE(t.exists(APP));
       }},
      {"CD c:\\web\\app app abc", {}, 0, {}, [](Rootmaker& t) { EXPECT_EQ(t.dword(APP, MD_ACCESS_PERM), 0); }},
      {"CD c:\\web\\app", {}, 2, {USAGE}, [](Rootmaker& t) { EXPECT_FALSE(t.exists(APP)); }},
      {"CD c:\\web\\app app 1 1 extra", {}, 2, {USAGE}, [](Rootmaker& t) { EXPECT_FALSE(t.exists(APP)); }},
      {"cd c:\\web\\app app", {}, 2, {USAGE}, [](Rootmaker& t) { EXPECT_FALSE(t.exists(APP)); }},
      {"", {}, 2, {USAGE}, nullptr},
      {"XX", {}, 2, {USAGE}, nullptr},
      {"RD", {}, 2, {USAGE}, nullptr},
      {"RA a b", {}, 2, {USAGE}, nullptr},
      {"-q", {}, 2, {}, nullptr},
      {"-q cd x y", {}, 2, {}, nullptr},
      {"CD c:\\web\\app app", {"CD c:\\web\\old app"}, 1, {IN_USE}, [](Rootmaker& t) {
         // A refused creation must not overwrite the path of the directory that already has the
         // name.
         EXPECT_EQ(t.stringValue(APP, MD_VR_PATH), u"c:\\web\\old");
       }},
      {"-q CD c:\\web\\app app", {"CD c:\\web\\old app"}, 1, {}, nullptr},
      {"CD c:\\web\\app app -q", {"CD c:\\web\\old app"}, 1, {}, nullptr},
      {"CD c:\\web\\app app 1 9", {}, 1,
       {{"Error creating web share",
         "There was an error creating the virtual directory: CreateVirtualRoot: Error -2147024893 (0x80070003) "
         "creating key for virtual root",
         0x30}},
       nullptr},
      {"CD \"c:\\my web\\app\" app", {}, 0, {}, [](Rootmaker& t) {
         EXPECT_EQ(t.stringValue(APP, MD_VR_PATH), u"c:\\my web\\app");
       }},
      {"CA w3svc/1/root/app OOP", {"CD c:\\web\\app app 513"}, 0, {}, [](Rootmaker& t) {
         // The node was given in lower case and without the leading /LM/, and still has to reach
         // the same key as APP. A later row gives the full path.
         EXPECT_EQ(t.dword(APP, MB_APP_MODE), MB_APP_OUTPROC);
         EXPECT_EQ(t.entries(APP, MD_SCRIPT_MAPS), std::vector<std::u16string>{u".wso,Bin\\Soapwell.dll,1"});
       }},
      {"CA /LM/W3SVC/1/ROOT/app INPROC", {"CD c:\\web\\app app"}, 0, {}, [](Rootmaker& t) {
         EXPECT_EQ(t.dword(APP, MB_APP_MODE), MB_APP_INPROC);
       }},
      {"CA w3svc/1/root/app oop", {"CD c:\\web\\app app"}, 2, {USAGE}, [](Rootmaker& t) {
         // The refused mode word must leave the application uncreated: the mode reads -1, as it
         // does after RA has deleted an application.
         EXPECT_EQ(t.dword(APP, MB_APP_MODE), -1);
       }},
      {"CA w3svc/1/root/none OOP", {}, 1,
       {{"Error creating web share",
         "There was an error creating the virtual directory: CreateApplication: IWamAdmin->AppCreate failed: "
         "-2147024893 (0x80070003)",
         0x30},
        {"Error creating web share",
         "There was an error creating the web service mapping for virtual directory: CreateWebServiceMapping: Error "
         "-2147024893 (0x80070003) retrieving script mappings for virtual root",
         0x30}},
       nullptr},
      {"RA w3svc/1/root/app", {"CD c:\\web\\app app", "CA w3svc/1/root/app INPROC"}, 0, {}, [](Rootmaker& t) {
         EXPECT_EQ(t.dword(APP, MB_APP_MODE), -1);
         // RA undoes only the application part of CA; the script mapping that CA added is still
         // there.
         EXPECT_EQ(t.entries(APP, MD_SCRIPT_MAPS).size(), 1u);
       }},
      {"RA w3svc/1/root/none", {}, 1,
       {{"Rootmaker", "DeleteApplication: IWamAdmin->AppDelete failed: -2147024893 (0x80070003)", 0}}, nullptr},
      {"RD app", {"CD c:\\web\\app app"}, 0, {}, [](Rootmaker& t) { EXPECT_FALSE(t.exists(APP)); }},
      // "/" names no virtual directory: the site's root and its
      // applications stay.
      {"RD /", {"CD c:\\web\\app app", "CA w3svc/1/root/app INPROC"}, 1,
       {{"Rootmaker", "DeleteVirtualDirectory failed: 87", 0}}, [](Rootmaker& t) {
         EXPECT_TRUE(t.exists(APP));
         EXPECT_EQ(t.dword(APP, MB_APP_MODE), MB_APP_INPROC);
       }},
      {"RD app 2", {"CD c:\\web\\app app"}, 1,
       {{"Rootmaker", "DeleteApplication: IWamAdmin->AppDelete failed: -2147024893 (0x80070003)", 0}},
       [](Rootmaker& t) { EXPECT_TRUE(t.exists(APP)); }},
      {"WS 1", {}, 0, {}, [](Rootmaker& t) {
         EXPECT_EQ(t.entries(u"/LM/W3SVC", MD_WEB_SVC_EXT_RESTRICTION_LIST),
                   std::vector<std::u16string>{u"1,Bin\\Soapwell.dll,1,VMX120,Visual Morvex 12.0 Web Services"});
       }},
      {"WS 1   ", {}, 0, {}, [](Rootmaker& t) {
         // Trailing blanks do not count as a further argument, which would have made this a usage
         // error.
         EXPECT_EQ(t.entries(u"/LM/W3SVC", MD_WEB_SVC_EXT_RESTRICTION_LIST).size(), 1u);
       }},
      {"WS 0", {"WS 1"}, 0, {}, [](Rootmaker& t) {
         EXPECT_TRUE(t.entries(u"/LM/W3SVC", MD_WEB_SVC_EXT_RESTRICTION_LIST).empty());
         // WS 0 removes the entry but keeps the value itself, now an empty list. That is why
         // entries() is empty while value() is not.
         EXPECT_FALSE(t.value(u"/LM/W3SVC", MD_WEB_SVC_EXT_RESTRICTION_LIST).empty());
       }},
      {"WS 2", {}, 2, {USAGE}, [](Rootmaker& t) {
         // Here even the value is missing, unlike after WS 0: a refused command line writes
         // nothing.
         EXPECT_TRUE(t.value(u"/LM/W3SVC", MD_WEB_SVC_EXT_RESTRICTION_LIST).empty());
       }},
  };
  // Read once, before any command has changed the store, and written back for each case, so rows
  // do not depend on their order.
  const std::string fresh = readFile("metabase.txt");
  for (const auto& c : cases) {
    writeStore(fresh);
    for (const char* b : c.before) ASSERT_EQ(rootmakerRun(b), 0) << b;
    // Drops what the preparing commands logged, so that shown holds the messages of the tested
    // line alone.
    platMessageLogClear();
    EXPECT_EQ(rootmakerRun(c.line), c.exit) << c.line;
    EXPECT_EQ(messages(), c.shown) << c.line;
    if (c.check) {
      // The checks inside the lambdas carry no text of their own; the trace adds the command line
      // to their failures.
      SCOPED_TRACE(c.line);
      c.check(*this);
    }
  }
}

TEST_F(Rootmaker, StartUpFailuresAreShownAndEndTheRun) {
  // COM already started on the thread in the other model.
  std::thread other([] {
    // The COM model is fixed per thread, so the clash is set up on a thread of its own and the
    // test's thread stays unaffected. A failing ASSERT here only leaves the lambda, not the test.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(rootmakerRun("WS 1"), 1);
    // Fails in the same way but adds no message, which is why a single entry is expected below for
    // two runs.
    EXPECT_EQ(rootmakerRun("-q WS 1"), 1);
    CoUninitialize();
  });
  // Joined before the log is read, so both runs have finished.
  other.join();
  EXPECT_EQ(messages(), (std::vector<MESSAGE_T>{{"Rootmaker", "CoInitializeEx failed: -2147417850 (0x80010106)", 0}}));

  // The application class not registered, then neither class.
  platMessageLogClear();
  ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{61738644-F196-11D0-9953-00C04FD919C1}\\InprocServer32"), 0);
  EXPECT_EQ(rootmakerRun("WS 1"), 1);
  // With both classes gone the message changes from CLSID_WamAdmin to CLSID_MSAdminBase, which
  // shows that the latter is created first. The deletions have to stay in this order for both
  // messages to be seen.
  ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{A9E69610-B80D-11D0-B9B9-00A0C922E750}\\InprocServer32"), 0);
  EXPECT_EQ(rootmakerRun("WS 1"), 1);
  EXPECT_EQ(rootmakerRun("WS 1 -q"), 1);
  EXPECT_EQ(messages(),
            (std::vector<MESSAGE_T>{
                {"Rootmaker", "CoCreateInstance failed for CLSID_WamAdmin: -2147221164 (0x80040154)", 0},
                {"Rootmaker", "CoCreateInstance failed for CLSID_MSAdminBase: -2147221164 (0x80040154)", 0}}));
  // VMX120 is part of the entry that WS 1 writes, so its absence shows that none of the failed
  // runs reached the store.
  EXPECT_EQ(readFile("metabase.txt").find("VMX120"), std::string::npos);
}

TEST_F(Rootmaker, ABrokenStoreIsReportedAndLeftAsItIs) {
  // The quote after key is never closed, so the store cannot be read. CD and WS meet the same
  // error code in different steps and word it differently.
  writeStore("key \"/LM\nnonsense\n");
  EXPECT_EQ(rootmakerRun("CD c:\\web\\app app"), 1);
  EXPECT_EQ(rootmakerRun("WS 1"), 1);
  EXPECT_EQ(messages(),
            (std::vector<MESSAGE_T>{
                {"Error creating web share",
                 "There was an error creating the virtual directory: CreateVirtualRoot: Error -2147024883 (0x8007000d) "
                 "creating key for virtual root",
                 0x30},
                {"Rootmaker",
                 "EnableWebServices: Error -2147024883 (0x8007000d) retrieving web service restriction list", 0}}));
  // Compared byte for byte: a store that cannot be read must not be replaced by a fresh or partly
  // read one.
  EXPECT_EQ(readFile("metabase.txt"), "key \"/LM\nnonsense\n");
  // A failed command must not produce the web server configuration either.
  EXPECT_FALSE(std::filesystem::exists(dir / "web" / "lighttpd.conf"));
}
