// Automation objects (class 107) against the test servers, registered by
// their own DllRegisterServer in a registry of the test's own: in process
// for what the messages answer, and as programs run by vexrun for the
// errors a program sees and the events its methods hear.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "argstack.h"
#include "platform/com/comclass.h"
#include "platform/com/guidtext.h"
#include "platform/module/module.h"
#include "runtime/Ui/objects/tests/ui_fixture.h"
#include "runtime/integration/com/comautomation.h"
#include "runtime/integration/com/combridge.h"
#include "runtime/integration/com/comdisp.h"
#include "runtime/integration/tests/vexrun_fixture.h"
#include "runtime/integration/com/tests/comregistry.h"
#include "tests/support/comfixtures/comfixtures.h"

namespace fs = std::filesystem;

// The test servers carry a copy of the platform layer whose globals this
// program's copy stands in for; under the sanitizer only definitions that
// differ in size count as one-definition faults.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=1"; }

namespace {
const char* text(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }
VARIANT* variant(int32_t word) { return reinterpret_cast<VARIANT*>(uintptr_t(uint32_t(word))); }
int32_t wordOf(const void* p) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p))); }

std::string clsidText(const CLSID& c) {
  char t[39];
  guidFormat(c, t);
  return t;
}

class AutomationObjects : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loadEmpty();
    objStartUi();
    ASSERT_FALSE(errState.pending);
    reg_.start();
  }
  void TearDown() override {
    for (OBJECT_T* o : made_)
      if (objFromId(o->id) == o) objSend(o, MSG_DESTROY, 0, 0);
    objEndUi();
    EXPECT_EQ(comBridge.useCount, 0);
    reg_.stop();
    UiTest::TearDown();
  }
  OBJECT_T* make() {
    OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), AUTO_RECORD_SIZE, AUTO_CLASS, "auto", 1, 0, 0);
    made_.push_back(o);
    return o;
  }
  // An object created from the class text; null when it could not be.
  OBJECT_T* created(const std::string& classText) {
    OBJECT_T* o = make();
    objSend(o, AUTO_MSG_SET_CLASS_TEXT, wordOf(classText.c_str()), 0);
    objSend(o, AUTO_MSG_CREATE, 0, 0);
    return comPartOf(o)->object ? o : nullptr;
  }
  ComTestRegistry reg_;
  std::vector<OBJECT_T*> made_;
};

TEST_F(AutomationObjects, ClassTextsCreateOrReportTheirError) {
  OBJECT_T* o = make();
  EXPECT_STREQ(text(objSend(o, AUTO_MSG_CLASS_TEXT, 0, 0)), "");
  // The text answered, given back, stays the same.
  objSend(o, AUTO_MSG_SET_CLASS_TEXT, wordOf("Vxfixtures.Automation"), 0);
  objSend(o, AUTO_MSG_SET_CLASS_TEXT, objSend(o, AUTO_MSG_CLASS_TEXT, 0, 0), 0);
  EXPECT_STREQ(text(objSend(o, AUTO_MSG_CLASS_TEXT, 0, 0)), "Vxfixtures.Automation");
  objSend(o, AUTO_MSG_SET_CLASS_TEXT, 0, 0);
  EXPECT_STREQ(text(objSend(o, AUTO_MSG_CLASS_TEXT, 0, 0)), "");
  errClear();
  objSend(o, AUTO_MSG_CREATE, 0, 0);
  EXPECT_EQ(errState.number, AUTO_ERR_CREATE);
  EXPECT_STREQ(errState.extra, "ProgID/CLSID has not been set, psProgID is NULL");
  EXPECT_EQ(comPartOf(o)->object, nullptr);

  struct CASE_T {
    std::string classText;
    const char* error;   // null: created
  };
  const CASE_T cases[] = {
      {"Vxfixtures.Automation", nullptr},
      {clsidText(FIXTURES_CLSID_AUTOMATION), nullptr},
      {"Vxfixtures.NoSuchThing",
       "ActiveX component may not be properly installed or registered. Error code: 0x800401F3"},
      {"{bad", "ActiveX component may not be properly installed or registered. Error code: 0x800401F3"},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.classText);
    errClear();
    OBJECT_T* made = created(c.classText);
    EXPECT_STREQ(text(objSend(made_.back(), AUTO_MSG_CLASS_TEXT, 0, 0)), c.classText.c_str());
    if (c.error) {
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(errState.number, AUTO_ERR_CREATE);
      EXPECT_STREQ(errState.extra, c.error);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(errState.pending);
    // The driver calls the object.
    OBJECT_T* driver = objFromId(objSend(made, AUTO_MSG_DRIVER, 0, 0));
    ASSERT_NE(driver, nullptr);
    EXPECT_STREQ(driver->label, "oDispatchDriver");
    EXPECT_NE(comDispObject(driver), nullptr);
    VARIANT* v = variant(objSend(made, AUTO_MSG_INTERFACE, 0, 0));
    EXPECT_EQ(v->vt, VT_DISPATCH);
    EXPECT_EQ(v->pdispVal, comDispObject(driver));
    // Released: the driver is empty and the interface a null dispatch.
    objSend(made, AUTO_MSG_RELEASE, 0, 0);
    EXPECT_EQ(comDispObject(driver), nullptr);
    v = variant(objSend(made, AUTO_MSG_INTERFACE, 0, 0));
    EXPECT_EQ(v->vt, VT_DISPATCH);
    EXPECT_EQ(v->pdispVal, nullptr);
  }
  EXPECT_EQ(comBridge.useCount, int32_t(made_.size()));
}

TEST_F(AutomationObjects, InterfacesAttachedAndAskedFor) {
  OBJECT_T* document = created("Vxfixtures.Document");
  ASSERT_NE(document, nullptr);
  // No IDispatch: VT_UNKNOWN, and an empty driver.
  VARIANT* v = variant(objSend(document, AUTO_MSG_INTERFACE, 0, 0));
  EXPECT_EQ(v->vt, VT_UNKNOWN);
  EXPECT_EQ(v->punkVal, comPartOf(document)->object);
  EXPECT_EQ(comDispObject(objFromId(objSend(document, AUTO_MSG_DRIVER, 0, 0))), nullptr);

  // Attached from another object's answer: the same object, its driver armed.
  OBJECT_T* automation = created("Vxfixtures.Automation");
  ASSERT_NE(automation, nullptr);
  OBJECT_T* attached = make();
  objSend(attached, AUTO_MSG_ATTACH, objSend(automation, AUTO_MSG_INTERFACE, 0, 0), 0);
  IUnknown* held = comPartOf(attached)->object;
  EXPECT_NE(held, nullptr);
  EXPECT_NE(comDispObject(comPartOf(attached)->driver), nullptr);

  // By IID text: the interface, a null one for an IID it lacks or a bad text.
  struct CASE_T {
    std::string iid;
    bool found;
  };
  const CASE_T queries[] = {
      {clsidText(FIXTURES_IID_AUTOMATION), true}, {clsidText(FIXTURES_IID_CONTROL), false}, {"{bad", false}};
  for (const CASE_T& c : queries) {
    v = variant(objSend(attached, AUTO_MSG_QUERY, wordOf(c.iid.c_str()), 0));
    EXPECT_EQ(v->vt, VT_UNKNOWN) << c.iid;
    EXPECT_EQ(v->punkVal != nullptr, c.found) << c.iid;
  }

  // A null dispatch leaves the object empty; another type is 4381, quiet
  // while errors are suppressed; either way the old object is gone.
  VARIANT none{};
  none.vt = VT_DISPATCH;
  errClear();
  EXPECT_EQ(objSend(attached, AUTO_MSG_ATTACH, wordOf(&none), 0), 0);
  EXPECT_EQ(comPartOf(attached)->object, nullptr);
  EXPECT_FALSE(errState.pending);
  objSend(attached, AUTO_MSG_ATTACH, objSend(automation, AUTO_MSG_INTERFACE, 0, 0), 0);
  VARIANT number{};
  number.vt = VT_I4;
  objSend(attached, AUTO_MSG_ATTACH, wordOf(&number), 0);
  EXPECT_EQ(errState.number, AUTO_ERR_ATTACH);
  EXPECT_EQ(comPartOf(attached)->object, nullptr);
  errClear();
  errSetQuiet(true);
  objSend(attached, AUTO_MSG_ATTACH, 0, 0);
  errSetQuiet(false);
  EXPECT_FALSE(errState.pending);
}

TEST_F(AutomationObjects, ModesEventIdsAndTheDriverChild) {
  OBJECT_T* o = make();
  objSend(o, AUTO_MSG_SET_CLASS_TEXT, wordOf("Vxfixtures.Automation"), 0);
  EXPECT_EQ(objSend(o, AUTO_MSG_MODE, 0, 0), 0);
  objSend(o, MSG_END_DEFINITION, 0, 0);
  EXPECT_EQ(comPartOf(o)->object, nullptr);   // mode 0: only by message
  objSend(o, AUTO_MSG_SET_MODE, 5, 0);
  EXPECT_EQ(objSend(o, AUTO_MSG_MODE, 0, 0), 1);
  objSend(o, MSG_END_DEFINITION, 0, 0);
  EXPECT_NE(comPartOf(o)->object, nullptr);   // mode 1: at the end of construction

  EXPECT_STREQ(text(objSend(o, AUTO_MSG_EVENT_IID, 0, 0)), "{00000000-0000-0000-0000-000000000000}");
  std::string events = clsidText(FIXTURES_DIID_EVENTS);
  objSend(o, AUTO_MSG_SET_EVENT_IID, wordOf(events.c_str()), 0);
  EXPECT_EQ(text(objSend(o, AUTO_MSG_EVENT_IID, 0, 0)), events);

  OBJECT_T* driver = objFromId(objSend(o, AUTO_MSG_DRIVER, 0, 0));
  ASSERT_NE(driver, nullptr);
  objSend(driver, MSG_DESTROY, 0, 0);
  EXPECT_EQ(objSend(o, AUTO_MSG_DRIVER, 0, 0), 0);
  EXPECT_EQ(objSend(o, MSG_RECORD_SIZE, 0, 0), AUTO_RECORD_SIZE);
}

// An automation object's driver goes with it; an automation object it sat
// in keeps its own driver.
TEST_F(AutomationObjects, TheDriverChildGoesWithItsObject) {
  OBJECT_T* outer = make();
  OBJECT_T* inner = objCreate(outer, AUTO_RECORD_SIZE, AUTO_CLASS, "inner", 1, 0, 0);
  int32_t innerDriver = objSend(inner, AUTO_MSG_DRIVER, 0, 0);
  int32_t outerDriver = objSend(outer, AUTO_MSG_DRIVER, 0, 0);
  ASSERT_NE(innerDriver, 0);
  objSend(inner, MSG_DESTROY, 0, 0);
  EXPECT_EQ(objFromId(innerDriver), objFromId(0));   // a freed slot reads as the null object
  EXPECT_EQ(objSend(outer, AUTO_MSG_DRIVER, 0, 0), outerDriver);
  objSend(outer, AUTO_MSG_SET_CLASS_TEXT, wordOf("Vxfixtures.Automation"), 0);
  objSend(outer, AUTO_MSG_CREATE, 0, 0);
  EXPECT_NE(comDispObject(objFromId(outerDriver)), nullptr);
}

// An event whose method destroys the object still has its by-reference
// arguments written back.
enum : int32_t { MSG_CLOSING = 6100 };
int32_t closingHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (o && m == MSG_CLOSING) {
    argStack.values[argStack.frameBase - 2] = 1;   // the one argument: cancel
    objSend(o, MSG_DESTROY, 0, 0);
    return 0;
  }
  return MXCOMAUTOMATIONOBJECT_HANDLER(o, m, a1, a2);
}
TEST_F(AutomationObjects, AnEventMethodThatDestroysItsObject) {
  int32_t cls = clsAddClass(closingHandler, AUTO_CLASS, 0, 0, 0, -1);
  OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), AUTO_RECORD_SIZE, cls, "closing", 1, 0, 0);
  objSend(o, AUTO_MSG_SET_CLASS_TEXT, wordOf("Vxfixtures.Automation"), 0);
  objSend(o, AUTO_MSG_CREATE, 0, 0);
  ASSERT_NE(comPartOf(o)->object, nullptr);
  IUnknown* server = comPartOf(o)->object;
  server->AddRef();   // the firing object lives on while it fires
  int32_t cancel = 0;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BYREF | VT_I4;
  arg.byref = &cancel;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  comSiteCallbacks().invoke(comHandleOf(o), MSG_CLOSING, nullptr, 0, 1, &params, nullptr, nullptr, nullptr);
  EXPECT_EQ(cancel, 1);
  server->Release();
}

// ---- Programs --------------------------------------------------------------------------
class AutomationPrograms : public VexrunTest {
 protected:
  void SetUp() override {
    VexrunTest::SetUp();
    reg_.start();
  }
  void TearDown() override {
    reg_.stop();
    VexrunTest::TearDown();
  }
  // The run loads the test servers' copy of the platform layer beside the
  // runtime's (as this program does, see above).
  RUN_T runIt() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(asan ? asan : "") + ":detect_odr_violation=1";
    return run("ASAN_OPTIONS='" + options + "' VX_REGISTRY_DIR=" + reg_.dir.string() + " VX_LIBRARY_PATH=" +
               tsBuildDir() + "/lib/comfixtures:" + tsBuildDir() + "/lib");
  }
  static std::vector<std::string> lines(const std::string& t) {
    std::vector<std::string> v;
    std::istringstream in(t);
    for (std::string l; std::getline(in, l);) v.push_back(l.substr(0, l.find('\r')));
    return v;
  }
  ComTestRegistry reg_;
};

// A program class of the automation class whose method for the mapped
// Ping and Pong events writes what it hears: Fire and FireFromThread reach
// it on the runtime's thread, FireRef's by-reference argument comes back
// as the method left it and the by-value one does not.
TEST_F(AutomationPrograms, MappedEventsRunTheProgramsMethods) {
  program(R"(
.string progid 40 "Vxfixtures.Automation"
.string unknown 40 "Vxfixtures.Missing"
.string label 8 "auto"
.string empty 8 ""
.sendlist classdef const:107 const:0 const:0 data:empty
.sendlist ping const:6001 const:127
.sendlist pong const:6002 const:127
.sendlist make data:label const:127 const:0 const:0 const:0
.sendlist create const:1368
.sendlist unknowntext const:1365 data:unknown
.sendlist progtext const:1365 data:progid
.sendlist mapping const:1377 const:1 const:6001
.sendlist mapping2 const:1377 const:2 const:6002
.sendlist driver const:1395 sysint:210
.sendlist begin const:1372 const:1
.sendlist fire const:1373 const:3 const:11
.sendlist invfire const:1374 const:2 const:0 sysint:211
.sendlist fire2 const:1373 const:3 const:12
.sendlist invthread const:1374 const:3 const:0 sysint:211
.sendlist fire3 const:1373 const:3 const:5
.sendlist invref const:1374 const:4 const:0 sysint:211
.sendlist getvalue const:1374 const:1 const:3 sysint:212
        1107 sysint:200 const:classdef
        1108 const:end_ping const:ping
        261 stack:-2 none
end_ping: 1104 const:0 none
        1108 const:end_pong const:pong
        261 stack:-2 none
        261 stack:-3 none
        130 const:7 stack:-2
        130 const:9 stack:-3
end_pong: 1104 const:0 none
        1089 none const:make
        1102 none
        1099 const:3 const:create
        1099 const:3 const:unknowntext
        1099 const:3 const:create
        1099 const:3 const:progtext
        1099 const:3 const:create
        1099 const:3 const:mapping
        1099 const:3 const:mapping2
        1099 const:3 const:driver
        1099 sysint:210 const:begin
        1099 sysint:210 const:fire
        1099 sysint:210 const:invfire
        1099 sysint:210 const:begin
        1099 sysint:210 const:fire2
        1099 sysint:210 const:invthread
        1099 sysint:210 const:begin
        1099 sysint:210 const:fire3
        1099 sysint:210 const:invref
        1099 sysint:210 const:getvalue
        261 sysint:212 none
        END
)");
  RUN_T r = runIt();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"11", "12", "5", "5", "7005"})) << r.out;
  EXPECT_EQ(r.err,
            "Error:  ProgID/CLSID has not been set, psProgID is NULL\n"
            "Error:  ActiveX component may not be properly installed or registered. Error code: 0x800401F3\n");
}
}  // namespace
