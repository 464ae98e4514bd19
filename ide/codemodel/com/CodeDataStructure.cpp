/*
 * Implements a COM object that owns a code tree and lets callers walk, change, parse, merge and
 * swap it, either through its interface or by name through a dispatch table. Callers hold node
 * handles, which the document resolves; nodes hold line ids, which a line map turns into lines, on
 * the connected editor if there is one. Changes run inside a transaction and are announced to
 * sinks in pairs of events, the first of which finds the object read-only. Parses fill a scratch
 * document that replaces the tree on completion. Deleted nodes are kept aside until the document
 * is reset, so they can be inserted again.
 */
#include "com/CodeDataStructure.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/CParser.h"
#include "com/CEditorLineDataMap.h"
#include "com/CodeMetadata.h"
#include "com/ComError.h"
#include "com/DispatchArgs.h"
#include "com/DispatchTable.h"
#include "com/Module.h"
#include "com/NodeRecords.h"
#include "platform/com/classinfo.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "utils/bstrconv.h"

namespace codemere {

namespace {

// Answered by QueryInterface with the object itself: how the class knows
// its own objects behind an interface pointer.
constexpr IID IID_CodeDataStructureSelf = {0x5B1E0C3A, 0x7D42, 0x4F19, {0x9A, 0x61, 0x2E, 0x84, 0xC7, 0x0D, 0x13, 0xB5}};

// The first text is for a handle meant as a parent to insert below, the second for a node whose
// header or footer line is wanted.
constexpr char NON_LEAF_PARENT[] = "Invalid parent handle, must be a non-leaf CDS node";
constexpr char NON_LEAF_NODE[] = "Invalid node type, must be a non-leaf CDS node";

// Does not return: the throw is turned into an error result by method(). The compiler is not told
// so, which is why a function may still need a return behind the call.
HRESULT fail(const std::string& text) { throw std::runtime_error(text); }

// Id 0 means that no line is assigned. The walk covers the whole subtree, because a node moved by
// a merge brings its children along.
void clearLineIds(cds::Node* node) {
  node->startLineId = node->endLineId = 0;
  if (auto* list = dynamic_cast<cds::NonLeafNode*>(node)) {
    list->endHeaderLineId = list->startFooterLineId = 0;
    for (cds::Node* c = list->firstChild.get(); c; c = c->nextSibling.get()) clearLineIds(c);
  }
}

// The caller owns the array. Both failures are reported as lack of memory, the second after
// destroying the array that was already created.
SAFEARRAY* longVectorToSafeArray(const std::vector<std::int32_t>& values) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, std::uint32_t(values.size()));
  if (!array) throw utils::CComError(E_OUTOFMEMORY);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    throw utils::CComError(E_OUTOFMEMORY);
  }
  for (std::size_t i = 0; i < values.size(); ++i) static_cast<std::int32_t*>(data)[i] = values[i];
  SafeArrayUnaccessData(array);
  return array;
}

// Case-sensitive, with null equal to "".
bool sameText(BSTR a, BSTR b) {
  // Compares by stored length, so text behind an embedded null counts too.
  std::uint32_t n = a ? SysStringLen(a) : 0, m = b ? SysStringLen(b) : 0;
  if (n != m) return false;
  for (std::uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

BSTR copyText(BSTR text) {
  // Null stays null instead of becoming an empty string, so an unset name can be told from an
  // empty one. The copy belongs to the caller.
  if (!text) return nullptr;
  BSTR copy = SysAllocStringLen(text, SysStringLen(text));
  if (!copy) throw utils::CComError(E_OUTOFMEMORY);
  return copy;
}

VARIANT i4(std::int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

class CodeDataStructure;
using Self = CodeDataStructure;

// Can be part of another object. Reference counting and interface queries on its interfaces go to
// the controlling unknown, which is the outer object if there is one and inner_ otherwise; the
// count that decides over the object's life is kept in inner_.
class CodeDataStructure final : public DualInterface<CodeDataStructure, ICodeDataStructure>,
                                public ICDSConnection,
                                public IConnectionPointContainer,
                                public IProvideClassInfo2,
                                public ISupportErrorInfo {
 public:
  // There are 36 dispatch ids but 37 rows, because reading and writing FileName share id 1.
  static const DispMember<CodeDataStructure> DISPATCH[37];

  // The document is set up here because the other methods use doc_ and lineDataMap_ without
  // checking them.
  explicit CodeDataStructure(IUnknown* outer) : controlling_(outer ? outer : &inner_) {
    inner_.self = this;
    resetDocument();
  }

  // The unknown that answers for the object alone (the one an aggregating
  // object keeps).
  IUnknown* inner() { return &inner_; }
  // The document stays owned by this object. A reset keeps the same CDocument and only empties it,
  // but Swap exchanges it with the other object's.
  cds::CDocument* document() const { return doc_.get(); }

  // IUnknown: delegated to the controlling unknown.
  HRESULT QueryInterface(REFIID iid, void** out) override { return controlling_->QueryInterface(iid, out); }
  ULONG AddRef() override { return controlling_->AddRef(); }
  ULONG Release() override { return controlling_->Release(); }

  // FileName
  HRESULT get_FileName(BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return method([&]() -> HRESULT {
      *result = copyText(fileName_);
      return S_OK;
    });
  }
  HRESULT put_FileName(BSTR name) override {
    return method([&]() -> HRESULT {
      // Copied first, because the held name is freed below and the event still has to report it.
      BSTR old = copyText(fileName_);
      struct Free {
        BSTR b;
        ~Free() { SysFreeString(b); }
      } freeOld{old};
      // The new copy is made before the old name is freed, so a failed allocation leaves the name
      // as it was.
      if (name != fileName_) {
        BSTR fresh = copyText(name);
        SysFreeString(fileName_);
        fileName_ = fresh;
      }
      // Sinks hear of a change in the text only. Setting "" on an unset name replaces null by an
      // empty string but fires nothing, as the two count as equal.
      if (!sameText(old, fileName_)) {
        // A copy of the new name: a sink that renames again frees the held one.
        BSTR current = copyText(fileName_);
        Free freeCurrent{current};
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = args[1].vt = VT_BSTR;
        args[0].bstrVal = current;  // reversed: new, old
        args[1].bstrVal = old;
        fire(DISPID_OnFileNameChanged, args, 2);
      }
      return S_OK;
    });
  }

  // Navigation
  HRESULT GetParent(OLE_HANDLE h, OLE_HANDLE* result) override {
    return navigate(result, [&]() -> cds::Node* {
      cds::Node* parent = resolve(h)->parent;
      // The root is not shown to callers: a top-level node answers 0, which is also what the
      // insert methods take as the root.
      return parent == doc_->Root() ? nullptr : parent;
    });
  }
  HRESULT GetFirstChild(OLE_HANDLE h, OLE_HANDLE* result) override {
    return navigate(result, [&]() -> cds::Node* {
      // Handle 0 asks for the first top-level node. A leaf has no child list, and the answer is 0
      // and not an error.
      auto* list = h == 0 ? doc_->Root() : dynamic_cast<cds::NonLeafNode*>(resolve(h));
      return list ? list->firstChild.get() : nullptr;
    });
  }
  HRESULT GetLastChild(OLE_HANDLE h, OLE_HANDLE* result) override {
    return navigate(result, [&]() -> cds::Node* {
      auto* list = h == 0 ? doc_->Root() : dynamic_cast<cds::NonLeafNode*>(resolve(h));
      return list ? list->lastChild : nullptr;
    });
  }
  HRESULT GetNextSibling(OLE_HANDLE h, OLE_HANDLE* result) override {
    return navigate(result, [&] { return resolve(h)->nextSibling.get(); });
  }
  HRESULT GetPreviousSibling(OLE_HANDLE h, OLE_HANDLE* result) override {
    return navigate(result, [&] { return resolve(h)->previousSibling; });
  }
  HRESULT GetNodeFromLine(std::int32_t line, OLE_HANDLE* result) override {
    return navigate(result, [&]() -> cds::Node* {
      cds::Node* node = doc_->GetNodeFromLine(line);
      // A line that belongs to no node but the root is answered with 0.
      return node == doc_->Root() ? nullptr : node;
    });
  }
  HRESULT GetNode(OLE_HANDLE h, VARIANT* result) override {
    if (!result) return E_POINTER;
    return method([&]() -> HRESULT {
      cds::Node* node = resolve(h);
      // Built in a local variable, so a failure halfway clears the partial record and leaves the
      // caller's variant untouched.
      VARIANT record;
      VariantInit(&record);
      try {
        cds::NodeToVariant(&record, *node);
      } catch (...) {
        VariantClear(&record);
        throw;
      }
      *result = record;  // an out-parameter: what it held is not the object's
      return S_OK;
    });
  }
  HRESULT GetNodeType(OLE_HANDLE h, std::int32_t* result) override {
    if (!result) return E_POINTER;
    return method([&]() -> HRESULT {
      *result = resolve(h)->GetNodeType();
      return S_OK;
    });
  }
  HRESULT GetNodeName(OLE_HANDLE h, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return method([&]() -> HRESULT {
      *result = utils::ToBSTR(resolve(h)->name);
      return S_OK;
    });
  }
  HRESULT IsNonLeafNode(OLE_HANDLE h, VARIANT_BOOL* result) override {
    if (!result) return E_POINTER;
    return method([&]() -> HRESULT {
      *result = dynamic_cast<cds::NonLeafNode*>(resolve(h)) ? 1 : 0;
      return S_OK;
    });
  }

  // Lines
  HRESULT GetNodeStartLine(OLE_HANDLE h, std::int32_t* result) override {
    return getLine(h, result, false, [](cds::Node& n) { return n.startLineId; }, "start");
  }
  HRESULT GetNodeEndHeaderLine(OLE_HANDLE h, std::int32_t* result) override {
    // The cast needs no check of its own: the argument true makes getLine refuse a leaf before it
    // calls the lambda.
    return getLine(h, result, true, [](cds::Node& n) { return static_cast<cds::NonLeafNode&>(n).endHeaderLineId; },
                   "end header");
  }
  HRESULT GetNodeStartFooterLine(OLE_HANDLE h, std::int32_t* result) override {
    return getLine(h, result, true,
                   [](cds::Node& n) { return static_cast<cds::NonLeafNode&>(n).startFooterLineId; }, "start footer");
  }
  HRESULT GetNodeEndLine(OLE_HANDLE h, std::int32_t* result) override {
    return getLine(h, result, false, [](cds::Node& n) { return n.endLineId; }, "end");
  }
  HRESULT SetNodeStartLine(OLE_HANDLE h, std::int32_t line) override {
    return method([&]() -> HRESULT {
      doc_->SetNodeStartLine(resolve(h), line);
      return S_OK;
    });
  }
  HRESULT SetNodeEndHeaderLine(OLE_HANDLE h, std::int32_t line) override {
    return method([&]() -> HRESULT {
      // Leaves have no header or footer, so nonLeaf throws for them before a line is set.
      doc_->SetNodeEndHeaderLine(nonLeaf(h), line);
      return S_OK;
    });
  }
  HRESULT SetNodeStartFooterLine(OLE_HANDLE h, std::int32_t line) override {
    return method([&]() -> HRESULT {
      doc_->SetNodeStartFooterLine(nonLeaf(h), line);
      return S_OK;
    });
  }
  HRESULT SetNodeEndLine(OLE_HANDLE h, std::int32_t line) override {
    return method([&]() -> HRESULT {
      doc_->SetNodeEndLine(resolve(h), line);
      return S_OK;
    });
  }
  // The array holds line ids, not line numbers. Together with RestoreNodeLineData it lets a caller
  // save a node's ids and put them back.
  HRESULT GetNodeLineData(OLE_HANDLE h, SAFEARRAY** result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return method([&]() -> HRESULT {
      *result = longVectorToSafeArray(cds::GetNodeLineData(*resolve(h)));
      return S_OK;
    });
  }
  HRESULT RestoreNodeLineData(OLE_HANDLE h, SAFEARRAY* lineData) override {
    return method([&]() -> HRESULT {
      cds::Node* node = resolve(h);
      // The array is read and its size compared before the node is touched, so bad data changes
      // nothing. A node with children takes four ids in the order start, end of header, start of
      // footer, end; a leaf takes two, start and end.
      std::vector<std::int32_t> ids = utils::SafeArrayToLongVector(lineData);
      auto* list = dynamic_cast<cds::NonLeafNode*>(node);
      if (list && ids.size() == 4) {
        list->startLineId = ids[0];
        list->endHeaderLineId = ids[1];
        list->startFooterLineId = ids[2];
        list->endLineId = ids[3];
      } else if (!list && ids.size() == 2) {
        node->startLineId = ids[0];
        node->endLineId = ids[1];
      } else {
        fail("Invalid CDS node line data, unexpected line data array size");
      }
      return S_OK;
    });
  }

  // Transactions and state
  HRESULT BeginTransaction() override {
    return method([&]() -> HRESULT {
      checkState("BeginTransaction");
      // Counted before the event goes out, so a sink that opens a transaction itself reaches depth
      // 2 and fires no second event. Two nested pairs of calls thus give one begin and one end
      // event.
      if (++depth_ == 1) fire(DISPID_OnBeginTransaction, nullptr, 0);
      return S_OK;
    });
  }
  HRESULT EndTransaction() override {
    return method([&]() -> HRESULT {
      checkState("EndTransaction");
      // Keeps the depth from going below zero.
      if (depth_ == 0) fail("Invalid use of EndTransaction without corresponding BeginTransaction");
      if (--depth_ == 0) fire(DISPID_OnEndTransaction, nullptr, 0);
      return S_OK;
    });
  }
  // Has no state check, so it can be asked in any state, also by a sink while the object is
  // read-only.
  HRESULT GetCurrentState(std::int32_t* result) override {
    if (!result) return E_POINTER;
    *result = state_;
    return S_OK;
  }

  // Changes
  HRESULT InsertNodeBefore(OLE_HANDLE hBefore, VARIANT record, std::int32_t flags, OLE_HANDLE* result) override {
    if (!result) return E_POINTER;
    return change("InsertNodeBefore", [&] {
      // Until the tree takes the node over, the unique pointer owns it, so an invalid handle or
      // record leaves nothing behind.
      std::unique_ptr<cds::Node> fresh = cds::NodeFromVariant(record);
      cds::Node* node = nullptr;
      // Handle 0 means there is no node to insert before, and the new one goes to the end of the
      // top level.
      if (hBefore == 0) {
        node = doc_->Root()->InsertChild(nullptr, std::move(fresh));
      } else {
        cds::Node* before = resolve(hBefore);
        node = before->parent->InsertChild(before, std::move(fresh));
      }
      created(node, flags, result);
    });
  }
  HRESULT AppendChildNode(OLE_HANDLE hParent, VARIANT record, std::int32_t flags, OLE_HANDLE* result) override {
    if (!result) return E_POINTER;
    return change("AppendChildNode", [&] {
      std::unique_ptr<cds::Node> fresh = cds::NodeFromVariant(record);
      created(parentOf(hParent)->InsertChild(nullptr, std::move(fresh)), flags, result);
    });
  }
  HRESULT InsertDeletedNodeBefore(OLE_HANDLE hBefore, OLE_HANDLE hNode, std::int32_t flags,
                                  OLE_HANDLE* result) override {
    if (!result) return E_POINTER;
    return change("InsertDeletedNodeBefore", [&] {
      // Looks among the deleted nodes only, so a node that is still in the tree cannot be moved
      // this way.
      cds::Node* node = deletedNode(hNode);
      if (hBefore == 0) {
        node->Relocate(doc_->Root(), nullptr);
      } else {
        cds::Node* before = resolve(hBefore);
        node->Relocate(before->parent, before);
      }
      // Must happen before the events. DeleteNode takes a handle in this set as already deleted,
      // so a sink that deletes the node again would otherwise have no effect.
      deletedHandles_.erase(hNode);
      created(node, flags, result);
    });
  }
  HRESULT AppendDeletedChildNode(OLE_HANDLE hParent, OLE_HANDLE hNode, std::int32_t flags,
                                 OLE_HANDLE* result) override {
    if (!result) return E_POINTER;
    return change("AppendDeletedChildNode", [&] {
      cds::Node* node = deletedNode(hNode);
      node->Relocate(parentOf(hParent), nullptr);
      deletedHandles_.erase(hNode);
      created(node, flags, result);
    });
  }
  HRESULT DeleteNode(OLE_HANDLE h, std::int32_t flags) override {
    return change("DeleteNode", [&] {
      // Called for its check alone: an unknown handle fails before a sink hears of a deletion.
      resolve(h);
      VARIANT args[2] = {i4(flags), i4(std::int32_t(h))};
      // Both events go out while the node is still in the tree, so sinks can read it by its
      // handle. In the second one they may change the tree, which is why the state is looked at
      // again below.
      firePair(DISPID_OnDeleteNode, DISPID_OnAfterDeleteNode, args, 2);
      if (deletedHandles_.count(h)) return;  // a sink deleted it already
      // Resolved again: a sink may have replaced the tree meanwhile.
      cds::Node* node = resolve(h);
      // Handles of the whole subtree stop resolving before it leaves the document.
      doc_->UnregisterSubtree(node);
      node->Relocate(deletedNodes_.get(), nullptr);
      // Only the top of the subtree is entered. Its children stay attached to it and come back
      // with it, but cannot be brought back one by one.
      deletedHandles_.insert(h);
    });
  }
  HRESULT UpdateNode(OLE_HANDLE h, VARIANT record, std::int32_t flags) override {
    return change("UpdateNode", [&] { updated(h, flags, [&](cds::Node& n) { cds::UpdateNodeFromVariant(n, record); }); });
  }
  HRESULT UpdateNodeName(OLE_HANDLE h, BSTR name, std::int32_t flags) override {
    return change("UpdateNodeName", [&] {
      // Converted ahead of the update, so a failing conversion leaves the node unchanged and fires
      // no update event.
      std::string text = utils::ToString(name);
      updated(h, flags, [&](cds::Node& n) { n.name = text; });
    });
  }
  HRESULT MergeDocument(OLE_HANDLE hParent, ICodeDataStructure* other, std::int32_t lineOffset, std::int32_t flags,
                        SAFEARRAY** result) override {
    // The first argument tells how to read the handle: false for a parent to append to, true for a
    // sibling to insert before.
    return merge(false, hParent, other, lineOffset, flags, result);
  }
  HRESULT MergeDocumentBeforeNode(OLE_HANDLE hBefore, ICodeDataStructure* other, std::int32_t lineOffset,
                                  std::int32_t flags, SAFEARRAY** result) override {
    return merge(true, hBefore, other, lineOffset, flags, result);
  }

  // Parses
  HRESULT ParseFile(BSTR file, VARIANT_BOOL abortOnError, std::int32_t flags, VARIANT_BOOL* result) override {
    return parse("ParseFile", abortOnError, flags, result, [&](cds::parser::CParser& parser, cds::NonLeafNode* root) {
      return parser.ParseFile(root, utils::ToString(file));
    });
  }
  HRESULT ParseString(BSTR buffer, VARIANT_BOOL abortOnError, std::int32_t flags, VARIANT_BOOL* result) override {
    return parse("ParseString", abortOnError, flags, result,
                 [&](cds::parser::CParser& parser, cds::NonLeafNode* root) {
                   if (!buffer) return true;  // nothing to parse: an empty tree
                   std::string text = utils::ToString(buffer);
                   return parser.ParseBuffer(root, text.c_str(), text.size());
                 });
  }
  // The connected editor's text, with the open database of the editor's
  // metadata object answering the parser's type-name and conditional-symbol
  // questions (none: parsed without them).
  HRESULT ParseEditorBuffer(VARIANT_BOOL abortOnError, std::int32_t flags, VARIANT_BOOL* result) override {
    // Declared outside both lambdas because the parser gets a bare pointer to the database. This
    // reference keeps it alive until the parse is over.
    std::shared_ptr<cmd::CVMXCodeMetadataDatabase> database;
    // Filled by the preparing step and read by the parsing step. The destructor frees the text on
    // success and failure alike.
    struct Text {
      BSTR b = nullptr;
      ~Text() { SysFreeString(b); }
    } text;
    return parse(
        "ParseEditorBuffer", abortOnError, flags, result,
        [&](cds::parser::CParser& parser, cds::NonLeafNode* root) {
          if (!text.b) return true;  // nothing to parse: an empty tree
          std::string bytes = utils::ToString(text.b);
          return parser.ParseBuffer(root, bytes.c_str(), bytes.size());
        },
        [&]() -> cds::parser::CParserAssist* {
          // Runs after parse() has checked the state and before it makes the scratch document, so
          // a missing editor or unreadable buffer leaves tree and state as they were.
          if (!editor_) fail("Code Data Structure is not connected to editor buffer");
          if (FAILED(editor_->GetText(nullptr, &text.b))) fail("Unable to read the editor buffer");
          IUnknown* metadata = nullptr;
          if (SUCCEEDED(editor_->GetCodeMetadata(&metadata)) && metadata) {
            // Gives the metadata object back even if the lookup throws; the database outlives it
            // through the shared pointer.
            struct Release {
              IUnknown* p;
              ~Release() { p->Release(); }
            } release{metadata};
            database = CodeMetadataDatabaseOf(metadata);
          }
          return database.get();
        });
  }

  // ICDSConnection
  HRESULT Connect(IUnknown* unknown) override {
    if (!unknown) return E_INVALIDARG;
    void* found = nullptr;
    // The query yields a counted reference, which editor_ takes over on success.
    if (FAILED(unknown->QueryInterface(IEditorControl::IID_, &found)) || !found) return E_INVALIDARG;
    auto* editor = static_cast<IEditorControl*>(found);
    return method([&]() -> HRESULT {
      // The new editor has to be in place before the reset, since resetDocument chooses the line
      // map by it. If the reset throws, the previous editor is put back and the new reference
      // released. Connecting empties the tree.
      IEditorControl* previous = editor_;
      editor_ = editor;
      try {
        resetDocument();
      } catch (...) {
        editor_ = previous;
        editor->Release();
        throw;
      }
      // Released last. Connecting the same editor again is fine, because the new reference was
      // taken before the old one goes.
      if (previous) previous->Release();
      return S_OK;
    });
  }
  HRESULT Disconnect() override {
    // Without an editor nothing happens and the tree is kept; otherwise it is emptied, like in
    // Connect.
    if (!editor_) return S_OK;
    return method([&]() -> HRESULT {
      IEditorControl* previous = editor_;
      editor_ = nullptr;
      try {
        resetDocument();
      } catch (...) {
        editor_ = previous;
        throw;
      }
      previous->Release();
      return S_OK;
    });
  }
  HRESULT Swap(ICDSConnection* other) override {
    // Brings a reference of its own, which is released below also when an object is swapped with
    // itself.
    CodeDataStructure* peer = FromInterface(other);
    if (!peer) return E_INVALIDARG;
    if (peer != this) {
      std::swap(doc_, peer->doc_);
      std::swap(deletedNodes_, peer->deletedNodes_);
      std::swap(deletedHandles_, peer->deletedHandles_);
      std::swap(depth_, peer->depth_);
      std::swap(state_, peer->state_);
      std::swap(fileName_, peer->fileName_);
      // Editors and line maps are not exchanged, since a map belongs to the editor its object is
      // connected to. The documents have just changed places, so each must be pointed at the map
      // of its new owner; otherwise it would go on using the other object's.
      doc_->SetLineMap(lineDataMap_.get());
      peer->doc_->SetLineMap(peer->lineDataMap_.get());
    }
    peer->Release();
    return S_OK;
  }

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points_.find(iid, out); }

  // IProvideClassInfo2: there is no type information in this COM layer.
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetGUID(uint32_t kind, GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = GUID{};
    // Only the default event interface can be asked for; for another kind the caller gets a zeroed
    // id along with the error.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = _ICodeDataStructureEvents::IID_;
    return S_OK;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    // S_FALSE is a success code that means no here, so callers have to compare with S_OK.
    return iid == ICodeDataStructure::IID_ ? S_OK : S_FALSE;
  }

  // The object behind an interface of this class (one reference the caller
  // releases), or null.
  static CodeDataStructure* FromInterface(IUnknown* object) {
    void* self = nullptr;
    // The private id is answered with the address of the class itself. An object of another class
    // does not know it and gives null, so no unchecked cast of a foreign pointer takes place.
    if (!object || FAILED(object->QueryInterface(IID_CodeDataStructureSelf, &self))) return nullptr;
    return static_cast<CodeDataStructure*>(self);
  }

 private:
  // The unknown that does not delegate. Its count starts at 1 for the creator, and when it reaches
  // 0 the whole object goes, this part included.
  struct Inner final : IUnknown {
    CodeDataStructure* self = nullptr;
    std::atomic<ULONG> count{1};
    HRESULT QueryInterface(REFIID iid, void** out) override { return self->innerQuery(iid, out); }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override {
      // Kept in a local variable, because the count no longer exists after the delete.
      ULONG left = --count;
      if (left == 0) delete self;
      return left;
    }
  };

  ~CodeDataStructure() {
    SysFreeString(fileName_);
    // Gives back this object's own reference. A line map on the editor holds another one, so it
    // can still be destroyed afterwards.
    if (editor_) editor_->Release();
    deletedHandles_.clear();
    deletedNodes_.reset();
    lineDataMap_.reset();
    doc_.reset();
  }

  HRESULT innerQuery(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with inner_ and counted there, while the interfaces below count on the
    // controlling unknown. An outer object can thus hold this one without holding itself.
    if (iid == IUnknown::IID_) {
      inner_.AddRef();
      *out = &inner_;
      return S_OK;
    }
    if (iid == IID_CodeDataStructureSelf) {
      AddRef();
      *out = this;
      return S_OK;
    }
    // The casts matter: with several base interfaces each has its own address within the object,
    // and the caller must get the one that fits the id.
    if (comIidMatches<IProvideClassInfo2>(iid)) *out = static_cast<IProvideClassInfo2*>(this);
    else if (comIidMatches<ICodeDataStructure>(iid)) *out = static_cast<ICodeDataStructure*>(this);
    else if (iid == ICDSConnection::IID_) *out = static_cast<ICDSConnection*>(this);
    else if (iid == IConnectionPointContainer::IID_) *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == ISupportErrorInfo::IID_) *out = static_cast<ISupportErrorInfo*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  // The frame around the bodies that may throw: ComMethod runs the body and answers the HRESULT,
  // with this class's id as the source.
  template <class Body>
  HRESULT method(Body&& body) {
    return ComMethod(CLSID_CodeDataStructure, body);
  }

  // Callers use the result without checking for null, so they rely on an exception for an unknown
  // handle.
  cds::Node* resolve(OLE_HANDLE h) const { return doc_->GetNodeFromHandle(h); }
  // Unlike parentOf, gives handle 0 no meaning of its own.
  cds::NonLeafNode* nonLeaf(OLE_HANDLE h) const {
    auto* list = dynamic_cast<cds::NonLeafNode*>(resolve(h));
    if (!list) fail(NON_LEAF_NODE);
    return list;
  }
  cds::NonLeafNode* parentOf(OLE_HANDLE h) const {
    // Here 0 stands for the root, which has no handle that callers see.
    if (h == 0) return doc_->Root();
    auto* list = dynamic_cast<cds::NonLeafNode*>(resolve(h));
    if (!list) fail(NON_LEAF_PARENT);
    return list;
  }
  cds::Node* deletedNode(OLE_HANDLE h) const {
    // The set decides first, then the direct children of the holding root are searched. A handle
    // that fails either test gives the same error.
    if (deletedHandles_.count(h))
      for (cds::Node* n = deletedNodes_->firstChild.get(); n; n = n->nextSibling.get())
        if (n->handle() == h) return n;
    fail("Invalid CDS node handle");
    return nullptr;
  }

  void checkState(const char* name) const {
    // Refuses both the read-only and the limited state. A parse checks for read-only alone, so
    // parsing is the way out of the limited state.
    if (state_ != CDS_STATE_NORMAL) fail(std::string("Invalid use of ") + name + " in current state");
  }

  template <class Find>
  HRESULT navigate(OLE_HANDLE* result, Find&& find) {
    if (!result) return E_POINTER;
    return method([&]() -> HRESULT {
      // Registering makes sure that the handle given out can be resolved by a later call. Finding
      // no node is no error and gives handle 0.
      cds::Node* node = doc_->RegisterNode(find());
      *result = node ? node->handle() : 0;
      return S_OK;
    });
  }

  template <class Id>
  HRESULT getLine(OLE_HANDLE h, std::int32_t* result, bool nonLeafOnly, Id&& idOf, const char* what) {
    if (!result) return E_POINTER;
    return method([&]() -> HRESULT {
      cds::Node* node = nonLeafOnly ? nonLeaf(h) : resolve(h);
      std::int32_t id = idOf(*node);
      // Two different failures: id 0 means that no line was set for the node, whereas -1 from the
      // map means that the id exists but no line carries it now, for instance because the editor's
      // marker is gone.
      if (id == 0) fail(std::string("Node has no ") + what + " line assigned");
      *result = lineDataMap_->FindLine(id);
      if (*result == -1) fail(std::string("Unable to find node ") + what + " line");
      return S_OK;
    });
  }

  // Invoke on every sink, ending at one that fails. `args` are in reverse order.
  void fire(DISPID id, VARIANT* args, std::uint32_t count) {
    DISPPARAMS params{args, nullptr, count, 0};
    points_.point(_ICodeDataStructureEvents::IID_)->fireUntilFailure(id, &params);
  }
  // During the first event sinks may read, but changing methods fail in checkState; during the
  // second they may change the tree. Setting the state back to normal is right because callers
  // come here from that state only. After the call, node pointers may be out of date.
  void firePair(DISPID before, DISPID after, VARIANT* args, std::uint32_t count) {
    state_ = CDS_STATE_READ_ONLY;
    fire(before, args, count);
    state_ = CDS_STATE_NORMAL;
    fire(after, args, count);
  }

  void created(cds::Node* node, std::int32_t flags, OLE_HANDLE* result) {
    // Registered before the events, so sinks can use the handle at once. The caller's result is
    // set before them as well.
    doc_->RegisterNode(node);
    *result = node->handle();
    // In reverse order, as dispatch arguments are: sinks see the handle first, then the flags.
    VARIANT args[2] = {i4(flags), i4(std::int32_t(node->handle()))};
    firePair(DISPID_OnCreateNode, DISPID_OnAfterCreateNode, args, 2);
  }

  template <class Apply>
  void updated(OLE_HANDLE h, std::int32_t flags, Apply&& apply) {
    cds::Node* node = resolve(h);
    // Owns the record and the array for the time of the events. The argument list below has plain
    // copies of them, which must not be cleared as well.
    struct Held {
      VARIANT record;
      SAFEARRAY* snapshot = nullptr;
      Held() { VariantInit(&record); }
      ~Held() {
        if (snapshot) SafeArrayDestroy(snapshot);
        VariantClear(&record);
      }
    } held;
    // Taken before the change, so sinks receive the former content while the node itself already
    // shows the new one.
    cds::NodeToVariant(&held.record, *node);
    apply(*node);
    held.snapshot = longVectorToSafeArray(cds::GetNodeLineData(*node));
    // Reversed: sinks see the handle, the old record, the line ids and the flags.
    VARIANT args[4] = {i4(flags), VARIANT{}, held.record, i4(std::int32_t(h))};
    VariantInit(&args[1]);
    args[1].vt = VT_ARRAY | VT_I4;
    args[1].parray = held.snapshot;
    firePair(DISPID_OnUpdateNode, DISPID_OnAfterUpdateNode, args, 4);
  }

  // The common frame of the changing methods: the state check, then the
  // work inside a transaction of its own, closed also when the work fails.
  template <class Work>
  HRESULT change(const char* name, Work&& work) {
    return method([&]() -> HRESULT {
      // Done before the transaction opens, so a refused call fires no event.
      checkState(name);
      HRESULT hr = static_cast<ICodeDataStructure*>(this)->BeginTransaction();
      if (FAILED(hr)) return hr;
      try {
        work();
      } catch (...) {
        // Closed before the exception goes on, so that a failed change does not leave the depth
        // raised for later calls.
        closeTransaction();
        throw;
      }
      closeTransaction();
      return S_OK;
    });
  }
  // EndTransaction through the interface; should a sink have left the
  // object in another state (a parse with errors), the transaction is
  // still closed, so that the depth stays balanced.
  void closeTransaction() {
    if (SUCCEEDED(static_cast<ICodeDataStructure*>(this)->EndTransaction())) return;
    // The failed EndTransaction has left error information, which would not fit a call that may
    // yet succeed.
    SetErrorInfo(0, nullptr);
    // EndTransaction refuses by state before it counts down, so the count is made up for here.
    if (depth_ > 0 && --depth_ == 0) fire(DISPID_OnEndTransaction, nullptr, 0);
  }

  HRESULT merge(bool before, OLE_HANDLE h, ICodeDataStructure* other, std::int32_t lineOffset, std::int32_t flags,
                SAFEARRAY** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    // Kept apart from change(), so a bad state or a missing source is answered without opening a
    // transaction.
    HRESULT early = method([&]() -> HRESULT {
      checkState("MergeDocument");
      return other ? S_OK : E_INVALIDARG;
    });
    if (early != S_OK) return early;
    return change("MergeDocument", [&] {
      // Checks the target once up front, so a wrong handle fails even if the source has no nodes
      // to move.
      if (before) resolve(h);
      else parentOf(h);
      CodeDataStructure* source = FromInterface(other);
      // Another implementation of the interface is refused, because the merge moves nodes directly
      // out of the source's document.
      if (!source) fail(NON_LEAF_PARENT);
      struct Release {
        CodeDataStructure* p;
        ~Release() { p->Release(); }
      } release{source};
      // The loop below ends when the source's root is empty, which need not happen if nodes are
      // put back into the same tree.
      if (source == this) fail("Unable to merge a code data structure into itself");
      // Collects the moved nodes for the caller. If the merge fails on the way, nodes moved so far
      // stay in the target and no array is returned.
      std::vector<std::uint32_t> handles;
      // Target and source are looked up again for each node: the sinks may
      // have changed either tree meanwhile.
      while (cds::Node* node = source->doc_->Root()->firstChild.get()) {
        // A sink that parsed text with errors (or swapped) has left the
        // object limited: the rest of the source stays where it is.
        checkState("MergeDocument");
        cds::CDocument& from = *source->doc_;
        if (before) {
          // The reference node stays the same for all rounds, so the order of the source is kept:
          // a and b before x give a, b, x.
          cds::Node* reference = resolve(h);
          from.UnregisterSubtree(node);
          from.MoveNodeBefore(node, *doc_, reference, lineOffset);
        } else {
          cds::NonLeafNode* parent = parentOf(h);
          // The handles belong to the source's table and have to leave it before the node changes
          // documents.
          from.UnregisterSubtree(node);
          from.MoveNode(node, *doc_, parent, lineOffset);
        }
        // Ids moved as they are would index the source's line-id table.
        if (lineOffset < 0) clearLineIds(node);
        doc_->RegisterNode(node);
        handles.push_back(node->handle());
        // The added flag lets sinks tell merged nodes from nodes created one by one.
        VARIANT args[2] = {i4(flags | CDSUPDATE_FROM_MERGE), i4(std::int32_t(node->handle()))};
        firePair(DISPID_OnCreateNode, DISPID_OnAfterCreateNode, args, 2);
      }
      *result = utils::HandleVectorToSafeArray(handles);
    });
  }

  // `prepare`, when given, runs after the state check and answers the
  // parser assist (or none).
  template <class Run>
  HRESULT parse(const char* name, VARIANT_BOOL abortOnError, std::int32_t flags, VARIANT_BOOL* result, Run&& run,
                std::function<cds::parser::CParserAssist*()> prepare = nullptr) {
    if (!result) return E_POINTER;
    *result = 0;
    return method([&]() -> HRESULT {
      // A limited object may parse, but not a read-only one: a sink in the first event of a pair
      // must not replace the tree.
      if (state_ == CDS_STATE_READ_ONLY) fail(std::string("Invalid use of ") + name + " in current state");
      cds::parser::CParserAssist* assist = prepare ? prepare() : nullptr;
      // Parsing into a document of its own leaves the present tree untouched until the outcome is
      // known.
      cds::CStaticLineDataMap scratchMap;
      cds::CDocument scratch(&scratchMap);
      bool complete = false;
      std::int32_t errors = 0;
      {
        // The inner block ends the parser before its document is handed over; completion and error
        // count are copied out for use below.
        cds::parser::CParser parser(&scratch, assist);
        parser.abortOnError = abortOnError != 0;
        complete = run(parser, scratch.Root());
        errors = parser.errorCount;
      }
      // An incomplete parse still answers S_OK, with the result 0. The old tree stays, but the
      // object becomes limited, and no event is fired.
      if (!complete) {
        state_ = CDS_STATE_LIMITED;
        return S_OK;
      }
      // From here on the old tree, its handles and the deleted nodes are given up, and the scratch
      // tree takes their place.
      resetDocument();
      scratch.TakeOver(*doc_);
      // Errors in a complete parse give a tree that can be read but not changed. The state is set
      // before the event, so after a clean parse a sink may already edit.
      state_ = errors ? CDS_STATE_LIMITED : CDS_STATE_NORMAL;
      *result = 1;
      // Reversed: sinks see the error flag first, then the flags.
      VARIANT args[2] = {i4(flags), VARIANT{}};
      VariantInit(&args[1]);
      args[1].vt = VT_BOOL;
      args[1].boolVal = errors ? 1 : 0;
      fire(DISPID_OnEndParse, args, 2);
      return S_OK;
    });
  }

  // A new line-data map (on the editor when connected, whose markers are
  // cleared), the tree emptied onto it and the deleted nodes dropped.
  void resetDocument() {
    // The new map and the new root for deleted nodes are created first, so a failed allocation
    // leaves the old ones in use.
    std::unique_ptr<cds::CLineDataMap> fresh;
    if (editor_) fresh = std::make_unique<impl::CEditorLineDataMap>(editor_);
    else fresh = std::make_unique<cds::CStaticLineDataMap>();
    auto freshDeleted = std::make_unique<cds::DocumentNode>();
    // The markers still in the editor belong to the tree that is being dropped.
    if (editor_) editor_->ClearLineMarkers();
    // The first call, from the constructor, creates the document. Later calls reuse it, so
    // pointers handed out by document() stay valid.
    if (!doc_) doc_ = std::make_unique<cds::CDocument>(fresh.get());
    else doc_->Reset(fresh.get());
    // Comes after the document has switched to the new map, since this assignment destroys the old
    // one.
    lineDataMap_ = std::move(fresh);
    deletedNodes_ = std::move(freshDeleted);
    deletedHandles_.clear();
  }

  Inner inner_;
  IUnknown* controlling_;
  ModuleLockHolder lock_;
  ConnectionPoints points_{this, {_ICodeDataStructureEvents::IID_, IPropertyNotifySink::IID_}};

  // Uses the line map without owning it, so the two must be exchanged in the order resetDocument
  // follows.
  std::unique_ptr<cds::CDocument> doc_;
  std::unique_ptr<cds::CLineDataMap> lineDataMap_;
  // Holds deleted subtrees as direct children; the set below names their top nodes and is kept in
  // step with it.
  std::unique_ptr<cds::DocumentNode> deletedNodes_;
  std::set<OLE_HANDLE> deletedHandles_;
  // Number of open transactions, including the ones the changing methods open for themselves.
  std::int32_t depth_ = 0;
  cdsOperativeState state_ = CDS_STATE_NORMAL;
  // One counted reference while connected, null otherwise.
  IEditorControl* editor_ = nullptr;
  // Owned; null until a name is set.
  BSTR fileName_ = nullptr;
};

using Nav = HRESULT (ICodeDataStructure::*)(OLE_HANDLE, OLE_HANDLE*);
// One adapter serves all methods of this signature, with the method fixed at compile time.
// Arguments are read first and their errors looked at together in a.hr(), so the method is not
// called with arguments that failed to convert. The index is the position in the method's own
// parameter list.
template <Nav nav>
HRESULT callNav(Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
  Args a(p, e, 1);
  OLE_HANDLE h = a.Handle(0), out = 0;
  if (FAILED(a.hr())) return a.hr();
  HRESULT hr = (self.*nav)(h, &out);
  return answerHandle(hr, result, out);
}
using LineGet = HRESULT (ICodeDataStructure::*)(OLE_HANDLE, std::int32_t*);
// Used for GetNodeType too, which has the same signature although it gives no line.
template <LineGet get>
HRESULT callLineGet(Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
  Args a(p, e, 1);
  OLE_HANDLE h = a.Handle(0);
  std::int32_t out = 0;
  if (FAILED(a.hr())) return a.hr();
  HRESULT hr = (self.*get)(h, &out);
  return answerI4(hr, result, out);
}
using LineSet = HRESULT (ICodeDataStructure::*)(OLE_HANDLE, std::int32_t);
template <LineSet set>
HRESULT callLineSet(Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
  Args a(p, e, 2);
  OLE_HANDLE h = a.Handle(0);
  std::int32_t line = a.I4(1);
  return FAILED(a.hr()) ? a.hr() : (self.*set)(h, line);
}
using Create = HRESULT (ICodeDataStructure::*)(OLE_HANDLE, VARIANT, std::int32_t, OLE_HANDLE*);
// Serves the two methods that build a node from a record; the reinserting pair takes a second
// handle in place of the record and has its own adapter.
template <Create create>
HRESULT callCreate(Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
  Args a(p, e, 3);
  OLE_HANDLE h = a.Handle(0), out = 0;
  VARIANT node = a.Variant(1);
  std::int32_t flags = a.I4(2);
  if (FAILED(a.hr())) return a.hr();
  HRESULT hr = (self.*create)(h, node, flags, &out);
  return answerHandle(hr, result, out);
}
using Reinsert = HRESULT (ICodeDataStructure::*)(OLE_HANDLE, OLE_HANDLE, std::int32_t, OLE_HANDLE*);
template <Reinsert reinsert>
HRESULT callReinsert(Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
  Args a(p, e, 3);
  OLE_HANDLE where = a.Handle(0), h = a.Handle(1), out = 0;
  std::int32_t flags = a.I4(2);
  if (FAILED(a.hr())) return a.hr();
  HRESULT hr = (self.*reinsert)(where, h, flags, &out);
  return answerHandle(hr, result, out);
}
using Merge = HRESULT (ICodeDataStructure::*)(OLE_HANDLE, ICodeDataStructure*, std::int32_t, std::int32_t,
                                              SAFEARRAY**);
// Both merges share the signature; only the meaning of the first handle differs.
template <Merge merge>
HRESULT callMerge(Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
  Args a(p, e, 4);
  OLE_HANDLE h = a.Handle(0);
  ICodeDataStructure* other = a.Object<ICodeDataStructure>(1);
  std::int32_t offset = a.I4(2), flags = a.I4(3);
  SAFEARRAY* out = nullptr;
  if (FAILED(a.hr())) return a.hr();
  HRESULT hr = (self.*merge)(h, other, offset, flags, &out);
  // Handles are unsigned, hence the element type VT_UINT, where line ids use VT_I4.
  return answerArray(hr, result, VT_UINT, out);
}
using Parse = HRESULT (ICodeDataStructure::*)(BSTR, VARIANT_BOOL, std::int32_t, VARIANT_BOOL*);
// Covers file and string, where the text is a name or the source itself. The editor parse has no
// text argument and therefore its own row code.
template <Parse parse>
HRESULT callParse(Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
  Args a(p, e, 3);
  BSTR text = a.Text(0);
  VARIANT_BOOL abortOnError = a.Bool(1);
  std::int32_t flags = a.I4(2);
  VARIANT_BOOL out = 0;
  if (FAILED(a.hr())) return a.hr();
  HRESULT hr = (self.*parse)(text, abortOnError, flags, &out);
  return answerBool(hr, result, out);
}
template <HRESULT (ICodeDataStructure::*plain)()>
HRESULT callPlain(Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
  Args a(p, e, 0);
  return FAILED(a.hr()) ? a.hr() : (self.*plain)();
}

}  // namespace

// A row links a name and id with the kind of call and its code. Where several methods share a
// signature the templates above are used; the rest have a lambda. The number of rows is repeated
// in the class declaration and has to change with it.
const DispMember<CodeDataStructure> CodeDataStructure::DISPATCH[37] = {
    {"FileName", 1, DISPATCH_PROPERTYGET,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 0);
       if (FAILED(a.hr())) return a.hr();
       BSTR out = nullptr;
       HRESULT hr = self.get_FileName(&out);
       if (SUCCEEDED(hr) && result && !out) {  // unset: an empty variant
         VariantClear(result);
         return hr;
       }
       return answerText(hr, result, out);
     }},
    {"FileName", 1, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
     [](Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
       // The value is the one argument, named DISPID_PROPERTYPUT.
       if (p->cArgs != 1) return HRESULT(DISP_E_BADPARAMCOUNT);
       const VARIANT& value = p->rgvarg[0];
       // Assigning an empty or null variant takes the name away, the counterpart of reading an
       // unset name as an empty variant.
       if (value.vt == VT_EMPTY || value.vt == VT_NULL) return self.put_FileName(nullptr);
       VARIANT text;
       VariantInit(&text);
       // Other types are converted to text where possible, for instance a number to its digits. On
       // failure the argument position 0 is reported.
       HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
       if (FAILED(hr)) {
         if (e) *e = 0;
         return hr;
       }
       // put_FileName makes its own copy, so the converted text can be cleared afterwards.
       hr = self.put_FileName(text.bstrVal);
       VariantClear(&text);
       return hr;
     }},
    {"InsertNodeBefore", 2, DISPATCH_METHOD, callCreate<&ICodeDataStructure::InsertNodeBefore>},
    {"AppendChildNode", 3, DISPATCH_METHOD, callCreate<&ICodeDataStructure::AppendChildNode>},
    {"DeleteNode", 4, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
       Args a(p, e, 2);
       OLE_HANDLE h = a.Handle(0);
       std::int32_t flags = a.I4(1);
       return FAILED(a.hr()) ? a.hr() : self.DeleteNode(h, flags);
     }},
    {"UpdateNode", 5, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
       Args a(p, e, 3);
       OLE_HANDLE h = a.Handle(0);
       VARIANT node = a.Variant(1);
       std::int32_t flags = a.I4(2);
       return FAILED(a.hr()) ? a.hr() : self.UpdateNode(h, node, flags);
     }},
    {"GetNode", 6, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 1);
       OLE_HANDLE h = a.Handle(0);
       if (FAILED(a.hr())) return a.hr();
       VARIANT out;
       VariantInit(&out);
       HRESULT hr = self.GetNode(h, &out);
       if (SUCCEEDED(hr) && result) {
         // The caller's old value is released, then the record is handed over by plain assignment.
         // It must not be cleared here as well, since the caller owns it now.
         VariantClear(result);
         *result = out;
       } else {
         // Reached when the call failed or the caller wants no result, where the record would
         // otherwise have no owner.
         VariantClear(&out);
       }
       return hr;
     }},
    {"GetNodeType", 7, DISPATCH_METHOD, callLineGet<&ICodeDataStructure::GetNodeType>},
    {"GetParent", 8, DISPATCH_METHOD, callNav<&ICodeDataStructure::GetParent>},
    {"GetFirstChild", 9, DISPATCH_METHOD, callNav<&ICodeDataStructure::GetFirstChild>},
    {"GetLastChild", 10, DISPATCH_METHOD, callNav<&ICodeDataStructure::GetLastChild>},
    {"GetNextSibling", 11, DISPATCH_METHOD, callNav<&ICodeDataStructure::GetNextSibling>},
    {"GetPreviousSibling", 12, DISPATCH_METHOD, callNav<&ICodeDataStructure::GetPreviousSibling>},
    {"GetNodeFromLine", 13, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 1);
       // The argument is a line and not a handle, so the shared navigation adapter does not fit.
       std::int32_t line = a.I4(0);
       OLE_HANDLE out = 0;
       if (FAILED(a.hr())) return a.hr();
       HRESULT hr = self.GetNodeFromLine(line, &out);
       return answerHandle(hr, result, out);
     }},
    {"GetNodeName", 14, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 1);
       OLE_HANDLE h = a.Handle(0);
       if (FAILED(a.hr())) return a.hr();
       BSTR out = nullptr;
       HRESULT hr = self.GetNodeName(h, &out);
       return answerText(hr, result, out);
     }},
    {"UpdateNodeName", 15, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
       Args a(p, e, 3);
       OLE_HANDLE h = a.Handle(0);
       BSTR name = a.Text(1);
       std::int32_t flags = a.I4(2);
       return FAILED(a.hr()) ? a.hr() : self.UpdateNodeName(h, name, flags);
     }},
    {"BeginTransaction", 16, DISPATCH_METHOD, callPlain<&ICodeDataStructure::BeginTransaction>},
    {"EndTransaction", 17, DISPATCH_METHOD, callPlain<&ICodeDataStructure::EndTransaction>},
    {"ParseFile", 18, DISPATCH_METHOD, callParse<&ICodeDataStructure::ParseFile>},
    {"ParseEditorBuffer", 19, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 2);
       VARIANT_BOOL abortOnError = a.Bool(0);
       std::int32_t flags = a.I4(1);
       VARIANT_BOOL out = 0;
       if (FAILED(a.hr())) return a.hr();
       HRESULT hr = self.ParseEditorBuffer(abortOnError, flags, &out);
       return answerBool(hr, result, out);
     }},
    {"ParseString", 20, DISPATCH_METHOD, callParse<&ICodeDataStructure::ParseString>},
    {"GetNodeStartLine", 21, DISPATCH_METHOD, callLineGet<&ICodeDataStructure::GetNodeStartLine>},
    {"SetNodeStartLine", 22, DISPATCH_METHOD, callLineSet<&ICodeDataStructure::SetNodeStartLine>},
    {"GetNodeEndHeaderLine", 23, DISPATCH_METHOD, callLineGet<&ICodeDataStructure::GetNodeEndHeaderLine>},
    {"SetNodeEndHeaderLine", 24, DISPATCH_METHOD, callLineSet<&ICodeDataStructure::SetNodeEndHeaderLine>},
    {"GetNodeStartFooterLine", 25, DISPATCH_METHOD, callLineGet<&ICodeDataStructure::GetNodeStartFooterLine>},
    {"SetNodeStartFooterLine", 26, DISPATCH_METHOD, callLineSet<&ICodeDataStructure::SetNodeStartFooterLine>},
    {"GetNodeEndLine", 27, DISPATCH_METHOD, callLineGet<&ICodeDataStructure::GetNodeEndLine>},
    {"SetNodeEndLine", 28, DISPATCH_METHOD, callLineSet<&ICodeDataStructure::SetNodeEndLine>},
    {"InsertDeletedNodeBefore", 29, DISPATCH_METHOD, callReinsert<&ICodeDataStructure::InsertDeletedNodeBefore>},
    {"AppendDeletedChildNode", 30, DISPATCH_METHOD, callReinsert<&ICodeDataStructure::AppendDeletedChildNode>},
    {"GetCurrentState", 31, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 0);
       std::int32_t out = 0;
       if (FAILED(a.hr())) return a.hr();
       HRESULT hr = self.GetCurrentState(&out);
       return answerI4(hr, result, out);
     }},
    {"MergeDocument", 32, DISPATCH_METHOD, callMerge<&ICodeDataStructure::MergeDocument>},
    {"MergeDocumentBeforeNode", 33, DISPATCH_METHOD, callMerge<&ICodeDataStructure::MergeDocumentBeforeNode>},
    {"IsNonLeafNode", 34, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 1);
       OLE_HANDLE h = a.Handle(0);
       VARIANT_BOOL out = 0;
       if (FAILED(a.hr())) return a.hr();
       HRESULT hr = self.IsNonLeafNode(h, &out);
       return answerBool(hr, result, out);
     }},
    {"GetNodeLineData", 35, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT* result, uint32_t* e) {
       Args a(p, e, 1);
       OLE_HANDLE h = a.Handle(0);
       SAFEARRAY* out = nullptr;
       if (FAILED(a.hr())) return a.hr();
       HRESULT hr = self.GetNodeLineData(h, &out);
       return answerArray(hr, result, VT_I4, out);
     }},
    {"RestoreNodeLineData", 36, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT*, uint32_t* e) {
       Args a(p, e, 2);
       OLE_HANDLE h = a.Handle(0);
       SAFEARRAY* data = a.Array(1);
       return FAILED(a.hr()) ? a.hr() : self.RestoreNodeLineData(h, data);
     }},
};

namespace {

}  // namespace

HRESULT CreateCodeDataStructure(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregated object hands out its own unknown only.
  if (outer && !(iid == IUnknown::IID_)) return E_INVALIDARG;
  CodeDataStructure* object = nullptr;
  try {
    // The object starts with one reference held on its inner unknown, which belongs to this
    // function.
    object = new CodeDataStructure(outer);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  IUnknown* inner = object->inner();
  HRESULT hr = inner->QueryInterface(iid, out);
  // Drops the creator's reference. After a successful query the caller's remains; after a failed
  // one this was the last, and the object is destroyed.
  inner->Release();
  return hr;
}

cds::CDocument* CodeDataStructureDocument(IUnknown* object) {
  CodeDataStructure* self = CodeDataStructure::FromInterface(object);
  if (!self) return nullptr;
  cds::CDocument* document = self->document();
  // The reference is given back before the return, so the pointer is borrowed: the caller has to
  // keep the object alive while using it.
  self->Release();
  return document;
}

}  // namespace codemere
