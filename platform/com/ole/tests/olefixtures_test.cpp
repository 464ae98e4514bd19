// Embedded objects as a container meets them: the test servers loaded by
// ProgID from their library, drawn, persisted, activated and listened to,
// and the helpers a container calls on them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/comref.h"
#include "platform/com/connpoint.h"
#include "platform/com/classinfo.h"
#include "platform/com/ole/ole.h"
#include "platform/com/variant.h"
#include "platform/module/module.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "platform/com/probe/comprobe.h"
#include "tests/support/comfixtures/comfixtures.h"

namespace fs = std::filesystem;

// The test servers carry a copy of the platform layer whose globals this
// program's copy stands in for; under the sanitizer only definitions that
// differ in size count as one-definition faults.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=1"; }

namespace {

// Cuts each UTF-16 unit to a char, which is enough for the ASCII logs and names compared here. A
// null BSTR gives an empty string, and reading stops at the first zero unit.
std::string text(BSTR b) {
  std::string s;
  for (const OLECHAR* p = b; p && *p; ++p) s += char(*p);
  return s;
}

// A registry store of the test's own with the fixture library registered
// by its DllRegisterServer, as a registration tool leaves it.
class OleHost : public ::testing::Test {
 protected:
  fs::path dir;
  void* library = nullptr;
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vxolehostXXXXXX";
    dir = mkdtemp(tmpl);
    // Both variables are set before COM starts and before the library is loaded and registers
    // itself, so none of those steps runs with earlier values. VX_BUILD_DIR has to be present in
    // the environment, since the path is built from it.
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
    setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib/comfixtures").c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // A failed assertion here skips the test body, but TearDown still runs; that is why it checks
    // `library` before freeing it.
    library = platLoadModule("VXCOMFIXTURES.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }
  // The ComRef locals of the test body are gone by now, so no object of theirs still needs the
  // library. The fixture gives up its own load first, then COM its unused ones, and the directory
  // goes last, once COM has been shut down.
  void TearDown() override {
    if (library) platFreeModule(library);
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("VX_LIBRARY_PATH");
    unsetenv("VX_REGISTRY_DIR");
    fs::remove_all(dir);
  }
  template <class I>
  ComRef<I> create(const char16_t* progId) {
    CLSID clsid{};
    // EXPECT is used because ASSERT cannot return from a function that has a result. A failed
    // creation therefore comes back as an empty reference, which the tests have to check before
    // they use it.
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    ComRef<I> r;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::IID_, r.putVoid()), S_OK);
    return r;
  }
};

// A memory DC with a 40 x 20 colour bitmap, white.
struct MemDc {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  // The bitmap the DC was created with, kept so that the destructor can put it back.
  HGDIOBJ old = 0;
  MemDc() {
    HDC screen = GetDC(0);
    dc = CreateCompatibleDC(screen);
    // Made compatible with the screen and not with `dc`: a new memory DC holds a one-pixel
    // monochrome bitmap, and a bitmap compatible with that would be monochrome too.
    bitmap = CreateCompatibleBitmap(screen, 40, 20);
    ReleaseDC(0, screen);
    old = SelectObject(dc, bitmap);
    HBRUSH white = CreateSolidBrush(0x00FFFFFF);
    RECT r{0, 0, 40, 20};
    FillRect(dc, &r, white);
    DeleteObject(white);
  }
  ~MemDc() {
    // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes back
    // in first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// A client site that is also an in-place site over a container window.
struct Site final : ComObject<Site, IOleClientSite, IOleInPlaceSite> {
  // The parent window that GetWindow answers to an object being activated in place. It stays 0 in
  // tests that do not activate in place.
  HWND window = 0;
  // Notifications of both interfaces go into one list, so a test can check their order across the
  // two. Methods that add nothing here, such as SaveObject or OnShowWindow, can be called without
  // changing the result.
  std::vector<std::string> calls;
  HRESULT SaveObject() override { return S_OK; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetContainer(IOleContainer** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT ShowObject() override {
    calls.push_back("ShowObject");
    return S_OK;
  }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
  HRESULT GetWindow(HWND* out) override {
    *out = window;
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // S_OK is the permission to go on; S_FALSE would tell the object not to activate in place.
  HRESULT CanInPlaceActivate() override {
    calls.push_back("CanInPlaceActivate");
    return S_OK;
  }
  HRESULT OnInPlaceActivate() override {
    calls.push_back("OnInPlaceActivate");
    return S_OK;
  }
  HRESULT OnUIActivate() override {
    calls.push_back("OnUIActivate");
    return S_OK;
  }
  // Answers success with no frame and no document window, and leaves the rectangles and the frame
  // info untouched. An object activated here has to take its position from the rectangle given to
  // DoVerb.
  HRESULT GetWindowContext(IOleInPlaceFrame** f, IOleInPlaceUIWindow** d, RECT*, RECT*, OLEINPLACEFRAMEINFO*) override {
    *f = nullptr, *d = nullptr;
    return S_OK;
  }
  HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL) override {
    calls.push_back("OnUIDeactivate");
    return S_OK;
  }
  HRESULT OnInPlaceDeactivate() override {
    calls.push_back("OnInPlaceDeactivate");
    return S_OK;
  }
  HRESULT DiscardUndoState() override { return S_OK; }
  HRESULT DeactivateAndUndo() override { return S_OK; }
  HRESULT OnPosRectChange(const RECT*) override { return S_OK; }
};

// An event sink for _FixtureEvents, noting each Ping's value.
struct Sink final : ComObject<Sink, IDispatch> {
  std::vector<int32_t> pings;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The event interface is a dispinterface with an IID of its own that is not in the ComObject
    // list, so it is answered here with the IDispatch pointer. AddRef is needed because the caller
    // releases what it gets.
    if (iid == FIXTURES_DIID_EVENTS) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(iid, out);
  }
  HRESULT GetTypeInfoCount(uint32_t* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    // An event with another id, argument count or type is accepted but not noted, so a wrongly
    // packed Ping shows up as a missing value in `pings`.
    if (id == FIXTURE_DISPID_PING && p && p->cArgs == 1 && p->rgvarg[0].vt == VT_I4) pings.push_back(p->rgvarg[0].lVal);
    return S_OK;
  }
};

LRESULT containerProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

}  // namespace

TEST_F(OleHost, DocumentServerDrawsItsPatternIntoAMemoryDc) {
  auto doc = create<IUnknown>(u"Vxfixtures.Document");
  ASSERT_TRUE(doc);
  EXPECT_EQ(OleRun(doc.get()), S_OK);  // no IRunnableObject: already running
  MemDc m;
  RECT bounds{4, 2, 36, 18};
  // The bounds are 32 wide and start at 4, so the halves meet at x = 20: 19 is the last column of
  // the left colour and 20 the first of the right. Right and bottom edges are exclusive, which
  // makes (35,17) the last pixel inside. A COLORREF has red in its low byte, so 0x0000FF is red
  // and 0xFF0000 is blue.
  ASSERT_EQ(OleDraw(doc.get(), DVASPECT_CONTENT, m.dc, &bounds), S_OK);
  struct { int x, y; COLORREF want; } px[] = {
      {5, 3, 0x0000FF}, {19, 17, 0x0000FF}, {20, 3, 0xFF0000}, {35, 17, 0xFF0000}, {1, 1, 0xFFFFFF}, {37, 10, 0xFFFFFF}};
  for (auto& p : px) EXPECT_EQ(GetPixel(m.dc, p.x, p.y), p.want) << p.x << "," << p.y;
  EXPECT_EQ(OleDraw(doc.get(), DVASPECT_ICON, m.dc, &bounds), DV_E_DVASPECT);
  // Something without IViewObject draws nothing.
  auto automation = create<IUnknown>(u"Vxfixtures.Automation");
  EXPECT_EQ(OleDraw(automation.get(), DVASPECT_CONTENT, m.dc, &bounds), OLE_E_BLANK);
}

TEST_F(OleHost, DocumentServerSavesAndLoadsThroughFileAndStorage) {
  auto doc = create<IPersistStorage>(u"Vxfixtures.Document");
  ASSERT_TRUE(doc);
  // A storage with other colours loads into it.
  ComRef<IStorage> stg;
  // With a null name the storage lives in a temporary file, which STGM_DELETEONRELEASE removes
  // with the last reference.
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                             stg.put()),
            S_OK);
  {
    // The inner scope releases the stream before Load runs. It is opened with
    // STGM_SHARE_EXCLUSIVE, so the object could not open it again while it is held here.
    ComRef<IStream> s;
    ASSERT_EQ(stg->CreateStream(u"Colors", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, s.put()), S_OK);
    // Left colour, then right: green and yellow, both different from the red and blue a new
    // document draws, so the pixels at the end prove that the loaded data was used.
    COLORREF c[2] = {0x00FF00, 0x00FFFF};
    ULONG n;
    ASSERT_EQ(s->Write(c, sizeof c, &n), S_OK);
  }
  ASSERT_EQ(doc->Load(stg.get()), S_OK);
  // Saved to a file and loaded into a second object, it draws the same.
  ComRef<IPersistFile> file;
  ASSERT_EQ(doc->QueryInterface(IPersistFile::IID_, file.putVoid()), S_OK);
  std::string path = (dir / "doc.vxd").string();
  // Widening char by char is right for this path because it is plain ASCII.
  std::u16string wpath(path.begin(), path.end());
  ASSERT_EQ(file->Save(wpath.c_str(), TRUE), S_OK);
  EXPECT_EQ(StgIsStorageFile(wpath.c_str()), S_OK);
  auto second = create<IPersistFile>(u"Vxfixtures.Document");
  ASSERT_EQ(second->Load(wpath.c_str(), STGM_READ), S_OK);
  LPOLESTR cur = nullptr;
  ASSERT_EQ(second->GetCurFile(&cur), S_OK);
  EXPECT_EQ(std::u16string(cur), wpath);
  // GetCurFile allocates the name with the task allocator, and the caller has to free it.
  CoTaskMemFree(cur);
  MemDc m;
  RECT bounds{0, 0, 40, 20};
  ASSERT_EQ(OleDraw(second.get(), DVASPECT_CONTENT, m.dc, &bounds), S_OK);
  EXPECT_EQ(GetPixel(m.dc, 2, 2), COLORREF(0x00FF00));
  EXPECT_EQ(GetPixel(m.dc, 38, 18), COLORREF(0x00FFFF));
}

TEST_F(OleHost, ControlRecordsItsEmbeddingInCallOrder) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = containerProc;
  wc.lpszClassName = "VxOleContainer";
  RegisterClassA(&wc);
  HWND container = CreateWindowExA(0, "VxOleContainer", "Form", WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
  ASSERT_NE(container, 0u);

  auto object = create<IOleObject>(u"Vxfixtures.Control");
  ASSERT_TRUE(object);
  ComRef<IFixtureControl> fixture;
  ASSERT_EQ(object->QueryInterface(IFixtureControl::IID_, fixture.putVoid()), S_OK);
  // The arguments are the misc status bits, the kind of persistence, quick activation off and
  // in-place activation on. The two E_NOINTERFACE checks that follow rest on this, as does the
  // in-place part of the test. Configure itself leaves no line in the call log.
  ASSERT_EQ(fixture->Configure(OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE, FIXTURE_PERSIST_STREAMINIT,
                               FALSE, TRUE),
            S_OK);
  ComRef<IQuickActivate> quick;
  EXPECT_EQ(object->QueryInterface(IQuickActivate::IID_, quick.putVoid()), E_NOINTERFACE);
  ComRef<IPersistStorage> wrongKind;
  EXPECT_EQ(object->QueryInterface(IPersistStorage::IID_, wrongKind.putVoid()), E_NOINTERFACE);

  // Held by a plain pointer with the reference it is created with, which the Release at the end
  // gives back. The control may hold references of its own meanwhile, so it must not be deleted
  // directly.
  auto* site = new Site;
  site->window = container;
  DWORD misc = 0;
  ASSERT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &misc), S_OK);
  EXPECT_EQ(misc, DWORD(OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE));
  // Comes before InitNew because the status bits include OLEMISC_SETCLIENTSITEFIRST, which asks
  // the container for this order.
  ASSERT_EQ(object->SetClientSite(site), S_OK);
  ComRef<IPersistStreamInit> init;
  ASSERT_EQ(object->QueryInterface(IPersistStreamInit::IID_, init.putVoid()), S_OK);
  ASSERT_EQ(init->InitNew(), S_OK);
  // Extents are in hundredths of a millimetre: at 96 dots per inch 100 pixels are 100 * 2540 / 96
  // = 2646 and 50 pixels are 1323, the size of the 100 x 50 rectangle given to DoVerb below.
  SIZEL size{2646, 1323};
  ASSERT_EQ(object->SetExtent(DVASPECT_CONTENT, &size), S_OK);
  RECT pos{10, 20, 110, 70};
  ASSERT_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, container, &pos), S_OK);
  ComRef<IOleInPlaceObject> inPlace;
  ASSERT_EQ(object->QueryInterface(IOleInPlaceObject::IID_, inPlace.putVoid()), S_OK);
  HWND child = 0;
  ASSERT_EQ(inPlace->GetWindow(&child), S_OK);
  EXPECT_TRUE(IsWindow(child));
  EXPECT_EQ(GetParent(child), container);
  RECT moved{5, 5, 55, 30};
  ASSERT_EQ(inPlace->SetObjectRects(&moved, &moved), S_OK);
  // UI activation is announced to the site; the active object answers the
  // same window and is offered the keys.
  ASSERT_EQ(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, container, &pos), S_OK);
  ComRef<IOleInPlaceActiveObject> active;
  ASSERT_EQ(object->QueryInterface(IOleInPlaceActiveObject::IID_, active.putVoid()), S_OK);
  HWND activeWindow = 0;
  ASSERT_EQ(active->GetWindow(&activeWindow), S_OK);
  EXPECT_EQ(activeWindow, child);
  MSG key{};
  key.hwnd = child, key.message = 0x100, key.wParam = 9;
  // S_FALSE says the control did not use the key, so the container would go on handling it. The
  // call is still logged.
  EXPECT_EQ(active->TranslateAccelerator(&key), S_FALSE);
  ASSERT_EQ(inPlace->UIDeactivate(), S_OK);
  // Saved state loads into a second control.
  ComRef<IStream> state;
  ASSERT_EQ(CreateStreamOnHGlobal(0, TRUE, state.put()), S_OK);
  // The state has to be saved before Close. The TRUE asks the control to clear its dirty flag and
  // appears as the 1 in the log line.
  ASSERT_EQ(init->Save(state.get(), TRUE), S_OK);
  ASSERT_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
  EXPECT_FALSE(IsWindow(child));

  BSTR log = nullptr;
  ASSERT_EQ(fixture->CallLog(&log), S_OK);
  // Verbs, aspects and close options are logged as numbers: -5 is OLEIVERB_INPLACEACTIVATE, -4 is
  // OLEIVERB_UIACTIVATE, and the 1 in Close is OLECLOSE_NOSAVE. QueryInterface and GetWindow calls
  // leave no line.
  EXPECT_EQ(text(log),
            "GetMiscStatus(1)\n"
            "SetClientSite(site)\n"
            "InitNew()\n"
            "SetExtent(1,2646,1323)\n"
            "DoVerb(-5,10,20,110,70)\n"
            "SetObjectRects(5,5,55,30,5,5,55,30)\n"
            "DoVerb(-4,10,20,110,70)\n"
            "TranslateAccelerator(0x100,9)\n"
            "UIDeactivate()\n"
            "Save(stream,1)\n"
            "Close(1)\n");
  SysFreeString(log);
  // CanInPlaceActivate and OnInPlaceActivate appear once although two verbs were run: the second
  // finds the control already in place and adds just OnUIActivate. The last entry comes from
  // Close.
  EXPECT_EQ(site->calls, (std::vector<std::string>{"CanInPlaceActivate", "OnInPlaceActivate", "OnUIActivate",
                                                   "OnUIDeactivate", "OnInPlaceDeactivate"}));

  auto second = create<IPersistStreamInit>(u"Vxfixtures.Control");
  // Save left the position behind the bytes it wrote, so without this the second control would
  // read from the end.
  ASSERT_EQ(state->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(second->Load(state.get()), S_OK);
  ComRef<IOleObject> secondObject;
  ASSERT_EQ(second->QueryInterface(IOleObject::IID_, secondObject.putVoid()), S_OK);
  SIZEL back{};
  ASSERT_EQ(secondObject->GetExtent(DVASPECT_CONTENT, &back), S_OK);
  EXPECT_EQ(back.cx, 2646);
  EXPECT_EQ(back.cy, 1323);

  site->Release();
  DestroyWindow(container);
}

TEST_F(OleHost, ControlQuickActivatesAndPersistsByKind) {
  struct Case {
    DWORD kind;
    bool streamInit, stream, storage;
  } cases[] = {{FIXTURE_PERSIST_STREAMINIT, true, false, false},
               {FIXTURE_PERSIST_STREAM, false, true, false},
               {FIXTURE_PERSIST_STORAGE, false, false, true},
               {FIXTURE_PERSIST_NONE, false, false, false}};
  // Each round checks that a control offers its configured persistence interface and refuses the
  // other two. IPersist, their common base, is there for every kind but FIXTURE_PERSIST_NONE.
  // SCOPED_TRACE adds the kind to a failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto fixture = create<IFixtureControl>(u"Vxfixtures.Control");
    ASSERT_EQ(fixture->Configure(OLEMISC_INSIDEOUT, c.kind, TRUE, FALSE), S_OK);
    ComRef<IUnknown> p;
    EXPECT_EQ(SUCCEEDED(fixture->QueryInterface(IPersistStreamInit::IID_, p.putVoid())), c.streamInit);
    EXPECT_EQ(SUCCEEDED(fixture->QueryInterface(IPersistStream::IID_, p.putVoid())), c.stream);
    EXPECT_EQ(SUCCEEDED(fixture->QueryInterface(IPersistStorage::IID_, p.putVoid())), c.storage);
    EXPECT_EQ(SUCCEEDED(fixture->QueryInterface(IPersist::IID_, p.putVoid())), c.kind != FIXTURE_PERSIST_NONE);
    // The last argument of Configure was FALSE, which turns in-place support off whatever the
    // persistence kind.
    EXPECT_EQ(fixture->QueryInterface(IOleInPlaceObject::IID_, p.putVoid()), E_NOINTERFACE);
  }
  auto fixture = create<IFixtureControl>(u"Vxfixtures.Control");
  ASSERT_EQ(fixture->Configure(OLEMISC_INSIDEOUT | OLEMISC_ACTSLIKEBUTTON, FIXTURE_PERSIST_STORAGE, TRUE, FALSE), S_OK);
  ComRef<IQuickActivate> quick;
  ASSERT_EQ(fixture->QueryInterface(IQuickActivate::IID_, quick.putVoid()), S_OK);
  auto* site = new Site;
  QACONTAINER qc{};
  qc.cbSize = sizeof qc;
  qc.pClientSite = site;
  qc.dwAmbientFlags = QACONTAINER_USERMODE | QACONTAINER_AUTOCLIP;
  QACONTROL ctl{};
  ctl.cbSize = sizeof ctl;
  ASSERT_EQ(quick->QuickActivate(&qc, &ctl), S_OK);
  EXPECT_EQ(ctl.dwMiscStatus, DWORD(OLEMISC_INSIDEOUT | OLEMISC_ACTSLIKEBUTTON));
  QACONTAINER small = qc;
  // One field short of the 64 bytes the log shows for a full structure. The refused call is not
  // logged, so the log below has a single QuickActivate line.
  small.cbSize = 60;
  EXPECT_EQ(quick->QuickActivate(&small, &ctl), E_INVALIDARG);
  // Without in-place support the primary verb only shows the object.
  ComRef<IOleObject> object;
  ASSERT_EQ(fixture->QueryInterface(IOleObject::IID_, object.putVoid()), S_OK);
  ASSERT_EQ(object->DoVerb(OLEIVERB_PRIMARY, nullptr, site, 0, 0, nullptr), S_OK);
  EXPECT_EQ(site->calls, std::vector<std::string>{"ShowObject"});
  // Storage persistence through a real storage.
  ComRef<IPersistStorage> ps;
  ASSERT_EQ(fixture->QueryInterface(IPersistStorage::IID_, ps.putVoid()), S_OK);
  ComRef<IStorage> stg;
  ASSERT_EQ(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stg.put()), S_OK);
  ASSERT_EQ(ps->InitNew(stg.get()), S_OK);
  ASSERT_EQ(ps->Save(stg.get(), TRUE), S_OK);
  ASSERT_EQ(ps->Load(stg.get()), S_OK);
  ASSERT_EQ(object->Close(OLECLOSE_SAVEIFDIRTY), S_OK);
  BSTR log = nullptr;
  ASSERT_EQ(fixture->CallLog(&log), S_OK);
  EXPECT_EQ(text(log),
            "QuickActivate(64,24,0x24)\n"
            "DoVerb(0,null)\n"
            "InitNew(storage)\n"
            "Save(storage)\n"
            "Save(stream,0)\n"
            "Load(storage)\n"
            "Load(stream)\n"
            "Close(0)\n");
  SysFreeString(log);
  // These four hold the test's references to the control. They go first, so the site is still
  // alive if the control calls or releases it on its way out.
  object.reset();
  quick.reset();
  ps.reset();
  fixture.reset();
  site->Release();
}

TEST_F(OleHost, AutomationObjectFiresEventsToAConnectedSink) {
  auto automation = create<IFixtureAutomation>(u"Vxfixtures.Automation");
  ASSERT_TRUE(automation);
  ComRef<IProvideClassInfo2> info;
  ASSERT_EQ(automation->QueryInterface(IProvideClassInfo2::IID_, info.putVoid()), S_OK);
  IID events{};
  // The event IID is asked of the object and then used to find the connection point, the way a
  // container does that knows nothing of the class beforehand.
  ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), S_OK);
  EXPECT_EQ(events, FIXTURES_DIID_EVENTS);
  ComRef<IConnectionPointContainer> cpc;
  ASSERT_EQ(automation->QueryInterface(IConnectionPointContainer::IID_, cpc.putVoid()), S_OK);
  ComRef<IConnectionPoint> cp;
  ASSERT_EQ(cpc->FindConnectionPoint(events, cp.put()), S_OK);
  auto* sink = new Sink;
  uint32_t cookie = 0;
  ASSERT_EQ(cp->Advise(sink, &cookie), S_OK);
  ASSERT_EQ(automation->Fire(7), S_OK);
  // The list is compared without a lock and in order, so the event raised from the other thread
  // has to reach the sink before this call returns.
  ASSERT_EQ(automation->FireFromThread(8), S_OK);
  // Through late binding, as a program calls it.
  OLECHAR name[] = u"Fire";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(automation->GetIDsOfNames(IUnknown::IID_, names, 1, 0, &id), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 9;
  // One positional argument and no named ones, so the list of named ids is null.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  ASSERT_EQ(automation->Invoke(id, IUnknown::IID_, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sink->pings, (std::vector<int32_t>{7, 8, 9}));
  ASSERT_EQ(cp->Unadvise(cookie), S_OK);
  // The event has no listener by now: Fire must still succeed, and the list must keep its three
  // values.
  ASSERT_EQ(automation->Fire(10), S_OK);
  EXPECT_EQ(sink->pings.size(), 3u);
  sink->Release();
}

TEST_F(OleHost, PropertyFrameIsRecordedWithItsPages) {
  auto control = create<ISpecifyPropertyPages>(u"Vxfixtures.Control");
  CAUUID pages{};
  ASSERT_EQ(control->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  // Clears what earlier tests left in the log, so that the entry checked below is the one made by
  // this frame.
  platMessageLogClear();
  IUnknown* objects[] = {control.get()};
  ASSERT_EQ(OleCreatePropertyFrame(0, 0, 0, u"Control Properties", 1, objects, pages.cElems, pages.pElems, 0, 0,
                                   nullptr),
            S_OK);
  // GetPages allocated the array and the caller owns it. It is freed after the frame call, which
  // still reads the page ids from it.
  CoTaskMemFree(pages.pElems);
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].caption, "Control Properties");
  EXPECT_EQ(platMessageLog()[0].text, "objects=1 pages={5E0C7A07-2B61-4F3D-9A14-6C20E8517D33}");
  EXPECT_EQ(OleCreatePropertyFrame(0, 0, 0, u"x", 1, nullptr, 0, nullptr, 0, 0, nullptr), E_POINTER);
}

// The probe server may be unloaded as soon as no object of it lives.
TEST(OleLibrary, CoLoadLibraryTakesPlainNamesAndFreesWhenUnused) {
  setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib/probe").c_str(), 1);
  OLECHAR plain[] = u"VXCOMPROBE.DLL", path[] = u"/tmp/VXCOMPROBE.DLL", missing[] = u"NOSUCHLIB.DLL";
  EXPECT_EQ(CoLoadLibrary(path, TRUE), 0u);
  EXPECT_EQ(CoLoadLibrary(missing, TRUE), 0u);
  // FALSE leaves the release to CoFreeLibrary, while the TRUE load below is given back by
  // CoFreeUnusedLibraries. Both raise the same load count, which gives the 2.
  HINSTANCE kept = CoLoadLibrary(plain, FALSE);
  ASSERT_NE(kept, 0u);
  HINSTANCE lib = CoLoadLibrary(plain, TRUE);
  ASSERT_NE(lib, 0u);
  EXPECT_EQ(platModuleLoadCount("VXCOMPROBE.DLL"), 2u);
  auto get = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(lib, "DllGetClassObject"));
  ASSERT_NE(get, nullptr);
  ComRef<IClassFactory> factory;  // a live class object keeps the library
  ASSERT_EQ(get(COMPROBE_CLSID, IClassFactory::IID_, factory.putVoid()), S_OK);
  // The factory is still alive, so even the load marked for automatic release has to stay.
  CoFreeUnusedLibraries();
  EXPECT_EQ(platModuleLoadCount("VXCOMPROBE.DLL"), 2u);
  factory.reset();
  CoFreeUnusedLibraries();  // only the auto-free load goes
  EXPECT_EQ(platModuleLoadCount("VXCOMPROBE.DLL"), 1u);
  CoFreeLibrary(kept);
  EXPECT_EQ(platModuleLoadCount("VXCOMPROBE.DLL"), 0u);
  unsetenv("VX_LIBRARY_PATH");
}

TEST(OleFont, CreateFontIndirectRoundTripsFaceAndSize) {
  // The size is in ten-thousandths of a point, so 120000 is 12 points. The weight of 700 is bold,
  // which is what get_Bold reports, and the first TRUE is italic.
  FONTDESC d{sizeof(FONTDESC), const_cast<LPOLESTR>(u"DejaVu Sans"), 120000, 700, 0, TRUE, FALSE, FALSE};
  ComRef<IFont> font;
  ASSERT_EQ(OleCreateFontIndirect(&d, IFont::IID_, font.putVoid()), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(font->get_Name(&name), S_OK);
  EXPECT_EQ(text(name), "DejaVu Sans");
  SysFreeString(name);
  CY size = 0;
  ASSERT_EQ(font->get_Size(&size), S_OK);
  EXPECT_EQ(size, 120000);
  BOOL bold = FALSE, italic = FALSE;
  ASSERT_EQ(font->get_Bold(&bold), S_OK);
  ASSERT_EQ(font->get_Italic(&italic), S_OK);
  EXPECT_TRUE(bold);
  EXPECT_TRUE(italic);
  // The font of the drawing layer: 12 points at the screen's LOGPIXELSY.
  HFONT h = 0;
  // The handle belongs to the font object, so the test does not delete it.
  ASSERT_EQ(font->get_hFont(&h), S_OK);
  LOGFONTA lf{};
  ASSERT_EQ(GetObjectA(h, sizeof lf, &lf), int(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans");
  HDC screen = GetDC(0);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(0, screen);
  // A negative height asks for the character height without internal leading. At 96 dots per inch
  // 12 * 96 / 72 = 16, so lfHeight is -16; the 0.5 rounds to the nearest pixel before the cast
  // cuts off the fraction.
  EXPECT_EQ(lf.lfHeight, -LONG(12.0 * dpi / 72.0 + 0.5));
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfItalic, 1);
  // A change makes a new font; a clone is equal until changed.
  ComRef<IFont> clone;
  ASSERT_EQ(font->Clone(clone.put()), S_OK);
  EXPECT_EQ(font->IsEqual(clone.get()), S_OK);
  ASSERT_EQ(clone->put_Name(const_cast<OLECHAR*>(u"DejaVu Serif")), S_OK);
  ASSERT_EQ(clone->put_Size(90000), S_OK);
  EXPECT_EQ(font->IsEqual(clone.get()), S_FALSE);
  HFONT h2 = 0;
  ASSERT_EQ(clone->get_hFont(&h2), S_OK);
  ASSERT_EQ(GetObjectA(h2, sizeof lf, &lf), int(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, "DejaVu Serif");
  // 90000 is 9 points, which gives -12 at 96 dots per inch.
  EXPECT_EQ(lf.lfHeight, -LONG(9.0 * dpi / 72.0 + 0.5));
  TEXTMETRICA tm{};
  EXPECT_EQ(clone->QueryTextMetrics(&tm), S_OK);
  EXPECT_GT(tm.tmHeight, 0);
  FONTDESC bad = d;
  bad.cySize = -1;
  // A negative size has to be refused; every other field is the same as in the description that
  // worked.
  EXPECT_EQ(OleCreateFontIndirect(&bad, IFont::IID_, font.putVoid()), E_INVALIDARG);
}

TEST(OleRun, RunnableObjectsAreRunAndLocked) {
  struct Runnable final : ComObject<Runnable, IRunnableObject> {
    std::vector<std::string> calls;
    HRESULT GetRunningClass(CLSID*) override { return E_NOTIMPL; }
    HRESULT Run(IBindCtx*) override {
      calls.push_back("Run");
      return S_OK;
    }
    // Answers TRUE from the start, and the test still expects a Run call: OleRun does not skip
    // objects that say they are running.
    BOOL IsRunning() override { return TRUE; }
    HRESULT LockRunning(BOOL lock, BOOL) override {
      calls.push_back(lock ? "Lock" : "Unlock");
      return S_OK;
    }
    HRESULT SetContainedObject(BOOL contained) override {
      calls.push_back(contained ? "Contained" : "Free");
      return S_OK;
    }
  };
  auto* r = new Runnable;
  EXPECT_EQ(OleRun(r), S_OK);
  EXPECT_EQ(OleLockRunning(r, TRUE, FALSE), S_OK);
  EXPECT_EQ(OleSetContainedObject(r, TRUE), S_OK);
  // One entry for each helper, in call order, shows that each reached the matching method once and
  // passed its flag on: an inverted flag would read Unlock or Free.
  EXPECT_EQ(r->calls, (std::vector<std::string>{"Run", "Lock", "Contained"}));
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
  r->Release();
}
