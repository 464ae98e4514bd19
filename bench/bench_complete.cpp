// The completion service on a large edited file beside the parse it
// includes: a generated workspace of 200 source files (classes with
// superclasses and mixins, objects, structs, tables with their ".fd" files,
// globals, constants, external functions) in a temporary drive C:, and one
// 5,000-line file using them in the editor stand-in. Measured: the parse of
// that file alone (the limit), an explicit expression list at a statement
// inside a method, an automatic method list while a member of oPanel is
// typed, a parameter tip (context query, then the tip) and a list continued
// from a chosen entry (no re-parse); beside them the buffer refresh that
// every list not continuing an entry begins with. Aims as ratios to the
// parse: the expression and method lists within 2.0, the continued list
// within 0.5.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cmd/CVMXCodeMetadataDatabase.h"
#include "com/CodeDataStructure.h"
#include "com/CodeMetadata.h"
#include "complete/CodeComplete.h"
#include "ide/editctl/EditorHost.h"
#include "ide/editctl/EditorModule.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "platform/com/comref.h"
#include "platform/registry/registry.h"
#include "utils/bstrconv.h"

namespace {

using namespace codemere;

enum : int { FILES = 200, MAIN_LINES = 5000 };

struct Bstr {
  BSTR b = nullptr;
  explicit Bstr(const std::string& s) : b(utils::ToBSTR(s)) {}
  ~Bstr() { SysFreeString(b); }
};

class EditorClass final : public ComObject<EditorClass, IClassFactory> {
 public:
  explicit EditorClass(const editctl::ClassRow& row) : row_(row) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override { return row_.create(outer, iid, out); }
  HRESULT LockServer(int32_t) override { return S_OK; }

 private:
  friend class ComObject<EditorClass, IClassFactory>;
  ~EditorClass() = default;
  const editctl::ClassRow& row_;
};

std::string Library(int i) {
  const std::string n = std::to_string(i);
  std::string s;
  s += "Struct tS" + n + "\n    Integer x" + n + "\n    String y" + n + "\nEnd_Struct\n";
  s += "{ ClassType = Mixin }\nClass cMix" + n + " is a cObject\n    Procedure MixDo" + n +
       "\n    End_Procedure\nEnd_Class\n";
  s += "Class cC" + n + " is a " + (i ? "cC" + std::to_string(i - 1) : std::string("cObject")) + "\n";
  s += "    Import_Class_Protocol cMix" + n + "\n";
  s += "    Property Integer piP" + n + " 0\n";
  s += "    Procedure Do" + n + " Integer iA\n    End_Procedure\n";
  s += "    Function Calc" + n + " Integer a Integer b Returns Number\n    End_Function\n";
  s += "    { Visibility = Private }\n    Procedure Hidden" + n + "\n    End_Procedure\n";
  s += "End_Class\n";
  s += "Object oO" + n + " is a cC" + n + "\n    Procedure Own" + n + "\n    End_Procedure\nEnd_Object\n";
  s += "Global_Variable tS" + n + " gv" + n + "\nGlobal_Variable Integer gi" + n + "\n";
  s += "Define C_K" + n + " for " + n + "\n";
  s += "Open T" + n + "\n";
  s += "External_Function Ext" + n + " \"Ext" + n + "\" k.dll Returns Integer\n";
  return s;
}

// The edited file and the lines of its probes (from 0).
struct MainFile {
  std::string text;
  int expression = 0, member = 0, tip = 0, get = 0;
};

MainFile Main() {
  MainFile m;
  int lines = 0;
  auto line = [&](const std::string& text) {
    m.text += text + "\n";
    return lines++;
  };
  for (int i = 0; i < FILES; ++i) line("Use F" + std::to_string(i));
  line("Object oPanel is a cC" + std::to_string(FILES - 1));
  for (int k = 0; lines < MAIN_LINES - 12; ++k) {
    const std::string n = std::to_string(k % FILES);
    line("    Procedure Work" + std::to_string(k) + " Integer iA");
    line("        Integer iLocal");
    line("        Move gi" + n + " to iLocal");
    line("        Send Do" + n + " of oO" + n + " iA");
    line("        Get Calc" + n + " of oO" + n + " 1 2 to iLocal");
    line("    End_Procedure");
  }
  line("    Procedure Probe Integer iA");
  line("        Integer iLocal");
  m.expression = line("        Move (");
  m.member = line("        Send oPanel.S");
  m.tip = line("        Send Do5 to oO5 1,");
  m.get = line("        Get ");
  line("    End_Procedure");
  line("End_Object");
  return m;
}

// The drive, the registry, the databases and the wired service, made once.
struct Workspace {
  std::filesystem::path root;
  MainFile main = Main();
  std::unique_ptr<editctl::EditorHost> editor;
  ComRef<ICodeMetadata> metadata;
  ComRef<ICodeDataStructure> cds;
  ComRef<ICodeComplete> service;
  ComRef<ICDSConnection> cdsLink, metadataLink, serviceLink;
  bool ready = false;

  Workspace() {
    char tmpl[] = "/tmp/vxbenchcompleteXXXXXX";
    if (!mkdtemp(tmpl)) return;
    root = tmpl;
    std::filesystem::create_directories(root / "registry");
    std::filesystem::create_directories(root / "prod/Lib");
    std::filesystem::create_directories(root / "ws");
    setenv("VX_DRIVE_C", root.c_str(), 1);
    setenv("VX_REGISTRY_DIR", (root / "registry").c_str(), 1);
    setenv("VX_DISPLAY", "none", 1);
    HKEY key = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
      return;
    const char dir[] = "C:\\prod\\";
    RegSetValueExA(key, "VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir), sizeof dir);
    RegCloseKey(key);
    std::ofstream(root / "prod/Base.pkg") << "Class cObject\nEnd_Class\n";
    {
      cmd::CVMXCodeMetadataDatabase base;
      base.ParseBaseFile("C:\\prod\\Base.pkg");
      base.Save("C:\\prod\\Lib\\BaseMetadata.mtd");
    }
    for (int i = 0; i < FILES; ++i) {
      const std::string n = std::to_string(i);
      std::ofstream(root / ("ws/F" + n + ".pkg")) << Library(i);
      std::ofstream(root / ("ws/T" + n + ".fd")) << "#Replace T" + n + ".NAME |FS" + std::to_string(i + 1) +
                                                       ",1\n#Replace T" + n + ".CITY |FS" +
                                                       std::to_string(i + 1) + ",2\n";
    }
    std::ofstream(root / "ws/Main.pkg") << main.text;
    {
      cmd::CVMXCodeMetadataDatabase ws("C:\\ws\\WS.mtd", "C:\\ws");
      ws.ParseFile("Main");
    }

    if (CoInitialize(nullptr) != S_OK) return;
    for (std::uint32_t i = 0; i < editctl::CLASS_COUNT; ++i) {
      auto* factory = new EditorClass(editctl::CLASS_TABLE[i]);
      platComRegisterClass(*editctl::CLASS_TABLE[i].clsid, factory);
      factory->Release();
    }
    editor = std::make_unique<editctl::EditorHost>();
    editor->LoadText(main.text);
    if (FAILED(CreateCodeMetadata(nullptr, ICodeMetadata::IID_, metadata.putVoid())) ||
        FAILED(CreateCodeDataStructure(nullptr, ICodeDataStructure::IID_, cds.putVoid())) ||
        FAILED(CreateCodeComplete(nullptr, ICodeComplete::IID_, service.putVoid())))
      return;
    VARIANT_BOOL opened = VARIANT_FALSE;
    if (FAILED(metadata->OpenDatabase(Bstr("C:\\ws\\WS.mtd").b, Bstr("C:\\ws").b, &opened)) || !opened) return;
    cds->QueryInterface(ICDSConnection::IID_, cdsLink.putVoid());
    metadata->QueryInterface(ICDSConnection::IID_, metadataLink.putVoid());
    service->QueryInterface(ICDSConnection::IID_, serviceLink.putVoid());
    cds->put_FileName(Bstr("C:\\ws\\Main.pkg").b);
    cdsLink->Connect(editor->Control());
    metadataLink->Connect(cds.get());
    editor->SetCodeMetadata(metadata.get());
    serviceLink->Connect(cds.get());
    serviceLink->Connect(metadata.get());
    serviceLink->Connect(editor->Control());
    VARIANT_BOOL parsed = VARIANT_FALSE;
    cds->ParseEditorBuffer(VARIANT_FALSE, 0, &parsed);
    ready = true;
  }
  // Every list of the benchmark is a real one: a missing list fails the run.
  ComRef<IEditorList> List(int line, bool automatic, IEditorListEntry* entry = nullptr) {
    editor->SetCaret(line, std::int32_t(editor->Line(line).size()));
    return editor->Fire26(EDITOR_CMD_LIST, automatic, entry);
  }
  ~Workspace() {
    if (serviceLink) serviceLink->Disconnect();
    if (metadataLink) metadataLink->Disconnect();
    if (cdsLink) cdsLink->Disconnect();
    if (editor) editor->SetCodeMetadata(nullptr);
    serviceLink.reset();
    metadataLink.reset();
    cdsLink.reset();
    service.reset();
    cds.reset();
    metadata.reset();
    editor.reset();
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
};

Workspace& Shared() {
  static Workspace workspace;
  return workspace;
}

std::int32_t Entries(IEditorList* list) {
  std::int32_t count = 0;
  if (list) list->GetEntryCount(&count);
  return count;
}

void BM_CompleteParse(benchmark::State& state) {
  Workspace& ws = Shared();
  if (!ws.ready) return state.SkipWithError("workspace not made");
  Bstr text(ws.main.text);
  for (auto _ : state) {
    VARIANT_BOOL parsed = VARIANT_FALSE;
    ws.cds->ParseString(text.b, VARIANT_FALSE, 0, &parsed);
    benchmark::DoNotOptimize(parsed);
  }
  // The edited tree again for the lists.
  VARIANT_BOOL parsed = VARIANT_FALSE;
  ws.cds->ParseEditorBuffer(VARIANT_FALSE, 0, &parsed);
}
BENCHMARK(BM_CompleteParse)->Unit(benchmark::kMillisecond);

// The refresh every list that continues no entry begins with: the editor's
// buffer parsed with the database as the parser's assist and the live tree
// registered with the database. Shown beside the parse, without an aim.
void BM_CompleteRefresh(benchmark::State& state) {
  Workspace& ws = Shared();
  if (!ws.ready) return state.SkipWithError("workspace not made");
  for (auto _ : state) {
    VARIANT_BOOL parsed = VARIANT_FALSE;
    ws.cds->ParseEditorBuffer(VARIANT_FALSE, 0, &parsed);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_CompleteRefresh)->Unit(benchmark::kMillisecond);

void BM_CompleteExpressionList(benchmark::State& state) {
  Workspace& ws = Shared();
  if (!ws.ready) return state.SkipWithError("workspace not made");
  std::int32_t entries = 0;
  for (auto _ : state) entries = Entries(ws.List(ws.main.expression, false).get());
  if (entries < FILES) state.SkipWithError("no expression list");
  state.counters["entries"] = entries;
}
BENCHMARK(BM_CompleteExpressionList)->Unit(benchmark::kMillisecond);

void BM_CompleteMethodListAuto(benchmark::State& state) {
  Workspace& ws = Shared();
  if (!ws.ready) return state.SkipWithError("workspace not made");
  std::int32_t entries = 0;
  for (auto _ : state) entries = Entries(ws.List(ws.main.member, true).get());
  if (entries < FILES) state.SkipWithError("no method list");
  state.counters["entries"] = entries;
}
BENCHMARK(BM_CompleteMethodListAuto)->Unit(benchmark::kMillisecond);

void BM_CompleteParameterTip(benchmark::State& state) {
  Workspace& ws = Shared();
  if (!ws.ready) return state.SkipWithError("workspace not made");
  const std::int32_t line = ws.main.tip;
  std::int32_t entries = 0;
  for (auto _ : state) {
    ws.editor->SetCaret(line, std::int32_t(ws.editor->Line(line).size()));
    ws.editor->Fire500();
    entries = Entries(ws.editor->Fire26(EDITOR_CMD_TIP, false, nullptr).get());
  }
  if (entries < 1) state.SkipWithError("no tip");
}
BENCHMARK(BM_CompleteParameterTip)->Unit(benchmark::kMillisecond);

void BM_CompleteContinuedList(benchmark::State& state) {
  Workspace& ws = Shared();
  if (!ws.ready) return state.SkipWithError("workspace not made");
  // "Get " with "Browse Objects" first; choosing it lists the objects.
  ComRef<IEditorList> first = ws.List(ws.main.get, false);
  ComRef<IEditorListEntry> browse;
  if (!first || FAILED(first->GetEntry(0, browse.put())) || !browse) return state.SkipWithError("no get list");
  std::int32_t entries = 0;
  for (auto _ : state) entries = Entries(ws.List(ws.main.get, false, browse.get()).get());
  if (entries < FILES) state.SkipWithError("no browse list");
  state.counters["entries"] = entries;
}
BENCHMARK(BM_CompleteContinuedList)->Unit(benchmark::kMillisecond);

}  // namespace
