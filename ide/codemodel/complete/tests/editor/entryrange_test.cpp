// The text range a chosen list entry stands for (event 29) and the
// file-name lists of Use, #Include, Open and Declare_Datafile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkspaceFixture.h"
#include "platform/com/comobject.h"

namespace completetest {
namespace {

// An entry of a new list with that caption.
ComRef<IEditorListEntry> EntryOf(const std::string& caption) {
  // The list reference ends with this function, so the caller holds the entry alone. Whatever the
  // range query learns about the caption it has to reach through that entry.
  ComRef<IEditorList> list;
  EXPECT_EQ(CoCreateInstance(CLSID_EditorList, nullptr, CLSCTX_ALL, IEditorList::IID_, list.putVoid()), S_OK);
  BSTR c = utils::ToBSTR(caption), t = utils::ToBSTR("entry");
  list->SetCaption(c);
  ComRef<IEditorListEntry> entry;
  list->AddEntry(t, nullptr, 0, entry.put());
  SysFreeString(c);
  SysFreeString(t);
  return entry;
}

// Columns count from 0 and the end is the column after the last character. In "Get Value of oForm
// to iVal" the word covers 4 to 9, and a list of get members extends it over " of oForm" to 18.
TEST_F(Service, TheEntryRangeIsTheWordAndWhatItsListReadsAfterIt) {
  Wire();
  struct Case {
    const char* line;
    int32_t caret;
    const char* caption;  // null: no entry
    int32_t start, end;
  };
  // The caption decides what is read after the word. The get and set lists take "of" and a name.
  // The message list also takes "to" and a parenthesised group, where a ")" inside quotes closes
  // nothing, so the group in the Find row ends at 31 and not at 23. The expression list takes "("
  // and the first argument but leaves the call's own ")" outside: "Value(oForm" is 6 to 17. The
  // override list takes the rest of the line.
  const Case cases[] = {
      {"Get Value of oForm to iVal", 7, "Object get Members", 4, 18},
      {"Set Value of oForm to iVal", 7, "Object set Members", 4, 18},
      {"Get Value of oForm to iVal", 7, "", 4, 9},
      {"Get Value of oForm to iVal", 7, nullptr, 4, 9},
      {"Get Value of oForm to iVal", 7, "object get members", 4, 9},  // captions match exactly
      {"Get Value OF oForm", 9, "Object get Members", 4, 18},       // keywords in any case
      {"Get Value ofx", 9, "Object get Members", 4, 9},
      {"Get Value of", 9, "Object get Members", 4, 12},
      {"Get of oForm", 4, "Object get Members", 4, 12},  // after a blank: the keyword at the caret
      {"Send Value to (oMain(1)) 2", 7, "Object msg Members", 5, 24},
      {"Send Value of oMain.oSub 2", 7, "Object msg Members", 5, 24},
      {"Send Value to (Find(\"a)\", ')')) 2", 7, "Object msg Members", 5, 31},
      {"Send Value to (oMain", 7, "Object msg Members", 5, 20},  // the group runs to the end
      {"Move (Value(oForm)) to x", 8, "Object Expr Members", 6, 17},
      {"Move (Value(", 8, "Object Expr Members", 6, 12},
      {"Move (Value( (oA)) to x", 8, "Object Expr Members", 6, 17},
      {"Move (Value) to x", 8, "Object Expr Members", 6, 11},
      {"Procedure Paint Integer i", 12, "Method Overrides", 10, 25},
      {"x 12ab", 6, "", 4, 6},    // digits at a word's start are no part of it
      {"x ab12", 6, "", 2, 6},
      {"x ab12cd", 4, "", 2, 8},  // the word reaches beyond the caret
      {"Value", 0, "Object get Members", 0, 0},
      {"", 0, "Method Overrides", 0, 0},
  };
  for (const Case& c : cases) {
    Load(c.line);
    ASSERT_TRUE(host.SetCaret(0, c.caret)) << c.line;
    // A null caption sends the event a null entry, and the row expects the bare word, the same as
    // for an empty caption.
    ComRef<IEditorListEntry> entry = c.caption ? EntryOf(c.caption) : ComRef<IEditorListEntry>();
    editctl::EditorHost::Span s = host.Fire29(entry.get());
    EXPECT_EQ(s.start.line, 0) << c.line;
    EXPECT_EQ(s.start.column, c.start) << c.line << " / " << (c.caption ? c.caption : "-");
    EXPECT_EQ(s.end.column, c.end) << c.line << " / " << (c.caption ? c.caption : "-");
  }
  // A selection is taken as it is, whatever the list.
  Load("Line one\nGet Value of oForm to iVal");
  // The selection covers "Value". With this caption the word alone would have grown to column 18,
  // so an end of 9 shows that the selection came first.
  ASSERT_TRUE(host.Select({1, 4}, {1, 9}));
  editctl::EditorHost::Span s = host.Fire29(EntryOf("Object get Members").get());
  EXPECT_EQ(s.start.line, 1);
  EXPECT_EQ(s.end.line, 1);
  EXPECT_EQ(s.start.column, 4);
  EXPECT_EQ(s.end.column, 9);
}

// The host's answer to the extensions event.
struct ExtensionHost final : ComObject<ExtensionHost, _ICodeCompleteEvents> {
  // Copied into the event's string at each request. It is empty until a test sets it, which stands
  // for a host that adds no extensions.
  std::string answer;
  int asked = 0;
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    // Other events are accepted without being counted, so the counter stands for extension
    // requests alone.
    if (id != DISPID_OnGetUserDefinedSourceFileExtensions) return S_OK;
    ++asked;
    // The single argument is a string by reference. The service passes it in empty and reads the
    // answer from the same place, so the old string is freed before the new one replaces it.
    BSTR* value = static_cast<BSTR*>(p->rgvarg[0].byref);
    EXPECT_EQ(Narrow(*value), "");
    SysFreeString(*value);
    *value = utils::ToBSTR(answer);
    return S_OK;
  }
};

// Two existing search directories with a missing one between them, and a host listening for the
// extensions event. The tests call the service's file-name list directly instead of going through
// the editor.
class FileNames : public Workspace {
 protected:
  // Holds the reference from new until TearDown releases it. It stays null when SetUp stops early,
  // which TearDown checks.
  ExtensionHost* extensionHost = nullptr;
  ComRef<IConnectionPoint> point;
  std::uint32_t cookie = 0;
  void SetUp() override {
    Workspace::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before the service is used.
    if (HasFatalFailure()) return;
    service->realSlots = true;
    for (const char* d : {"ws/Sub/Deep", "d2/sub", "d2/Lib"}) std::filesystem::create_directories(dir / d);
    // Several names are near misses: "orders.fdx" has a longer extension, ".fd" has no name before
    // it, and "page.HTM" differs in case from the extension asked for later. "Sub" and "sub"
    // differ in case too, yet a typed "Sub\" must reach both.
    for (const char* f : {"ws/Sub/First.pkg", "ws/Sub/notes.txt", "ws/Sub/page.HTM", "ws/Sub/t.tpl", "ws/Sub/x.xml",
                          "d2/sub/Other.inc", "ws/Customer.fd", "d2/Customer.fd", "ws/orders.fdx", "d2/.fd",
                          "ws/Top.pkg", "d2/more.src"})
      Write(f, "\n");
    Write("ws/App.pkg", "\n");
    Open({"App"}, "C:\\ws;C:\\nowhere;C:\\d2");
    extensionHost = new ExtensionHost;
    ASSERT_EQ(service->FindConnectionPoint(_ICodeCompleteEvents::IID_, point.put()), S_OK);
    ASSERT_EQ(point->Advise(static_cast<_ICodeCompleteEvents*>(extensionHost), &cookie), S_OK);
  }
  void TearDown() override {
    // The connection is cut before the host is released, and the point is let go before the base
    // class tears down the rest. The point is null if SetUp ended before it was found.
    if (point) point->Unadvise(cookie);
    if (extensionHost) extensionHost->Release();
    point.reset();
    Workspace::TearDown();
  }
  // Gives the caption in brackets first, then text/image for an entry, with "!" added if it is not
  // plain or chains another list. An empty result is therefore one element, "[]".
  std::vector<std::string> List(bool sourceFiles, const std::string& typed) {
    hintwise::FileNameRefAction action;
    action.option0 = sourceFiles;
    action.option1 = !sourceFiles;
    action.value = typed;
    ListRequest request;
    // The qualified name calls CodeComplete's own implementation even if the service's class
    // overrides it.
    CompletionList list = service->CodeComplete::OnFileNameRef(action, &request);
    std::vector<std::string> out{"[" + list.caption + "]"};
    for (const CompletionItem& item : list.items)
      out.push_back(item.text + "/" + std::to_string(item.image) + (item.plainEntry && !item.chainsList ? "" : "!"));
    return out;
  }
};

using Names = std::vector<std::string>;

TEST_F(FileNames, SourceFilesAndFoldersOfTheTypedFolderUnderEverySearchDirectory) {
  // "Fi" after the backslash does not narrow; D1\Sub first, then D2\sub.
  EXPECT_EQ(List(true, "Sub\\Fi"), (Names{"[]", "Deep/27", "First.pkg/26", "Other.inc/26"}));
  // Two directories were searched, yet the host was asked once for the whole request.
  EXPECT_EQ(extensionHost->asked, 1);
  // A backslash first: the search directories themselves.
  EXPECT_EQ(List(true, "\\x"),
            (Names{"[]", "App.pkg/26", "Sub/27", "Top.pkg/26", "Lib/27", "more.src/26", "sub/27"}));
  EXPECT_EQ(List(true, "Fi"), List(true, "\\x")) << "no backslash: no subfolder either";
  // The answer is split at ";". ".htm" finds page.HTM whatever the case, "*.tpl" counts like
  // ".tpl", the empty piece adds nothing, and "XML" without a period does not bring in x.xml.
  extensionHost->answer = ".htm;;XML;*.tpl";
  EXPECT_EQ(List(true, "Sub\\"),
            (Names{"[]", "Deep/27", "First.pkg/26", "page.HTM/26", "t.tpl/26", "Other.inc/26"}));
  EXPECT_EQ(List(true, "Nowhere\\x"), Names{"[]"});
  EXPECT_EQ(List(true, "C:\\ws\\Sub\\x"), Names{"[]"}) << "a rooted folder names nothing under a search directory";
  // Ten thousand pieces: each adds its extension, the list stays the files.
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "*.e" + std::to_string(i) + ";";
  extensionHost->answer = many;
  // Four is the caption, Deep, First.pkg and Other.inc. It also shows that ".htm" and "*.tpl" from
  // the earlier answer are not carried over.
  EXPECT_EQ(List(true, "Sub\\").size(), 4u);
}

TEST_F(FileNames, DataFilesAreTheFieldDefinitionsOfTheSearchDirectories) {
  // The names come without their extension, once for each directory that has the file. Neither
  // "orders.fdx" nor the nameless ".fd" counts as a data file.
  EXPECT_EQ(List(false, "Cu"), (Names{"[]", "Customer/25", "Customer/25"}));
  EXPECT_EQ(extensionHost->asked, 0) << "the host's extensions are for source files";
}

TEST_F(FileNames, WithoutADatabaseThereIsNoList) {
  service->Disconnect();
  ComRef<ICodeMetadata> bare;
  ASSERT_EQ(CreateCodeMetadata(nullptr, ICodeMetadata::IID_, bare.putVoid()), S_OK);
  ASSERT_EQ(service->Connect(bare.get()), S_OK);
  EXPECT_EQ(List(true, "Sub\\"), Names{"[]"});
  EXPECT_EQ(List(false, ""), Names{"[]"});
  // The host is still advised, so a count of 0 means the request ended before the event was
  // raised.
  EXPECT_EQ(extensionHost->asked, 0);
}

}  // namespace
}  // namespace completetest
