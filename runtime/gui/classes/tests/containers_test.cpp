// Containers, dialogs, panels, the MDI client and the desktop, driven
// through their class handlers with real windows.
#include "runtime/gui/classes/containers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "argstack.h"
#include "comvalue.h"
#include "platform/com/comerror.h"
#include "platform/com/ole/ole.h"
#include "platform/com/ole/olepicture.h"
#include "platform/com/variant.h"
#include "platform/module/winmodule.h"
#include "value.h"
#include "platform/user/usermsg.h"
#include "platform/user/userstyle.h"
#include "runtime/gui/guistubs.h"
#include "runtime/gui/wininput.h"
#include "runtime/gui/winpump.h"
#include "runtime/integration/sysshm.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/classes/tests/messagewatch.h"
#include "runtime/gui/tests/window_fixture.h"
#include "sysui.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

namespace {
enum : int32_t {
  CONTAINER = 31, DIALOG = 32, PANEL = 33, MDI_CLIENT = 74, UI_WINDOW = 30,
  M_SET_POS = 6, M_SET_SIZE = 11, M_CREATE_WINDOW = 220, M_GET_PIXEL_POS = 501, M_SET_PIXEL_POS = 502,
  M_GET_PIXEL_SIZE = 649, M_SET_PIXEL_SIZE = 650, M_WINDOW = 652, M_ANCHORS = 1306, M_ANCHOR_TAKE = 1304,
  M_TOP_INSET = 772, M_UNITS = 600, M_RECORD = 337, M_MAIN_SET = 878, M_MAIN_GET = 879,
  M_NAME_SET = 849, M_START = 851, M_STOP = 852, M_VALUE_GET = 854, M_WINDOWS_OFF = 1415,
};

class Containers : public WindowLayer, protected MessageWatch {
 protected:
  void TearDown() override {
    stopWatching();
    if (SETTINGS_FRAME_T* f = sysSettingsFrame()) f->unitMode = savedMode_;
    WindowLayer::TearDown();
  }
  void SetUp() override {
    WindowLayer::SetUp();
    if (SETTINGS_FRAME_T* f = sysSettingsFrame()) savedMode_ = f->unitMode;
  }
  static OBJECT_T* make(int32_t cls, OBJECT_T* parent = nullptr) {
    return objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, "", 1, 0, 0);
  }
  static HWND windowOf(OBJECT_T* o) { return guiWindowPart(o)->window; }
  static RECT placement(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    POINT p{r.left, r.top};
    ScreenToClient(GetParent(w), &p);
    return RECT{p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
  }
  void coordinateMode(int32_t mode) {
    ASSERT_NE(sysSettingsFrame(), nullptr);
    sysSettingsFrame()->unitMode = mode;
  }
  int32_t savedMode_ = 0;
};

// A border style outside 0 to 6 is kept with the frame, caption and edge
// bits gone from the stored style while the window keeps its frame; the
// valid ones set their bits.
TEST_F(Containers, BorderStyles) {
  coordinateMode(0);
  OBJECT_T* panel = make(PANEL);
  objSend(panel, M_SET_PIXEL_SIZE, 300, 400);
  objSend(panel, M_CREATE_WINDOW, 1, 0);
  OBJECT_T* d = make(DIALOG, panel);
  WINDOW_PART_T* p = guiWindowPart(d);
  p->style |= WS_CAPTION | WS_THICKFRAME;
  p->exStyle |= WS_EX_CLIENTEDGE;
  objSend(d, M_SET_PIXEL_SIZE, 100, 200);
  objSend(d, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(d)));
  uint32_t liveStyle = uint32_t(GetWindowLongA(windowOf(d), GWL_STYLE));
  uint32_t liveEx = uint32_t(GetWindowLongA(windowOf(d), GWL_EXSTYLE));
  EXPECT_EQ(objSend(d, MSG_BORDER_SET, 7, 0), 0);
  EXPECT_EQ(objSend(d, MSG_BORDER_GET, 0, 0), 7);
  EXPECT_EQ(p->style & (WS_CAPTION | WS_THICKFRAME), 0u);
  EXPECT_EQ(p->exStyle & 0x20301u, 0u);
  EXPECT_EQ(uint32_t(GetWindowLongA(windowOf(d), GWL_STYLE)), liveStyle);
  EXPECT_EQ(uint32_t(GetWindowLongA(windowOf(d), GWL_EXSTYLE)), liveEx);

  struct CASE_T {
    int32_t value;
    uint32_t style, exStyle;
  } cases[] = {
      {0, 0, 0}, {1, WS_BORDER, 0}, {2, WS_DLGFRAME, WS_EX_DLGMODALFRAME}, {3, WS_THICKFRAME, 0},
      {4, 0, WS_EX_CLIENTEDGE}, {5, 0, WS_EX_WINDOWEDGE}, {6, 0, WS_EX_STATICEDGE},
  };
  for (const CASE_T& c : cases) {
    p->style &= ~uint32_t(WS_CAPTION | WS_THICKFRAME);
    p->exStyle = WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
    EXPECT_EQ(objSend(d, MSG_BORDER_SET, c.value, 0), 1) << c.value;
    EXPECT_EQ(p->style & uint32_t(WS_CAPTION | WS_THICKFRAME), c.style) << c.value;
    EXPECT_EQ(p->exStyle & 0x20301u, c.exStyle) << c.value;
  }
  // A captioned dialog frame keeps its caption and gains the modal frame.
  p->style |= WS_CAPTION;
  p->exStyle = 0;
  objSend(d, MSG_BORDER_SET, 2, 0);
  EXPECT_EQ(p->style & WS_CAPTION, uint32_t(WS_CAPTION));
  EXPECT_EQ(p->exStyle, uint32_t(WS_EX_DLGMODALFRAME));
  // A caption on a bordered dialog stays when the border style changes.
  objSend(d, MSG_BORDER_SET, 1, 0);
  EXPECT_EQ(p->style & (WS_CAPTION | WS_BORDER), uint32_t(WS_CAPTION));
}

// Mode 3: logical geometry is ten-thousandths of the client area, so a
// container twice the size gives every child twice its pixels.
TEST_F(Containers, ClientModeScalesEveryChild) {
  coordinateMode(3);
  OBJECT_T* c = make(CONTAINER);
  objSend(c, M_SET_PIXEL_SIZE, 100, 200);
  objSend(c, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(c)));
  objSend(c, MSG_SCALE_MODE_SET, 3, 0);
  EXPECT_EQ(objSend(c, MSG_OBJECT_UNITS, 0, 0), guiPack(100, 200));
  struct CASE_T {
    int32_t y, x, h, w;          // logical
    RECT before, after;          // pixels
  } cases[] = {
      {0, 0, 5000, 5000, {0, 0, 100, 50}, {0, 0, 200, 100}},
      {1000, 2500, 2000, 2500, {50, 10, 100, 30}, {100, 20, 200, 60}},
      {5000, 5000, 5000, 5000, {100, 50, 200, 100}, {200, 100, 400, 200}},
  };
  std::vector<OBJECT_T*> children;
  for (const CASE_T& k : cases) {
    OBJECT_T* o = make(UI_WINDOW, c);
    objSend(o, M_SET_SIZE, k.h, k.w);
    objSend(o, M_SET_POS, k.y, k.x);
    objSend(o, M_CREATE_WINDOW, 1, 0);
    children.push_back(o);
  }
  for (size_t i = 0; i < children.size(); ++i) {
    RECT r = placement(windowOf(children[i]));
    EXPECT_EQ(r.left, cases[i].before.left) << i;
    EXPECT_EQ(r.top, cases[i].before.top) << i;
    EXPECT_EQ(r.right, cases[i].before.right) << i;
    EXPECT_EQ(r.bottom, cases[i].before.bottom) << i;
  }
  objSend(c, M_SET_PIXEL_SIZE, 200, 400);
  EXPECT_EQ(objSend(c, MSG_OBJECT_UNITS, 0, 0), guiPack(200, 400));
  for (size_t i = 0; i < children.size(); ++i) {
    RECT r = placement(windowOf(children[i]));
    EXPECT_EQ(r.left, cases[i].after.left) << i;
    EXPECT_EQ(r.top, cases[i].after.top) << i;
    EXPECT_EQ(r.right, cases[i].after.right) << i;
    EXPECT_EQ(r.bottom, cases[i].after.bottom) << i;
  }
}

// Mode 0: children keep their pixels; only one anchored to the right and
// bottom edges follows them.
TEST_F(Containers, PixelModeMovesOnlyAnchoredChildren) {
  coordinateMode(0);
  OBJECT_T* c = make(CONTAINER);
  objSend(c, M_SET_PIXEL_SIZE, 100, 200);
  objSend(c, M_CREATE_WINDOW, 1, 0);
  EXPECT_EQ(objSend(c, MSG_OBJECT_UNITS, 0, 0), guiPack(10000, 10000));
  OBJECT_T* fixed = make(UI_WINDOW, c);
  OBJECT_T* anchored = make(UI_WINDOW, c);
  for (OBJECT_T* o : {fixed, anchored}) {
    objSend(o, M_SET_PIXEL_SIZE, 20, 30);
    objSend(o, M_SET_PIXEL_POS, 60, 150);
    objSend(o, M_CREATE_WINDOW, 1, 0);
  }
  objSend(anchored, M_ANCHORS, 2 | 8, 0);
  objSend(anchored, M_ANCHOR_TAKE, 0, 0);
  objSend(c, M_SET_PIXEL_SIZE, 200, 400);
  RECT f = placement(windowOf(fixed)), a = placement(windowOf(anchored));
  EXPECT_EQ(f.left, 150);
  EXPECT_EQ(f.top, 60);
  EXPECT_EQ(a.left, 350);
  EXPECT_EQ(a.top, 160);
  EXPECT_EQ(a.right - a.left, 30);
  EXPECT_EQ(a.bottom - a.top, 20);
}

// A panel answers its units from the coordinate mode of the settings.
TEST_F(Containers, PanelUnitsFollowTheCoordinateMode) {
  OBJECT_T* panel = make(PANEL);
  coordinateMode(0);
  EXPECT_EQ(objSend(panel, M_UNITS, 1, 0), guiPack(10000, 10000));
  coordinateMode(3);
  EXPECT_EQ(objSend(panel, M_UNITS, 1, 0), guiPack(GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_CXSCREEN)));
  coordinateMode(7);
  EXPECT_EQ(objSend(panel, M_UNITS, 1, 0), 0);
}

// An MDI frame with a top inset of 20: its client sits 20 pixels lower and
// is 20 shorter; an MDI dialog opens in it and goes with WM_MDIDESTROY.
TEST_F(Containers, MdiFrameClientAndChild) {
  coordinateMode(0);
  OBJECT_T* frame = make(PANEL);
  objSend(frame, MSG_MDI_SET, 1, 0);
  objSend(frame, M_SET_PIXEL_SIZE, 300, 400);
  objSend(frame, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(frame)));
  char name[64] = {};
  GetClassNameA(windowOf(frame), name, sizeof name);
  EXPECT_STREQ(name, "MXFrameClass");
  objSend(frame, M_TOP_INSET, 20, 0);
  EXPECT_EQ(objSend(frame, M_TOP_INSET + 1, 0, 0), 20);
  OBJECT_T* client = make(MDI_CLIENT, frame);
  objSend(client, M_CREATE_WINDOW, 1, 0);
  HWND clientWindow = windowOf(client);
  ASSERT_TRUE(IsWindow(clientWindow));
  EXPECT_EQ(guiWindowFields(frame)->clientWindow, clientWindow);
  RECT frameClient{};
  GetClientRect(windowOf(frame), &frameClient);
  RECT r = placement(clientWindow);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom - r.top, frameClient.bottom - 20);
  EXPECT_EQ(r.right - r.left, frameClient.right);

  OBJECT_T* child = make(DIALOG, frame);
  objSend(child, MSG_MDI_SET, 1, 0);
  objSend(child, M_SET_PIXEL_SIZE, 100, 150);
  objSend(child, M_CREATE_WINDOW, 1, 0);
  HWND childWindow = windowOf(child);
  ASSERT_TRUE(IsWindow(childWindow));
  EXPECT_EQ(GetParent(childWindow), clientWindow);
  GetClassNameA(childWindow, name, sizeof name);
  EXPECT_STREQ(name, "MXMDIChildClass");
  watch(clientWindow);
  objSend(child, MSG_DESTROY_WINDOW, 0, 0);
  EXPECT_NE(std::find(seen().begin(), seen().end(), UINT(WM_MDIDESTROY)), seen().end());
  EXPECT_FALSE(IsWindow(childWindow));
  EXPECT_EQ(windowOf(child), HWND(0));
}

// Insets set while the MDI client lives lay it out again at once.
TEST_F(Containers, InsetsSetLaterMoveTheMdiClient) {
  coordinateMode(0);
  OBJECT_T* frame = make(PANEL);
  objSend(frame, MSG_MDI_SET, 1, 0);
  objSend(frame, M_SET_PIXEL_SIZE, 300, 400);
  objSend(frame, M_CREATE_WINDOW, 1, 0);
  OBJECT_T* client = make(MDI_CLIENT, frame);
  objSend(client, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(client)));
  RECT frameClient{};
  GetClientRect(windowOf(frame), &frameClient);
  objSend(frame, M_TOP_INSET, 40, 0);
  objSend(frame, M_TOP_INSET - 2, 10, 0);  // left
  RECT r = placement(windowOf(client));
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, frameClient.bottom);
  EXPECT_EQ(r.right, frameClient.right);
}

// The desktop's record; a main window object without a window is only
// remembered, one with a window takes in the other top-level windows.
TEST_F(Containers, DesktopRecordAndMainObject) {
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  EXPECT_EQ(objSend(desktop, M_RECORD, 0, 0), GUI_DESKTOP_RECORD_SIZE);
  EXPECT_EQ(objClassRecordSize(34), GUI_DESKTOP_RECORD_SIZE);
  OBJECT_T* main = make(PANEL);
  OBJECT_T* other = make(PANEL);
  objSend(other, M_CREATE_WINDOW, 1, 0);
  HWND before = GetParent(windowOf(other));
  objSend(desktop, M_MAIN_SET, main->id, 0);
  EXPECT_EQ(objSend(desktop, M_MAIN_GET, 0, 0), main->id);
  EXPECT_EQ(GetParent(windowOf(other)), before);
  // With a window, the other top-level runtime windows become its children.
  objSend(main, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(main)));
  objSend(desktop, M_MAIN_SET, main->id, 0);
  EXPECT_EQ(GetAncestor(windowOf(other), GA_PARENT), windowOf(main));
  EXPECT_EQ(GetAncestor(windowOf(main), GA_PARENT), GetDesktopWindow());
  objSend(desktop, M_MAIN_SET, 0, 0);
}

// The companion program: started with a raised modal level, it sets its
// shared value, which this process reads; stopping lowers the level. A
// program that cannot start answers its error and leaves the level alone.
TEST_F(Containers, CompanionProgram) {
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  char dirName[] = "/tmp/vxcompanionXXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  std::string dir = dirName;
  int32_t level = winModalLevel();

  std::string missing = dir + "/no-such-program";
  objSend(desktop, M_NAME_SET, int32_t(uintptr_t(missing.c_str())), 0);
  EXPECT_NE(objSend(desktop, M_START, 0, 0), 0);
  EXPECT_EQ(winModalLevel(), level);

  ProgBuilder b;
  std::vector<uint8_t> ops(1 + 2 * sizeof(OPERAND_T));
  OPERAND_T list[2] = {pbConst(853), pbConst(77)};
  ops[0] = 2;
  std::memcpy(ops.data() + 1, list, sizeof list);
  b.add(1099, pbConst(OBJ_ID_DESKTOP), pbConst(int32_t(b.addArgList(ops.data(), uint32_t(ops.size())))));
  b.add(64);
  pbWriteFile(dir + "/child.exe", b.peFile());
  std::string command = tsBuildDir() + "/bin/vexrun " + dir + "/child.exe";
  objSend(desktop, M_NAME_SET, int32_t(uintptr_t(command.c_str())), 0);
  ASSERT_EQ(objSend(desktop, M_START, 0, 0), 0);
  EXPECT_EQ(winModalLevel(), level + 1);
  int32_t value = 0;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       value != 77 && std::chrono::steady_clock::now() < end;) {
    value = objSend(desktop, M_VALUE_GET, 0, 0);
    if (value != 77) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(value, 77);
  objSend(desktop, M_STOP, 0, 0);
  EXPECT_EQ(winModalLevel(), level);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Turning all windows off (1415) raises a level of its own: whichever of it
// and the companion ends first, both levels come down; neither raises a
// second level while its first stands.
TEST_F(Containers, WindowsOffAndTheCompanionLowerTheirOwnLevels) {
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  char dirName[] = "/tmp/vxcompanionXXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  std::string dir = dirName;
  ProgBuilder b;
  b.add(64);
  pbWriteFile(dir + "/child.exe", b.peFile());
  std::string command = tsBuildDir() + "/bin/vexrun " + dir + "/child.exe";
  objSend(desktop, M_NAME_SET, int32_t(uintptr_t(command.c_str())), 0);
  int32_t level = winModalLevel();
  struct CASE_T {
    const char* order;
    bool stopFirst;
  } cases[] = {{"stop, then windows on", true}, {"windows on, then stop", false}};
  for (const CASE_T& c : cases) {
    ASSERT_EQ(objSend(desktop, M_START, 0, 0), 0) << c.order;
    objSend(desktop, M_WINDOWS_OFF, 1, 0);
    objSend(desktop, M_WINDOWS_OFF, 1, 0);
    EXPECT_EQ(winModalLevel(), level + 2) << c.order;
    if (c.stopFirst) objSend(desktop, M_STOP, 0, 0);
    objSend(desktop, M_WINDOWS_OFF, 0, 0);
    if (!c.stopFirst) objSend(desktop, M_STOP, 0, 0);
    EXPECT_EQ(winModalLevel(), level) << c.order;
  }
  // A second start while one runs raises nothing more: one stop ends it.
  ASSERT_EQ(objSend(desktop, M_START, 0, 0), 0);
  ASSERT_EQ(objSend(desktop, M_START, 0, 0), 0);
  EXPECT_EQ(winModalLevel(), level + 1);
  objSend(desktop, M_STOP, 0, 0);
  EXPECT_EQ(winModalLevel(), level);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A container copies its ancestor's font at the preferred height; with no
// preferred height it is sized like the system font.
TEST_F(Containers, FontFromThePreferredHeight) {
  SETTINGS_FRAME_T* frame = sysSettingsFrame();
  ASSERT_NE(frame, nullptr);
  int32_t savedHeight = frame->fontHeight;
  int32_t system = fontTableAddFont(HFONT(GetStockObject(SYSTEM_FONT)));
  int32_t w = 0, systemHeight = 0;
  fontTableCellSize(system, &w, &systemHeight);
  OBJECT_T* outer = make(CONTAINER);
  int32_t outerHeight = 0;
  fontTableCellSize(guiWindowPart(outer)->font, &w, &outerHeight);
  ASSERT_NE(outerHeight, systemHeight) << "the fixture needs an ancestor font of another size";
  struct CASE_T {
    int32_t setting, height;
  } cases[] = {{20, 20}, {0, systemHeight}};
  for (const CASE_T& c : cases) {
    frame->fontHeight = c.setting;
    OBJECT_T* inner = make(CONTAINER, outer);
    int32_t height = 0;
    fontTableCellSize(guiWindowPart(inner)->font, &w, &height);
    EXPECT_EQ(height, c.height) << c.setting;
  }
  frame->fontHeight = savedHeight;
  fontTableFree(system);
}

// Base64 without padding, the test's own.
std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int n = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    n += 8;
    while (n >= 6) out += digits[(bits >> (n -= 6)) & 63];
  }
  if (n) out += digits[(bits << (6 - n)) & 63];
  return out;
}

void writeStream(IStorage* storage, const char16_t* name, const std::string& bytes) {
  IStream* stream = nullptr;
  ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
  stream->Release();
}

// An element of a compound file comes back as base64: a stream as its
// bytes (whole when the text passes the first 2048 characters), a storage
// as a compound file of its own; what cannot be read is empty.
TEST_F(Containers, CompoundFileElementsAsBase64) {
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  char dirName[] = "/tmp/vxelementXXXXXX";
  ASSERT_NE(mkdtemp(dirName), nullptr);
  std::string dir = dirName, file = dir + "/doc.stg";
  std::u16string wide(file.begin(), file.end());
  std::string big;
  for (int i = 0; i < 3001; ++i) big += char('A' + i % 23);
  IStorage* root = nullptr;
  ASSERT_EQ(StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root), S_OK);
  writeStream(root, u"Small", "hello");
  writeStream(root, u"Big", big);
  IStorage* sub = nullptr;
  ASSERT_EQ(root->CreateStorage(u"Sub", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub), S_OK);
  writeStream(sub, u"Inner", "inside");
  sub->Release();
  root->Commit(0);
  root->Release();

  auto element = [&](const std::string& f, const char* name) {
    int32_t answer = objSend(desktop, 1604, int32_t(uintptr_t(f.c_str())), int32_t(uintptr_t(name)));
    return std::string(reinterpret_cast<const char*>(uintptr_t(uint32_t(answer))));
  };
  EXPECT_EQ(element(file, "Small"), "aGVsbG8");
  std::string text = element(file, "Big");
  EXPECT_GT(text.size(), 2047u);
  EXPECT_EQ(text, base64(big));
  EXPECT_EQ(element(file, "Sub").substr(0, 11), "0M8R4KGxGuE") << "a compound file's signature";
  EXPECT_EQ(element(file, "Missing"), "");
  EXPECT_EQ(element(dir + "/none.stg", "Small"), "");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// 1399 puts a picture of a bitmap in the register's VARIANT, nothing for a
// name that loads neither; 1400 finds no running object.
TEST_F(Containers, PicturesAndActiveObjects) {
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  const char* icon = "32512";
  auto* v = reinterpret_cast<VARIANT*>(uintptr_t(uint32_t(objSend(desktop, 1399, int32_t(uintptr_t(icon)), 0))));
  ASSERT_EQ(v, &valReg.variant);
  ASSERT_EQ(v->vt, VT_DISPATCH);
  VARIANT type;
  VariantInit(&type);
  DISPPARAMS none{};
  ASSERT_EQ(v->pdispVal->Invoke(DISPID_PICT_TYPE, IUnknown::IID_, 0, DISPATCH_PROPERTYGET, &none, &type, nullptr,
                                nullptr), S_OK);
  EXPECT_EQ(type.iVal, PICTYPE_BITMAP) << "a predefined bitmap comes before an icon";
  VARIANT handle;
  VariantInit(&handle);
  v->pdispVal->Invoke(DISPID_PICT_HANDLE, IUnknown::IID_, 0, DISPATCH_PROPERTYGET, &none, &handle, nullptr, nullptr);
  EXPECT_NE(handle.lVal, 0);
  const char* nothing = "no-such-picture";
  v = reinterpret_cast<VARIANT*>(uintptr_t(uint32_t(objSend(desktop, 1399, int32_t(uintptr_t(nothing)), 0))));
  EXPECT_EQ(v->vt, VT_EMPTY);
  const char* clsid = "{00000000-0000-0000-0000-000000000001}";
  v = reinterpret_cast<VARIANT*>(uintptr_t(uint32_t(objSend(desktop, 1400, int32_t(uintptr_t(clsid)), 0))));
  EXPECT_EQ(v->vt, VT_EMPTY);
}

void pushText(const char* text) {
  valSetText(text, uint32_t(std::strlen(text)));
  valReg.type = TYPE_STRING;
  valPushRegister();
}

// 1534 as a program's method sends it, both texts on the stack: the
// default collating sequence's order as 0, 2 or 4.
TEST_F(Containers, CollationCompare) {
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  struct CASE_T {
    const char *a, *b;
    int32_t answer;
  } cases[] = {{"apple", "banana", 0}, {"same", "same", 2}, {"zebra", "apple", 4}, {"", "a", 0}};
  for (const CASE_T& c : cases) {
    pushText(c.b);
    pushText(c.a);
    vmPushFrame(0);
    EXPECT_EQ(objSendStacked(desktop, 1534), c.answer) << c.a << " " << c.b;
    vmPopFrame();
  }
}

struct HANDED_T {
  uint32_t frame = 0;
  HWND client = 0;
  int calls = 0;
};
HANDED_T& handed() {
  static HANDED_T h;
  return h;
}
void takeClient(uint32_t frame, HWND client) {
  handed().frame = frame;
  handed().client = client;
  ++handed().calls;
}
// The command-bar library's frame: a handle, and a runtime window for it.
uint32_t newFrame() { return 0x1234; }
HWND frameWindow(uint32_t, DWORD exStyle, DWORD style, int x, int y, int width, int height, HWND parent, int32_t,
                 OBJECT_T* object, int32_t) {
  return CreateWindowExA(exStyle, "MXWinClass", "", style, x, y, width, height, parent, 0, winClassInstance(), object);
}

// A tool panel is a tool window of "MXWinClass"; a panel has no in-place
// frame object yet; an MDI client made in a command-bar frame is handed to
// the command-bar library with the frame's handle.
TEST_F(Containers, ToolPanelsAndCommandBarFrames) {
  coordinateMode(0);
  OBJECT_T* tool = make(68);
  objSend(tool, M_SET_PIXEL_SIZE, 100, 120);
  objSend(tool, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(tool)));
  char name[64] = {};
  GetClassNameA(windowOf(tool), name, sizeof name);
  EXPECT_STREQ(name, "MXWinClass");
  EXPECT_NE(GetWindowLongA(windowOf(tool), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
  EXPECT_EQ(guiContainerOf(tool)->toolWindow, 1);
  EXPECT_EQ(objSend(tool, MSG_IN_PLACE_FRAME, 0, 0), 0);

  static CBAR_FUNCS_T table{};
  table.slot[4] = reinterpret_cast<void*>(takeClient);
  table.slot[CBAR_SLOT_NEW_FRAME] = reinterpret_cast<void*>(newFrame);
  table.slot[CBAR_SLOT_FRAME_WINDOW] = reinterpret_cast<void*>(frameWindow);
  CBAR_FUNCS_T* before = winCommandBarFuncs();
  winSetCommandBarFuncs(&table);
  handed() = HANDED_T{};
  OBJECT_T* panel = make(PANEL);
  objSend(panel, M_SET_PIXEL_SIZE, 300, 400);
  objSend(panel, M_CREATE_WINDOW, 1, 0);
  OBJECT_T* plainClient = make(MDI_CLIENT, panel);
  objSend(plainClient, M_CREATE_WINDOW, 1, 0);
  EXPECT_EQ(handed().calls, 0) << "not a command-bar frame";
  // The frame's window comes from the table above, not from a library.
  platModuleSetAbsent("Barwright.dll", true);
  OBJECT_T* frame = make(114, panel);
  platModuleSetAbsent("Barwright.dll", false);
  errClear();
  objSend(frame, M_SET_PIXEL_SIZE, 200, 300);
  objSend(frame, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(frame)));
  guiWindowFields(frame)->commandBarId = 0x1234;
  OBJECT_T* client = make(MDI_CLIENT, frame);
  objSend(client, M_CREATE_WINDOW, 1, 0);
  winSetCommandBarFuncs(before);
  EXPECT_EQ(handed().calls, 1);
  EXPECT_EQ(handed().frame, 0x1234u);
  EXPECT_EQ(handed().client, windowOf(client));
}

// A text written into the companion's data area tells the block's notify
// window the offset and length with the registered data-change message.
TEST_F(Containers, DataWrittenForTheCompanionIsAnnounced) {
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  HWND notify = window(nullptr);
  uint8_t* staging = static_cast<uint8_t*>(sysShmGet(0, SHM_SLOT_PRIVATE));
  ASSERT_NE(staging, nullptr);
  *reinterpret_cast<int32_t*>(staging + 24) = int32_t(uintptr_t(notify));
  valReg.type = TYPE_INTEGER;
  valReg.integer = 2;
  valPushRegister();
  valReg.integer = 7;
  valPushRegister();
  pushText("hi");
  vmPushFrame(0);
  objSendStacked(desktop, 857);
  vmPopFrame();
  *reinterpret_cast<int32_t*>(staging + 24) = 0;
  EXPECT_EQ(std::memcmp(staging + 96 + 7, "hi", 2), 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, notify, winDataChangeMessage(), winDataChangeMessage(), PM_REMOVE));
  EXPECT_EQ(msg.wParam, WPARAM(7));
  EXPECT_EQ(msg.lParam, LPARAM(2));
  sysShmRelease(staging, SHM_SLOT_PRIVATE);
}

// The caption, boxes and system menu of a dialog, and its window state,
// which reaches a live window as a system command.
TEST_F(Containers, DialogFrameParts) {
  coordinateMode(0);
  OBJECT_T* d = make(PANEL);
  WINDOW_PART_T* p = guiWindowPart(d);
  struct CASE_T {
    int32_t get, set;
    uint32_t bits;
  } cases[] = {{509, 510, WS_CAPTION}, {511, 512, WS_MINIMIZEBOX}, {513, 514, WS_MAXIMIZEBOX}};
  for (const CASE_T& c : cases) {
    objSend(d, c.set, 0, 0);
    EXPECT_EQ(p->style & c.bits, 0u) << c.set;
    EXPECT_EQ(objSend(d, c.get, 0, 0), 0) << c.get;
    objSend(d, c.set, 1, 0);
    EXPECT_EQ(p->style & c.bits, c.bits) << c.set;
    EXPECT_EQ(objSend(d, c.get, 0, 0), 1) << c.get;
  }
  objSend(d, 516, 0, 0);
  EXPECT_EQ(objSend(d, 515, 0, 0), 0);
  EXPECT_EQ(p->style & WS_SYSMENU, 0u);
  objSend(d, 516, 1, 0);
  OBJECT_T* menu = objFromId(objSend(d, 515, 0, 0));
  ASSERT_NE(menu, objFromId(0));
  EXPECT_EQ(menu->parent, d);
  EXPECT_EQ(menu->classNumber, 56);
  EXPECT_NE(p->style & WS_SYSMENU, 0u);

  objSend(d, M_SET_PIXEL_SIZE, 200, 300);
  objSend(d, M_CREATE_WINDOW, 1, 0);
  HWND w = windowOf(d);
  ASSERT_TRUE(IsWindow(w));
  auto settle = [] {
    MSG msg{};
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  };
  objSend(d, MSG_STATE_SET, 2, 0);
  EXPECT_EQ(objSend(d, MSG_STATE_GET, 0, 0), 2);
  EXPECT_NE(p->style & WS_MAXIMIZE, 0u);
  settle();
  EXPECT_TRUE(IsZoomed(w));
  objSend(d, MSG_STATE_SET, 1, 0);
  EXPECT_EQ(p->style & (WS_MAXIMIZE | WS_MINIMIZE), uint32_t(WS_MINIMIZE));
  settle();
  EXPECT_TRUE(IsIconic(w));
  objSend(d, MSG_STATE_SET, 0, 0);
  settle();
  EXPECT_FALSE(IsIconic(w) || IsZoomed(w));
}

// A container without a window that an anchored resize stretches passes
// its own new client size on to its anchored children.
TEST_F(Containers, AWindowlessContainerPassesItsNewSizeOn) {
  coordinateMode(0);
  OBJECT_T* outer = make(CONTAINER);
  objSend(outer, M_SET_PIXEL_SIZE, 100, 200);
  objSend(outer, M_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(windowOf(outer)));
  OBJECT_T* inner = make(CONTAINER, outer);
  objSend(inner, M_SET_PIXEL_SIZE, 100, 200);
  objSend(inner, M_ANCHORS, 15, 0);
  objSend(inner, M_ANCHOR_TAKE, 0, 0);
  OBJECT_T* child = make(UI_WINDOW, inner);
  objSend(child, M_SET_PIXEL_SIZE, 20, 30);
  objSend(child, M_SET_PIXEL_POS, 80, 170);
  objSend(child, M_ANCHORS, 2 | 8, 0);
  objSend(child, M_ANCHOR_TAKE, 0, 0);
  objSend(outer, M_SET_PIXEL_SIZE, 150, 400);
  EXPECT_EQ(objSend(inner, M_GET_PIXEL_SIZE, 0, 0), guiPack(150, 400));
  EXPECT_EQ(objSend(child, M_GET_PIXEL_POS, 0, 0), guiPack(130, 370));
}
}  // namespace
