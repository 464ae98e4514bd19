// codecomplete: the completion service on a source file, as the editor of
// the development environment drives it: the file in the editor control,
// the code data structure, the metadata object and the service wired in
// this process, the buffer parsed, the caret placed, one request raised.
//
//   codecomplete --db WS.mtd --path "DIR;DIR" FILE:LINE:COL COMMAND
//   codecomplete --vocabulary NAME    prints a vocabulary table, one row a
//                                     line (commands, keys, attributes,
//                                     extensions, metatags, values, builtins)
//     (LINE and COL count from 1; the caret stands before column COL)
//   COMMAND:
//     list              a completion list asked for (event 26, list command 259)
//     auto              the list the editor opens by itself (automatic)
//     [list|auto] choose N list|auto ...
//                       the browse flow by hand: each "choose N" picks entry
//                       N (from 1) of the list before it and asks for the
//                       list that continues from it; only the last list is
//                       printed (a missing first list is asked for as
//                       "list")
//     tip               the context query (event 500), then the parameter
//                       tip from it (event 26, list command 262)
//     arg TEXT INDEX COUNT
//                       the characters of tip text TEXT that the argument
//                       INDEX (COUNT arguments) covers (event 501)
//     type TEXT         TEXT typed at the caret as the editor takes keys: a
//                       line feed raises event 18 (key 10) before the break
//                       goes in, a blank event 15 (command 1001) after it
//     define WORD       where WORD is defined (FindDefinition)
//     info              the quick-info tip at the caret (event 28)
//     range [CAPTION]   the text range that an entry chosen at the caret
//                       stands for (event 29), the entry's list captioned
//                       CAPTION (without CAPTION: no entry)
//   The host's answers to the service's events:
//     --ext TEXT        the user-defined source-file extensions
//                       (";"-separated, as "*.htm;*.tpl")
//     --quickinfo WORD=TEXT
//                       the tip TEXT for the symbol WORD (letter for letter);
//                       may be given more than once
//
// A list prints its caption on one line, then one line per entry:
// "TEXT<TAB>IMAGE<TAB>DESCRIPTION<TAB>FLAGS" (FLAGS: "-", or words among
// "chains", "notplain", "insert=TEXT"). tip prints "kind K line L column C
// argument I step S" (line and column from 1) before its list; arg prints
// "kind K start S end E" and the text covered; type prints the lines that
// differ afterwards, "LINE<TAB>TEXT" (LINE from 1), from the first changed
// line to the last. define prints "FILE<TAB>LINE<TAB>DESCRIPTION" per
// location; info prints the tip as the service wrote it (nothing when it
// wrote none); range prints "line L start S end E" (from 1; the range starts
// before column S and ends before column E).
//
// Exit status: 0 with an answer, 1 when nothing applies, 2 for a wrong
// command line, a file that cannot be read, a place outside the file or a
// database that cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "com/CodeDataStructure.h"
#include "com/CodeMetadata.h"
#include "com/ComRecords.h"
#include "complete/CodeComplete.h"
#include "ide/editctl/EditorHost.h"
#include "ide/editctl/EditorModule.h"
#include "platform/com/comclass.h"
#include "platform/com/comobject.h"
#include "complete/Vocabulary.h"
#include "hintwise/BuiltinFunctions.h"
#include "platform/com/comref.h"
#include "platform/fileio/platfile.h"
#include "utils/bstrconv.h"

namespace {

using namespace codemere;

const char USAGE[] =
    "usage: codecomplete --db WS.mtd --path \"DIR;DIR\" FILE:LINE:COL list|auto|tip\n"
    "       codecomplete --db WS.mtd --path \"DIR;DIR\" FILE:LINE:COL [list|auto] choose N list|auto ...\n"
    "       codecomplete --db WS.mtd --path \"DIR;DIR\" FILE:LINE:COL arg TEXT INDEX COUNT\n"
    "       codecomplete --db WS.mtd --path \"DIR;DIR\" FILE:LINE:COL type TEXT\n"
    "       codecomplete --db WS.mtd --path \"DIR;DIR\" FILE:LINE:COL define WORD|info|range [CAPTION]\n"
    "    host answers: --ext \"EXT;EXT\"  --quickinfo WORD=TEXT (repeatable)\n"
    "       codecomplete --vocabulary commands|keys|attributes|extensions|metatags|values|builtins\n"
    "  (LINE and COL count from 1)\n";

// A vocabulary table for a look by hand: one row a line, in table order.
bool printVocabulary(const std::string& name) {
  namespace v = codemere::vocabulary;
  auto rows = [](std::span<const char* const> table) {
    for (const char* row : table) std::cout << row << "\n";
  };
  if (name == "commands") {
    rows(v::CommandNames());
  } else if (name == "keys") {
    rows(v::KeyNames());
  } else if (name == "attributes") {
    for (const v::AttributeConstant& row : v::AttributeConstants())
      std::cout << row.name << (row.readOnly ? "\tread-only" : "") << "\n";
  } else if (name == "extensions") {
    for (const std::string& e : v::BuiltInSourceExtensions()) std::cout << e << "\n";
  } else if (name == "metatags") {
    rows(v::MetaTagNames());
  } else if (name == "values") {
    // The fixed value lists, each under its heading.
    const std::pair<const char*, std::span<const char* const>> lists[] = {
        {"fill-field", v::FillFieldValues()},       {"auxiliary-file", v::AuxFileKinds()},
        {"class-type", v::ClassTypes()},            {"class-library", v::ClassLibraries()},
        {"visibility", v::Visibilities()},          {"method-type", v::MethodTypes()},
        {"component-type", v::ComponentTypes()},    {"designer-class", v::DesignerClasses()},
        {"boolean", v::BooleanValues()},
    };
    for (const auto& [heading, table] : lists) {
      std::cout << "[" << heading << "]\n";
      rows(table);
    }
  } else if (name == "builtins") {
    for (const auto& [function, signature] : hintwise::BuiltinFunctions)
      std::cout << hintwise::RenderSignature(function, signature) << "\n";
  } else {
    return false;
  }
  return true;
}

int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

int fail(const std::string& text) {
  std::cerr << "codecomplete: " << text << "\n";
  return 2;
}

// A whole decimal number of int range.
bool number(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end || v < -2147483647L - 1 || v > 2147483647L) return false;
  out = int(v);
  return true;
}

struct Bstr {
  BSTR b = nullptr;
  Bstr() = default;
  explicit Bstr(const std::string& s) : b(utils::ToBSTR(s)) {}
  ~Bstr() { SysFreeString(b); }
};

// The class object of one class of the editor library, registered for this
// process only (nothing is written to the registry).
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

void registerEditorClasses(bool on) {
  for (std::uint32_t i = 0; i < editctl::CLASS_COUNT; ++i) {
    if (!on) {
      platComRegisterClass(*editctl::CLASS_TABLE[i].clsid, nullptr);
      continue;
    }
    auto* factory = new EditorClass(editctl::CLASS_TABLE[i]);
    platComRegisterClass(*editctl::CLASS_TABLE[i].clsid, factory);
    factory->Release();
  }
}

struct Options {
  std::string db, path, file, command;
  std::string extensions;                                    // --ext
  std::vector<std::pair<std::string, std::string>> quickInfo;  // --quickinfo
  int line = 0, column = 0;
  std::vector<std::string> rest;
  // list and auto: the requests in order, each continuing from entry
  // `choose` (from 1; 0 for the first) of the list before it.
  struct Request {
    int choose = 0;
    bool automatic = false;
  };
  std::vector<Request> requests;
};

std::string narrow(BSTR text) { return utils::ToString(text); }

// The host's side of the service's events: the answers given on the
// command line.
class HostEvents final : public ComObject<HostEvents, _ICodeCompleteEvents> {
 public:
  explicit HostEvents(const Options& o) : options_(o) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    if (!p || p->cArgs < 1 || p->rgvarg[0].vt != (VT_BYREF | VT_BSTR) || !p->rgvarg[0].byref) return S_OK;
    BSTR* value = static_cast<BSTR*>(p->rgvarg[0].byref);
    if (id == DISPID_OnGetUserDefinedSourceFileExtensions && !options_.extensions.empty()) {
      write(value, options_.extensions);
    } else if (id == DISPID_OnEvaluateQuickInfo && p->cArgs == 2 && p->rgvarg[1].vt == VT_BSTR) {
      const std::string symbol = narrow(p->rgvarg[1].bstrVal);
      for (const auto& [word, tip] : options_.quickInfo)
        if (word == symbol) {
          write(value, tip);
          break;
        }
    }
    return S_OK;
  }

 private:
  friend class ComObject<HostEvents, _ICodeCompleteEvents>;
  ~HostEvents() = default;
  static void write(BSTR* value, const std::string& text) {
    BSTR next = utils::ToBSTR(text);
    SysFreeString(*value);
    *value = next;
  }
  const Options& options_;
};

// Prints the locations FindDefinition answers; false when there is none.
bool printDefinitions(ICodeComplete* service, const std::string& word) {
  SAFEARRAY* array = nullptr;
  service->FindDefinition(Bstr(word).b, &array);
  if (!array) return false;
  void* data = nullptr;
  const std::uint32_t count = array->rgsabound[0].cElements;
  if (count && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    auto* records = static_cast<const cds::tSymbolLocation*>(data);
    for (std::uint32_t i = 0; i < count; ++i)
      std::cout << narrow(records[i].file) << "\t" << records[i].line << "\t" << narrow(records[i].description)
                << "\n";
    SafeArrayUnaccessData(array);
  }
  SafeArrayDestroy(array);
  return count > 0;
}

// The range event with an entry of a list of that caption (none: no
// entry); prints the range.
bool printEntryRange(editctl::EditorHost& editor, const std::vector<std::string>& caption) {
  ComRef<IEditorList> list;
  ComRef<IEditorListEntry> entry;
  if (!caption.empty()) {
    if (FAILED(CoCreateInstance(CLSID_EditorList, nullptr, CLSCTX_ALL, IEditorList::IID_, list.putVoid())) || !list)
      return false;
    list->SetCaption(Bstr(caption[0]).b);
    list->AddEntry(Bstr("entry").b, Bstr("").b, 0, entry.put());
  }
  editctl::EditorHost::Span s = editor.Fire29(entry.get());
  std::cout << "line " << s.start.line + 1 << " start " << s.start.column + 1 << " end " << s.end.column + 1 << "\n";
  return true;
}

// The buffer's lines.
std::vector<std::string> lines(const editctl::EditorHost& editor) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < editor.LineCount(); ++i) out.push_back(editor.Line(i));
  return out;
}

// Prints the lines of `after` from the first that differs from `before` to
// the last that does (counted from the end); false when none differs.
bool printChangedLines(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  if (head == after.size() - tail && head == before.size() - tail) return false;
  for (std::size_t i = head; i < after.size() - tail; ++i) std::cout << i + 1 << "\t" << after[i] << "\n";
  return true;
}

// Prints the list; false when there is none.
bool printList(IEditorList* list) {
  if (!list) return false;
  Bstr caption;
  list->GetCaption(&caption.b);
  std::cout << narrow(caption.b) << "\n";
  int32_t count = 0;
  list->GetEntryCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    ComRef<IEditorListEntry> entry;
    if (FAILED(list->GetEntry(i, entry.put()))) continue;
    Bstr text, description, insert;
    int16_t image = 0;
    int32_t chains = 0, plain = 1;
    entry->GetEntryText(&text.b);
    entry->GetDescription(&description.b);
    entry->GetImage(&image);
    entry->GetChainsList(&chains);
    entry->GetPlain(&plain);
    entry->GetInsertText(&insert.b);
    std::string flags;
    auto add = [&](const std::string& word) { flags += (flags.empty() ? "" : " ") + word; };
    if (chains) add("chains");
    if (!plain) add("notplain");
    if (!narrow(insert.b).empty()) add("insert=" + narrow(insert.b));
    std::cout << narrow(text.b) << "\t" << image << "\t" << narrow(description.b) << "\t"
              << (flags.empty() ? "-" : flags) << "\n";
  }
  return true;
}


// [list|auto] (choose N list|auto)...
bool parseRequests(const std::vector<std::string>& words, std::vector<Options::Request>& requests) {
  std::size_t i = 0;
  if (words[0] == "list" || words[0] == "auto") {
    requests.push_back({0, words[0] == "auto"});
    i = 1;
  } else {
    requests.push_back({0, false});
  }
  while (i < words.size()) {
    int n = 0;
    if (words[i] != "choose" || i + 2 >= words.size() || !number(words[i + 1], n) || n < 1) return false;
    if (words[i + 2] != "list" && words[i + 2] != "auto") return false;
    requests.push_back({n, words[i + 2] == "auto"});
    i += 3;
  }
  return requests.size() > 1 || words[0] != "choose";
}

bool parse(int argc, char** argv, Options& o) {
  bool haveDb = false, havePath = false;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
      o.db = argv[++i];
      haveDb = true;
    } else if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
      o.path = argv[++i];
      havePath = true;
    } else if (std::strcmp(argv[i], "--ext") == 0 && i + 1 < argc) {
      o.extensions = argv[++i];
    } else if (std::strcmp(argv[i], "--quickinfo") == 0 && i + 1 < argc) {
      const std::string answer = argv[++i];
      const std::size_t equals = answer.find('=');
      if (equals == std::string::npos || equals == 0) return false;
      o.quickInfo.emplace_back(answer.substr(0, equals), answer.substr(equals + 1));
    } else {
      words.push_back(argv[i]);
    }
  }
  if (!haveDb || !havePath || words.size() < 2) return false;
  // FILE:LINE:COL, the file name itself may hold colons (a drive letter).
  const std::string& place = words[0];
  std::size_t c2 = place.rfind(':');
  if (c2 == std::string::npos || c2 == 0) return false;
  std::size_t c1 = place.rfind(':', c2 - 1);
  if (c1 == std::string::npos || c1 == 0) return false;
  o.file = place.substr(0, c1);
  if (!number(place.substr(c1 + 1, c2 - c1 - 1), o.line) || !number(place.substr(c2 + 1), o.column)) return false;
  o.command = words[1];
  o.rest.assign(words.begin() + 2, words.end());
  int index = 0, count = 0;
  if (o.command == "arg") return o.rest.size() == 3 && number(o.rest[1], index) && number(o.rest[2], count);
  if (o.command == "type") return o.rest.size() == 1;
  if (o.command == "tip" || o.command == "info") return o.rest.empty();
  if (o.command == "define") return o.rest.size() == 1;
  if (o.command == "range") return o.rest.size() <= 1;
  if (o.command == "list" || o.command == "auto" || o.command == "choose") {
    std::vector<std::string> all{o.command};
    all.insert(all.end(), o.rest.begin(), o.rest.end());
    return parseRequests(all, o.requests);
  }
  return false;
}

int run(const Options& o) {
  editctl::EditorHost editor;
  char mapped[PLAT_PATH_MAX];
  std::string hostName = platMapName(o.file.c_str(), mapped, sizeof mapped) == 0 ? mapped : o.file;
  if (!editor.LoadFile(hostName)) return fail("cannot read " + o.file);
  if (o.line < 1 || o.line > editor.LineCount() || o.column < 1 ||
      o.column > int(editor.Line(o.line - 1).size()) + 1)
    return fail("no place " + std::to_string(o.line) + ":" + std::to_string(o.column) + " in " + o.file);
  if (!editor.SetCaret(o.line - 1, o.column - 1)) return fail("cannot place the caret");

  ComRef<ICodeMetadata> metadata;
  ComRef<ICodeDataStructure> cds;
  ComRef<ICodeComplete> service;
  if (FAILED(CreateCodeMetadata(nullptr, ICodeMetadata::IID_, metadata.putVoid())) ||
      FAILED(CreateCodeDataStructure(nullptr, ICodeDataStructure::IID_, cds.putVoid())) ||
      FAILED(CreateCodeComplete(nullptr, ICodeComplete::IID_, service.putVoid())))
    return fail("cannot create the component's objects");
  VARIANT_BOOL opened = VARIANT_FALSE;
  if (FAILED(metadata->OpenDatabase(Bstr(o.db).b, Bstr(o.path).b, &opened)) || !opened)
    return fail("cannot open the database " + o.db);
  ComRef<ICDSConnection> cdsLink, metadataLink, serviceLink;
  cds->QueryInterface(ICDSConnection::IID_, cdsLink.putVoid());
  metadata->QueryInterface(ICDSConnection::IID_, metadataLink.putVoid());
  service->QueryInterface(ICDSConnection::IID_, serviceLink.putVoid());
  cds->put_FileName(Bstr(o.file).b);
  cdsLink->Connect(editor.Control());
  metadataLink->Connect(cds.get());
  editor.SetCodeMetadata(metadata.get());
  serviceLink->Connect(cds.get());
  serviceLink->Connect(metadata.get());
  serviceLink->Connect(editor.Control());
  // The partners hold each other (the metadata object its code data
  // structure, that one the editor, the editor its metadata object): the
  // wiring is undone on every way out.
  struct Unwire {
    ICDSConnection *service, *metadata, *cds;
    editctl::EditorHost& editor;
    ~Unwire() {
      service->Disconnect();
      metadata->Disconnect();
      cds->Disconnect();
      editor.SetCodeMetadata(nullptr);
    }
  } unwire{serviceLink.get(), metadataLink.get(), cdsLink.get(), editor};
  VARIANT_BOOL parsed = VARIANT_FALSE;
  cds->ParseEditorBuffer(VARIANT_FALSE, 0, &parsed);
  // The host's answers, connected for the length of the request.
  ComRef<IConnectionPoint> events;
  std::uint32_t cookie = 0;
  {
    ComRef<IConnectionPointContainer> points;
    auto* host = new HostEvents(o);
    if (SUCCEEDED(service->QueryInterface(IConnectionPointContainer::IID_, points.putVoid())) && points &&
        SUCCEEDED(points->FindConnectionPoint(_ICodeCompleteEvents::IID_, events.put())) && events &&
        FAILED(events->Advise(static_cast<_ICodeCompleteEvents*>(host), &cookie)))
      events.reset();
    host->Release();
  }
  struct Unadvise {
    ComRef<IConnectionPoint>& events;
    std::uint32_t cookie;
    ~Unadvise() {
      if (events) events->Unadvise(cookie);
    }
  } unadvise{events, cookie};

  int status = 1;
  if (!o.requests.empty()) {
    ComRef<IEditorList> list;
    for (const Options::Request& request : o.requests) {
      ComRef<IEditorListEntry> entry;
      if (request.choose) {
        int32_t count = 0;
        if (!list || FAILED(list->GetEntryCount(&count)) || request.choose > count ||
            FAILED(list->GetEntry(request.choose - 1, entry.put())) || !entry)
          return fail("no entry " + std::to_string(request.choose) + " to choose");
      }
      list = editor.Fire26(EDITOR_CMD_LIST, request.automatic, entry.get());
    }
    status = printList(list.get()) ? 0 : 1;
  } else if (o.command == "tip") {
    editctl::EditorControl::ContextAnswer a = editor.Fire500();
    if (a.kind == EDITOR_ANSWER_GIVEN) {
      std::cout << "kind " << a.kind << " line " << a.line + 1 << " column " << a.column + 1 << " argument "
                << a.argumentIndex << " step " << a.argumentStep << "\n";
      status = 0;
    } else {
      std::cout << "kind " << a.kind << "\n";
    }
    ComRef<IEditorList> list = editor.Fire26(EDITOR_CMD_TIP, false, nullptr);
    if (printList(list.get())) status = 0;
  } else if (o.command == "define") {
    status = printDefinitions(service.get(), o.rest[0]) ? 0 : 1;
  } else if (o.command == "info") {
    std::optional<std::string> tip = editor.Fire28(o.line - 1, o.column - 1);
    if (tip) std::cout << *tip << "\n";
    status = tip && !tip->empty() ? 0 : 1;
  } else if (o.command == "range") {
    status = printEntryRange(editor, o.rest) ? 0 : 1;
  } else if (o.command == "type") {
    const std::vector<std::string> before = lines(editor);
    editor.Type(o.rest[0]);
    status = printChangedLines(before, lines(editor)) ? 0 : 1;
  } else {
    int index = 0, count = 0;
    number(o.rest[1], index);
    number(o.rest[2], count);
    editctl::EditorControl::ParameterAnswer a = editor.Fire501(o.rest[0], index, count);
    std::cout << "kind " << a.kind;
    if (a.kind == EDITOR_ANSWER_GIVEN) {
      std::cout << " start " << a.start << " end " << a.end;
      if (a.start >= 0 && a.end >= a.start && std::size_t(a.end) <= o.rest[0].size())
        std::cout << " \"" << o.rest[0].substr(a.start, a.end - a.start) << "\"";
      status = 0;
    }
    std::cout << "\n";
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--vocabulary") == 0) {
    if (argc != 3) return usage();
    if (!printVocabulary(argv[2])) return fail(std::string("no vocabulary ") + argv[2]);
    return 0;
  }
  Options options;
  if (!parse(argc, argv, options)) return usage();
  // The tool shows nothing: the image strip the service loads must not
  // open a window on the user's display.
  setenv("VX_DISPLAY", "none", 1);
  if (CoInitialize(nullptr) != S_OK) return fail("cannot start COM");
  registerEditorClasses(true);
  int status = 2;
  try {
    status = run(options);
  } catch (const std::exception& e) {
    status = fail(e.what());
  }
  registerEditorClasses(false);
  CoUninitialize();
  return status;
}
