// The completion service on an editor in this process: the editor
// library registered in a temporary registry (the list display creates
// its lists and positions by class), a code data structure and a metadata
// object of the component wired to the editor and to a service whose
// slots the test decides.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/CodeDataStructure.h"
#include "com/CodeMetadata.h"
#include "complete/CodeComplete.h"
#include "ide/editctl/EditorHost.h"
#include "platform/com/classreg.h"
#include "platform/com/comclass.h"
#include "platform/com/comref.h"
#include "platform/module/module.h"

namespace completetest {

using namespace codemere;
using hintwise::CompletionItem;
using hintwise::CompletionList;

// A service whose slots answer what the test put into `answers` (by slot
// number; a missing slot answers an empty list) and note each call.
class TestComplete final : public CodeComplete {
 public:
  struct SlotCall {
    int slot;
    bool automatic;
    std::string name;  // the parameter tip's name (slot 8)
  };
  std::map<int, CompletionList> answers;
  std::vector<SlotCall> calls;
  bool throwing = false;
  bool realSlots = false;  // the service's own slots answer
  void SetCommandActive(bool on) { m_commandActive = on; }
  IEditorListEntry* ChosenEntry() const { return m_chosenEntry; }

#define SLOT(n, Name, Kind)                                                          \
  CompletionList Name(const hintwise::Kind& action, void* context) override {        \
    if (realSlots) return CodeComplete::Name(action, context);                       \
    return answer(n, context, action);                                               \
  }
  SLOT(0, OnMetaBooleanRef, MetaBooleanRefAction)
  SLOT(7, OnMetaTagRef, MetaTagRefAction)
  SLOT(8, OnParameterInfo, ParameterInfoAction)
  SLOT(11, OnFileNameRef, FileNameRefAction)
  SLOT(13, OnKeyRef, KeyRefAction)
  SLOT(14, OnCommandRef, CommandRefAction)
  SLOT(16, OnObjectRef, ObjectRefAction)
  SLOT(17, OnMethodRef, MethodRefAction)
  SLOT(18, OnExprRef, ExprRefAction)
  SLOT(19, OnVariableRef, VariableRefAction)
  SLOT(4, OnMetaVisibilityRef, MetaVisibilityRefAction)
#undef SLOT

 private:
  ~TestComplete() override = default;
  template <class A>
  CompletionList answer(int slot, void* context, const A& action) {
    std::string name;
    if constexpr (std::is_same_v<A, hintwise::ParameterInfoAction>) name = action.name;
    calls.push_back({slot, static_cast<ListRequest*>(context)->automatic, name});
    if (throwing) throw std::runtime_error("slot failed");
    auto found = answers.find(slot);
    return found == answers.end() ? CompletionList{} : found->second;
  }
};

inline CompletionList Entries(std::initializer_list<const char*> texts, const char* caption = "") {
  CompletionList list;
  list.caption = caption;
  for (const char* t : texts) list.items.emplace_back().text = t;
  return list;
}

// The editor library registered; the component's objects made in process.
class Service : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void* library = nullptr;
  editctl::EditorHost host;
  ComRef<ICodeDataStructure> cds;
  ComRef<ICodeMetadata> metadata;
  TestComplete* service = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/vxcompleteXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
    setenv("VX_LIBRARY_PATH", (std::string(std::getenv("VX_BUILD_DIR")) + "/lib").c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("VXEDITCTL.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    ASSERT_EQ(CreateCodeDataStructure(nullptr, ICodeDataStructure::IID_, cds.putVoid()), S_OK);
    ASSERT_EQ(CreateCodeMetadata(nullptr, ICodeMetadata::IID_, metadata.putVoid()), S_OK);
    ComRef<ICDSConnection> link;
    ASSERT_EQ(cds->QueryInterface(ICDSConnection::IID_, link.putVoid()), S_OK);
    ASSERT_EQ(link->Connect(host.Control()), S_OK);
    service = new TestComplete;
  }
  void TearDown() override {
    if (service) static_cast<ICodeComplete*>(service)->Release();
    cds.reset();
    metadata.reset();
    if (library) platFreeModule(library);
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("VX_LIBRARY_PATH");
    unsetenv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(dir);
  }
  void Wire() {
    ASSERT_EQ(service->Connect(cds.get()), S_OK);
    ASSERT_EQ(service->Connect(metadata.get()), S_OK);
    ASSERT_EQ(service->Connect(host.Control()), S_OK);
    ASSERT_TRUE(service->Advised());
  }
  // The text, with the caret at the end of its last line.
  void Load(const std::string& text) {
    host.LoadText(text);
    int32_t last = host.LineCount() - 1;
    ASSERT_TRUE(host.SetCaret(last, int32_t(host.Line(last).size())));
  }
  int GetTextCalls() const {
    int n = 0;
    for (const editctl::EditorCall& c : host.Calls()) n += c.op == editctl::EditorOp::GetText;
    return n;
  }
};

inline std::string Narrow(BSTR s) {
  std::string out;
  for (; s && *s; ++s) out += char(*s);
  return out;
}

// What a list shows: "caption|browse|image" then per entry
// "text/description/image/chains/plain/insert".
inline std::vector<std::string> Shown(IEditorList* list) {
  std::vector<std::string> out;
  if (!list) return out;
  BSTR caption = nullptr;
  list->GetCaption(&caption);
  int32_t browse = 0, count = 0;
  uint32_t images = 0;
  list->GetBrowseList(&browse);
  list->GetImageList(&images);
  out.push_back(Narrow(caption) + "|" + std::to_string(browse) + "|" + std::to_string(images));
  SysFreeString(caption);
  list->GetEntryCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    ComRef<IEditorListEntry> e;
    list->GetEntry(i, e.put());
    BSTR text = nullptr, description = nullptr, insert = nullptr;
    int16_t image = 0;
    int32_t chains = 0, plain = 0;
    e->GetEntryText(&text);
    e->GetDescription(&description);
    e->GetImage(&image);
    e->GetChainsList(&chains);
    e->GetPlain(&plain);
    e->GetInsertText(&insert);
    out.push_back(Narrow(text) + "/" + Narrow(description) + "/" + std::to_string(image) + "/" +
                  std::to_string(chains) + "/" + std::to_string(plain) + "/" + Narrow(insert));
    SysFreeString(text);
    SysFreeString(description);
    SysFreeString(insert);
  }
  return out;
}

}  // namespace completetest
