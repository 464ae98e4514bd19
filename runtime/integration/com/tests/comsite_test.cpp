// The site side of hosted controls: the callbacks Comlatch calls with the
// hosting object, run against objects of a recording host class whose COM
// part holds the test servers' control.
#include <string>
#include <utility>
#include <vector>

#include "argstack.h"
#include "platform/com/bstr.h"
#include "platform/com/comref.h"
#include "platform/com/vartext.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/winpump.h"
#include "runtime/integration/com/comautomation.h"
#include "runtime/integration/com/comdisp.h"
#include "runtime/integration/com/combridge.h"
#include "runtime/integration/com/comsite.h"
#include "runtime/integration/com/tests/comregistry.h"
#include "tests/support/comfixtures/comfixtures.h"

namespace {
enum : int32_t { HOST_RECORD_SIZE = GUI_RECORD_WITH_UNITS + int32_t(sizeof(COM_CONTROL_PART_T)) };
enum : uint32_t { TEXT_COLOUR = 0x112233, BACK_COLOUR = 0x445566 };
enum : int32_t { HOST_MSG_EVENT = 6100 };

// What the host class hears, and what it answers.
struct HOST_T {
  std::vector<SENT_T> sent;
  std::vector<std::pair<int32_t, std::string>> args;   // the event method's arguments: type and text
  int32_t putFirst = 0;                                 // written into the first argument when non-zero
  int32_t units = 0, fontUnits = 0;
  bool takeKeys = false;   // the program handles keys: the handled mark is set
  bool releaseOnKey = false;   // the program lets the control's object go on a key
};
HOST_T& host() {
  static HOST_T h;
  return h;
}
int32_t hostHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return HOST_RECORD_SIZE;
  if (!o) return 0;
  host().sent.push_back({o->id, m, a1, a2});
  switch (m) {
    case SITE_MSG_TEXT_COLOUR: return int32_t(TEXT_COLOUR);
    case SITE_MSG_BACK_COLOUR: return int32_t(BACK_COLOUR);
    case SITE_MSG_UNITS: return a1 ? host().fontUnits : host().units;
    case HOST_MSG_EVENT: {
      int32_t count = argStack.values[argStack.frameBase];
      for (int32_t i = 0; i < count; ++i) {
        valLoadCell(argStack.frameBase - 1 - count + i);
        host().args.push_back({valReg.type, valReg.type == TYPE_STRING ? std::string(valReg.text) : ""});
      }
      if (host().putFirst) {
        valReg.type = TYPE_INTEGER;
        valReg.integer = host().putFirst;
        valStoreCell(argStack.frameBase - 1 - count, TYPE_INTEGER, TYPE_INTEGER);
      }
      return 0;
    }
    case MSG_KEY:
      if (host().releaseOnKey) {
        comPartOf(o)->object->Release();
        comPartOf(o)->object = nullptr;
      }
      if (host().takeKeys) guiWindowPart(o)->flags |= WINF_HANDLED;
      else guiWindowPart(o)->flags &= ~WINF_HANDLED;
      return 0;
  }
  return 0;
}

std::string narrow(BSTR b) {
  std::string s;
  for (const OLECHAR* p = b; p && *p; ++p) s += char(*p);
  return s;
}

class ControlSite : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    host() = HOST_T{};
    hostClass_ = clsAddClass(hostHandler, 2, 0, 0, 0, -1);
    reg_.start();
    comLoadBridge();
    container_ = makeHost(nullptr);
  }
  void TearDown() override {
    while (comActiveControl()) comSetActiveControl(comActiveControl(), 0);
    for (const auto& [id, o] : hosts_) {
      if (objFromId(id) != o) continue;   // went with its parent
      COM_PART_T* part = comPartOf(o);
      if (part->object) part->object->Release();
      part->object = nullptr;
    }
    comUnloadBridge();
    WindowLayer::TearDown();
    reg_.stop();
  }
  // A host object under `parent` (the container when null) at (10, 20), 100 x 50.
  OBJECT_T* makeHost(OBJECT_T* parent) {
    OBJECT_T* o = objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), HOST_RECORD_SIZE, hostClass_, "host", 1, 0, 0);
    std::memset(comPartOf(o), 0, sizeof(COM_CONTROL_PART_T));
    WINDOW_PART_T* p = guiWindowPart(o);
    p->x = 10;
    p->y = 20;
    p->width = 100;
    p->height = 50;
    hosts_.push_back({o->id, o});
    return o;
  }
  // A host holding a new test control.
  OBJECT_T* control() {
    OBJECT_T* o = makeHost(container_);
    IUnknown* c = nullptr;
    EXPECT_EQ(CoCreateInstance(FIXTURES_CLSID_CONTROL, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID_,
                               reinterpret_cast<void**>(&c)),
              S_OK);
    comPartOf(o)->object = c;
    return o;
  }
  static std::string callLog(OBJECT_T* o) {
    ComRef<IFixtureControl> f;
    comPartOf(o)->object->QueryInterface(IFixtureControl::IID_, f.putVoid());
    BSTR log = nullptr;
    f->CallLog(&log);
    std::string s = narrow(log);
    SysFreeString(log);
    return s;
  }
  static void setExtent(OBJECT_T* o, int32_t cx, int32_t cy) {
    ComRef<IOleObject> ole;
    comPartOf(o)->object->QueryInterface(IOleObject::IID_, ole.putVoid());
    SIZEL s{cx, cy};
    ole->SetExtent(DVASPECT_CONTENT, &s);
  }
  std::vector<int32_t> heard(OBJECT_T* o) const {
    std::vector<int32_t> v;
    for (const SENT_T& s : host().sent)
      if (s.id == o->id) v.push_back(s.message);
    return v;
  }
  int32_t hostClass_ = 0;
  OBJECT_T* container_ = nullptr;
  std::vector<std::pair<int32_t, OBJECT_T*>> hosts_;   // by id and record
  ComTestRegistry reg_;
};

TEST_F(ControlSite, AmbientPropertiesAtRunTimeAndInDesignMode) {
  OBJECT_T* o = control();
  COM_SITE_CALLBACKS_T c = comSiteCallbacks();
  uint32_t h = comHandleOf(o);
  struct CASE_T {
    int32_t dispid;
    HRESULT hr;
    uint16_t vt;
    int32_t value;   // the VT_BOOL, VT_I2 or VT_I4 value
  };
  const CASE_T cases[] = {
      {-716, S_OK, VT_I2, 1},      {-715, S_OK, VT_BOOL, -1},   {-714, S_OK, VT_BOOL, -1},
      {-713, S_OK, VT_BOOL, 0},    {-712, S_OK, VT_BOOL, 0},    {-711, S_OK, VT_BOOL, 0},
      {-710, S_OK, VT_BOOL, 0},    {-709, S_OK, VT_BOOL, -1},   {-708, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
      {-706, S_OK, VT_BOOL, -1},   {-705, S_OK, VT_I4, 0x409},  {-704, S_OK, VT_I4, int32_t(TEXT_COLOUR)},
      {-701, S_OK, VT_I4, int32_t(BACK_COLOUR)}, {-1, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
  };
  for (const CASE_T& k : cases) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(c.getAmbient(h, k.dispid, &v), int32_t(k.hr)) << k.dispid;
    EXPECT_EQ(v.vt, k.vt) << k.dispid;
    int32_t value = v.vt == VT_I4 ? v.lVal : v.vt == VT_EMPTY ? 0 : v.iVal;
    EXPECT_EQ(value, k.value) << k.dispid;
  }
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(c.getAmbient(h, -707, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(narrow(v.bstrVal), "");
  VariantClear(&v);
  EXPECT_EQ(c.getAmbient(h, -702, &v), S_OK);
  EXPECT_EQ(narrow(v.bstrVal), "host");
  VariantClear(&v);
  EXPECT_EQ(c.getAmbient(h, -709, nullptr), int32_t(E_POINTER));

  // The font: an IFont of the object's font (none set: the system font).
  ASSERT_EQ(c.getAmbient(h, -703, &v), S_OK);
  ASSERT_EQ(v.vt, VT_DISPATCH);
  ASSERT_NE(v.pdispVal, nullptr);
  ComRef<IFont> font;
  ASSERT_EQ(v.pdispVal->QueryInterface(IFont::IID_, font.putVoid()), S_OK);
  LOGFONTA lf{};
  GetObjectA(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  CY size = 0;
  font->get_Size(&size);
  EXPECT_EQ(size, int64_t(std::abs(lf.lfHeight)) * 720000 / 96);
  VariantClear(&v);

  comPartOf(o)->state |= COM_STATE_DESIGN;
  for (int32_t dispid : {-710, -709}) {
    EXPECT_EQ(c.getAmbient(h, dispid, &v), S_OK);
    EXPECT_EQ(v.boolVal, dispid == -710 ? VARIANT_TRUE : VARIANT_FALSE) << dispid;
  }
}

TEST_F(ControlSite, CoordinatesBetweenHimetricPixelsAndUnits) {
  OBJECT_T* o = control();
  COM_SITE_CALLBACKS_T c = comSiteCallbacks();
  uint32_t h = comHandleOf(o);
  struct CASE_T {
    uint32_t flags;
    int32_t units, fontUnits;   // vertical * 65536 + horizontal
    POINTL himetric;
    COM_POINTF_T container;
    POINTL himetricOut;
    COM_POINTF_T containerOut;
  };
  const CASE_T cases[] = {
      // Units 0: the pixels as floats.
      {4 | 1, 0, 0, {2540, 5080}, {}, {2540, 5080}, {96, 192}},
      // Position units round half up, size units below half.
      // (97 pixels down: 48.5 units.)
      {4 | 1, (20000 << 16) | 10000, 0, {2540, 2566}, {}, {2540, 2566}, {96, 49}},
      {4 | 2, 0, (20000 << 16) | 10000, {2540, 2566}, {}, {2540, 2566}, {96, 48}},
      // Back: truncated, into pixels by the font units, into HIMETRIC.
      {8 | 2, 0, (20000 << 16) | 10000, {}, {10.7f, 4.2f}, {265, 212}, {10.7f, 4.2f}},
      {8, 0, 0, {}, {96.9f, 48.0f}, {2540, 1270}, {96.9f, 48.0f}},
      // Units 0 leave the pixels this way too.
      {8 | 1, 0, 0, {}, {96.0f, 48.0f}, {2540, 1270}, {96.0f, 48.0f}},
  };
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(k.flags * 1000 + k.units % 997);
    host().units = k.units;
    host().fontUnits = k.fontUnits;
    POINTL hm = k.himetric;
    COM_POINTF_T cf = k.container;
    EXPECT_EQ(c.transformCoords(h, &hm, &cf, k.flags), int32_t(S_OK));
    EXPECT_EQ(hm.x, k.himetricOut.x);
    EXPECT_EQ(hm.y, k.himetricOut.y);
    EXPECT_FLOAT_EQ(cf.x, k.containerOut.x);
    EXPECT_FLOAT_EQ(cf.y, k.containerOut.y);
  }
  POINTL hm{};
  COM_POINTF_T cf{};
  EXPECT_EQ(c.transformCoords(h, nullptr, &cf, 4), int32_t(E_POINTER));
  EXPECT_EQ(c.transformCoords(h, &hm, nullptr, 8), int32_t(E_POINTER));
  EXPECT_EQ(c.transformCoords(h, &hm, &cf, 1), int32_t(E_FAIL));
}

TEST_F(ControlSite, RectanglesAskedForAndGiven) {
  OBJECT_T* o = control();
  COM_SITE_CALLBACKS_T c = comSiteCallbacks();
  uint32_t h = comHandleOf(o);
  setExtent(o, 2540, 1270);   // 96 x 48 pixels
  RECT r{};
  c.getRect(h, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 10 + 96);
  EXPECT_EQ(r.bottom, 20 + 48);
  comPartOf(o)->state |= COM_STATE_KEEP_SIZE;
  c.getRect(h, &r);
  EXPECT_EQ(r.right, 10 + 100);
  EXPECT_EQ(r.bottom, 20 + 50);

  struct CASE_T {
    const char* what;
    bool keepSize;
    RECT asked;
    std::vector<int32_t> messages;
  };
  const CASE_T cases[] = {
      {"a move", false, {15, 25, 115, 75}, {SITE_MSG_MOVE, SITE_MSG_DIALOG_UNITS}},
      {"a new size", false, {10, 20, 130, 60}, {SITE_MSG_RESIZE, SITE_MSG_DIALOG_UNITS}},
      {"both", false, {0, 0, 10, 10}, {SITE_MSG_MOVE, SITE_MSG_RESIZE, SITE_MSG_DIALOG_UNITS}},
      {"nothing new", false, {10, 20, 110, 70}, {}},
      // Its own extent again, wherever it asks to be: dropped.
      {"own extent moved", true, {40, 40, 136, 88}, {}},
      {"another size", true, {10, 20, 110, 70}, {}},
      {"another size moved", true, {11, 20, 111, 70}, {SITE_MSG_MOVE, SITE_MSG_DIALOG_UNITS}},
  };
  for (const CASE_T& k : cases) {
    if (k.keepSize) comPartOf(o)->state |= COM_STATE_KEEP_SIZE;
    else comPartOf(o)->state &= ~COM_STATE_KEEP_SIZE;
    host().sent.clear();
    c.setRect(h, &k.asked);
    EXPECT_EQ(heard(o), k.messages) << k.what;
  }
  host().sent.clear();
  c.setRect(h, &cases[0].asked);
  ASSERT_EQ(host().sent.size(), 2u);
  EXPECT_EQ(host().sent[0].a1, 25);   // top, then left
  EXPECT_EQ(host().sent[0].a2, 15);

  // The container's size: height and width from the parent's answer.
  host().sent.clear();
  c.getSize(h, &r);
  EXPECT_EQ(heard(container_), std::vector<int32_t>{SITE_MSG_SIZE});
}

TEST_F(ControlSite, KeysTheRuntimeTakesNeverReachTheControl) {
  OBJECT_T* o = control();
  comSetActiveControl(o, 1);
  ASSERT_EQ(comActiveControl(), o);
  MSG key{};
  key.message = WM_KEYDOWN;
  key.wParam = 'A';
  host().takeKeys = true;
  EXPECT_EQ(comTranslateAccelerator(&key), 1);
  EXPECT_EQ(callLog(o).find("TranslateAccelerator"), std::string::npos) << callLog(o);
  host().takeKeys = false;
  EXPECT_EQ(comTranslateAccelerator(&key), 0);   // the control leaves it (S_FALSE)
  EXPECT_NE(callLog(o).find("TranslateAccelerator(0x100,65)"), std::string::npos) << callLog(o);
  // The message pump offers it every message while the control is UI-active.
  key.wParam = 'B';
  winProcessMessage(&key);
  EXPECT_NE(callLog(o).find("TranslateAccelerator(0x100,66)"), std::string::npos) << callLog(o);
  key.wParam = 'A';
  // Other key messages go to the control at once; others not at all.
  key.message = WM_CHAR;
  comTranslateAccelerator(&key);
  EXPECT_NE(callLog(o).find("TranslateAccelerator(0x102,65)"), std::string::npos) << callLog(o);
  std::string before = callLog(o);
  key.message = WM_MOUSEMOVE;
  EXPECT_EQ(comTranslateAccelerator(&key), 0);
  EXPECT_EQ(callLog(o), before);
  comSetActiveControl(o, 0);
  key.message = WM_KEYDOWN;
  EXPECT_EQ(comTranslateAccelerator(&key), 0);
  winProcessMessage(&key);
  EXPECT_EQ(callLog(o), before);

  // A control whose object the key road let go is not asked.
  OBJECT_T* gone = control();
  comSetActiveControl(gone, 1);
  host().releaseOnKey = true;
  EXPECT_EQ(comTranslateAccelerator(&key), 0);
  EXPECT_EQ(comPartOf(gone)->object, nullptr);
}

TEST_F(ControlSite, ASecondUiActiveControlDeactivatesTheFirst) {
  OBJECT_T* first = control();
  OBJECT_T* visible = control();
  OBJECT_T* second = control();
  comControlPartOf(visible)->miscStatus = OLEMISC_ACTIVATEWHENVISIBLE;
  COM_SITE_CALLBACKS_T c = comSiteCallbacks();
  c.setUIActive(comHandleOf(first), 1);
  c.setUIActive(comHandleOf(visible), 1);
  EXPECT_NE(callLog(first).find("UIDeactivate()"), std::string::npos) << callLog(first);
  EXPECT_NE(callLog(first).find("InPlaceDeactivate()"), std::string::npos) << callLog(first);
  c.setUIActive(comHandleOf(second), 1);
  EXPECT_EQ(comActiveControl(), second);
  // Activate-when-visible controls stay in place active.
  EXPECT_NE(callLog(visible).find("UIDeactivate()"), std::string::npos) << callLog(visible);
  EXPECT_EQ(callLog(visible).find("InPlaceDeactivate()"), std::string::npos) << callLog(visible);
  // A control that is not the UI-active one changes nothing when it stops.
  c.setUIActive(comHandleOf(first), 0);
  EXPECT_EQ(comActiveControl(), second);
  c.setUIActive(comHandleOf(second), 0);
  EXPECT_EQ(comActiveControl(), nullptr);
}

// A UI window object (and a panel, through it) hands its controls' sites a
// container and a frame, made once, released with it.
TEST_F(ControlSite, ContainerAndFrameObjectsOfTheParent) {
  enum : int32_t { UI_WINDOW_CLASS = 30, PANEL_CLASS = 33, ROOMY_RECORD = 1024 };
  for (int32_t cls : {UI_WINDOW_CLASS, PANEL_CLASS}) {
    SCOPED_TRACE(cls);
    OBJECT_T* parent = objCreate(objFromId(OBJ_ID_DESKTOP), ROOMY_RECORD, cls, "parent", 1, 0, 0);
    OBJECT_T* o = makeHost(parent);
    COM_SITE_CALLBACKS_T c = comSiteCallbacks();
    void* out = nullptr;
    ASSERT_EQ(c.getContainer(comHandleOf(o), &out), int32_t(S_OK));
    ASSERT_NE(out, nullptr);
    static_cast<IUnknown*>(out)->Release();
    ASSERT_EQ(c.getFrame(comHandleOf(o), &out), int32_t(S_OK));
    ASSERT_NE(out, nullptr);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(objSend(parent, SITE_MSG_CONTAINER, 0, 0), objSend(parent, SITE_MSG_CONTAINER, 0, 0));
    EXPECT_EQ(objSend(parent, SITE_MSG_FRAME, 0, 0), objSend(parent, SITE_MSG_FRAME, 0, 0));
    // The host class's objects have neither.
    EXPECT_EQ(c.getContainer(comHandleOf(makeHost(o)), &out), int32_t(E_FAIL));
    objSend(parent, MSG_DESTROY, 0, 0);
  }
}

// Stock properties go through the driver child's IDispatch; without an
// answer the window's state or 0 stands in.
TEST_F(ControlSite, StockPropertiesThroughTheDriver) {
  OBJECT_T* o = makeHost(container_);
  EXPECT_EQ(comGetEnabled(o), 1);   // no driver, no window
  EXPECT_EQ(comGetForeColor(o), 0u);
  VARIANT v;
  VariantInit(&v);
  EXPECT_FALSE(comGetControlProperty(o, FIXTURE_DISPID_VALUE, &v));

  COM_PART_T* part = comPartOf(o);
  part->driver = objCreate(o, DISP_RECORD_SIZE, 111, "oDispatchDriver", -9999, 0, 0);
  ComRef<IDispatch> automation;
  ASSERT_EQ(CoCreateInstance(FIXTURES_CLSID_AUTOMATION, nullptr, CLSCTX_INPROC_SERVER, IDispatch::IID_,
                             automation.putVoid()),
            S_OK);
  comDispSetObject(part->driver, automation.get());
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 41;
  EXPECT_TRUE(comPutControlProperty(&value, o, FIXTURE_DISPID_VALUE));
  ASSERT_TRUE(comGetControlProperty(o, FIXTURE_DISPID_VALUE, &v));
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 41);
  // The server has no stock properties: the stand-ins.
  EXPECT_EQ(comGetBackColor(o), 0u);
  EXPECT_EQ(comGetBorderStyle(o), 0);
  EXPECT_EQ(comGetEnabled(o), 1);
  comDispSetObject(part->driver, nullptr);
}
// The run's end frees its objects without their destroy message: their
// container and frame objects are given back and the UI-active control
// forgotten, so the pump no longer offers it keys.
TEST_F(ControlSite, TheRunsEndGivesBackSiteObjectsAndTheActiveControl) {
  enum : int32_t { UI_WINDOW_CLASS = 30, ROOMY_RECORD = 1024 };
  OBJECT_T* parent = objCreate(objFromId(OBJ_ID_DESKTOP), ROOMY_RECORD, UI_WINDOW_CLASS, "parent", 1, 0, 0);
  std::vector<IUnknown*> held;
  for (int32_t m : {SITE_MSG_CONTAINER, SITE_MSG_FRAME}) {
    held.push_back(reinterpret_cast<IUnknown*>(uintptr_t(uint32_t(objSend(parent, m, 0, 0)))));
    ASSERT_NE(held.back(), nullptr) << m;
    held.back()->AddRef();
  }
  OBJECT_T* o = control();
  comSetActiveControl(o, 1);
  IUnknown* hosted = comPartOf(o)->object;   // the host class leaves it to its owner
  objEndUi();
  EXPECT_EQ(comActiveControl(), nullptr);
  for (IUnknown* u : held) EXPECT_EQ(u->Release(), 0u);
  hosted->Release();
  objStartUi();
}
// An event reaches the object's method with its arguments in the order COM
// hands them over; a by-reference argument comes back as the method left
// it; a value of a type the runtime does not load arrives as an empty text,
// whatever the register held. A change notice with a message runs that
// method with no arguments.
TEST_F(ControlSite, EventsAndChangeNoticesRunTheObjectsMethods) {
  OBJECT_T* o = control();
  COM_SITE_CALLBACKS_T c = comSiteCallbacks();
  int32_t cell = 5;
  VARIANT args[3];
  for (VARIANT& v : args) VariantInit(&v);
  args[0].vt = VT_BYREF | VT_I4;
  args[0].byref = &cell;
  args[1].vt = VT_I8;
  args[1].llVal = 9;
  args[2].vt = VT_BSTR;
  args[2].bstrVal = SysAllocString(u"last");
  DISPPARAMS params{args, nullptr, 3, 0};
  valSetText("stale", 5);
  valReg.type = TYPE_STRING;
  host().putFirst = 77;
  int32_t top = argStack.top;
  c.invoke(comHandleOf(o), HOST_MSG_EVENT, nullptr, 0, 1, &params, nullptr, nullptr, nullptr);
  EXPECT_EQ(argStack.top, top);
  EXPECT_EQ(cell, 77);
  ASSERT_EQ(host().args.size(), 3u);
  EXPECT_EQ(host().args[0].first, TYPE_INTEGER);
  EXPECT_EQ(host().args[1], (std::pair<int32_t, std::string>{TYPE_STRING, ""}));
  EXPECT_EQ(host().args[2], (std::pair<int32_t, std::string>{TYPE_STRING, "last"}));
  SysFreeString(args[2].bstrVal);

  host().args.clear();
  host().sent.clear();
  host().putFirst = 0;
  c.onChanged(comHandleOf(o), HOST_MSG_EVENT, 0);
  EXPECT_EQ(heard(o), std::vector<int32_t>{HOST_MSG_EVENT});
  EXPECT_TRUE(host().args.empty());
  EXPECT_EQ(argStack.top, top);
}
}  // namespace
