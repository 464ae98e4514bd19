/*
 * Walks a tree behind ICodeDataStructure and reports its nodes to the connected sinks.
 * VisitCodeDataStructure finds the events of the node's kind in a fixed table, fetches the record,
 * fires, and for a non-leaf kind descends through visitChildren, which calls
 * VisitCodeDataStructure again for each child; the position of the walk lives in the call stack
 * alone. Automation callers arrive at the same method through the dispatch table near the end.
 * Interface calls go to a controlling unknown, so that the object can be part of an outer one,
 * while its own lifetime is counted in Inner.
 */
#include "com/CodeDataStructureVisitor.h"

#include <atomic>
#include <new>

#include "cds/Node.h"
#include "com/DispatchArgs.h"
#include "com/DispatchTable.h"
#include "com/Module.h"
#include "platform/com/classinfo.h"
#include "platform/com/connpoint.h"

namespace codemere {

namespace {

// The events of each node kind: a non-leaf kind has a begin and an end
// event, a leaf kind one visit event (end 0).
struct KIND_EVENTS_T {
  std::int32_t kind;
  // An `end` of 0 also tells the walk not to descend, so children below a kind marked that way are
  // not visited.
  DISPID begin, end;
};
// A kind without a row here fires nothing, and its subtree is skipped as well.
constexpr KIND_EVENTS_T KIND_EVENTS[] = {
    {cds::cdsNodeType_Class, DISPID_OnBeginVisitClassNode, DISPID_OnEndVisitClassNode},
    {cds::cdsNodeType_Object, DISPID_OnBeginVisitObjectNode, DISPID_OnEndVisitObjectNode},
    {cds::cdsNodeType_Function, DISPID_OnBeginVisitFunctionNode, DISPID_OnEndVisitFunctionNode},
    {cds::cdsNodeType_Procedure, DISPID_OnBeginVisitProcedureNode, DISPID_OnEndVisitProcedureNode},
    {cds::cdsNodeType_Set, DISPID_OnVisitSetNode, 0},
    {cds::cdsNodeType_Use, DISPID_OnVisitUseNode, 0},
    {cds::cdsNodeType_Include, DISPID_OnVisitIncludeNode, 0},
    {cds::cdsNodeType_MetaTagSet, DISPID_OnVisitMetadataTagSetNode, 0},
    {cds::cdsNodeType_Property, DISPID_OnVisitPropertyNode, 0},
    {cds::cdsNodeType_ImportClassProtocol, DISPID_OnVisitImportClassProtocolNode, 0},
    {cds::cdsNodeType_ActiveXResource, DISPID_OnVisitActiveXResourceNode, 0},
    {cds::cdsNodeType_EntryItem, DISPID_OnVisitEntryItemNode, 0},
    {cds::cdsNodeType_EntryItemList, DISPID_OnBeginVisitEntryItemListNode, DISPID_OnEndVisitEntryItemListNode},
    {cds::cdsNodeType_VariableDeclaration, DISPID_OnVisitVariableDeclarationNode, 0},
    {cds::cdsNodeType_StructDeclaration, DISPID_OnBeginVisitStructDeclarationNode,
     DISPID_OnEndVisitStructDeclarationNode},
    {cds::cdsNodeType_Open, DISPID_OnVisitOpenNode, 0},
    {cds::cdsNodeType_DeclareDataFile, DISPID_OnVisitDeclareDataFileNode, 0},
    {cds::cdsNodeType_Replace, DISPID_OnVisitReplaceNode, 0},
    {cds::cdsNodeType_Define, DISPID_OnVisitDefineNode, 0},
    {cds::cdsNodeType_ExternalFunction, DISPID_OnVisitExternalFunctionNode, 0},
    {cds::cdsNodeType_MenuItem, DISPID_OnVisitMenuItemNode, 0},
    {cds::cdsNodeType_Menu, DISPID_OnBeginVisitMenuNode, DISPID_OnEndVisitMenuNode},
};

const KIND_EVENTS_T* eventsOf(std::int32_t kind) {
  for (const KIND_EVENTS_T& k : KIND_EVENTS)
    if (k.kind == kind) return &k;
  return nullptr;
}

class CodeDataStructureVisitor;
using Self = CodeDataStructureVisitor;

class CodeDataStructureVisitor final : public IProvideClassInfo2,
                                       public DualInterface<CodeDataStructureVisitor, ICodeDataStructureVisitor>,
                                       public IConnectionPointContainer {
 public:
  // The bound is repeated at the definition below; both change together when a member is added.
  static const DispMember<CodeDataStructureVisitor> DISPATCH[1];

  // Without an outer object the visitor's own Inner is the controlling unknown, so the delegating
  // methods below need no case of their own.
  explicit CodeDataStructureVisitor(IUnknown* outer) : controlling_(outer ? outer : &inner_) { inner_.self = this; }
  IUnknown* inner() { return &inner_; }

  // These three delegate, so that under aggregation a reference taken on any interface counts on
  // the outer object and queries keep its identity.
  HRESULT QueryInterface(REFIID iid, void** out) override { return controlling_->QueryInterface(iid, out); }
  ULONG AddRef() override { return controlling_->AddRef(); }
  ULONG Release() override { return controlling_->Release(); }

  // For a class node holding one Set node, a recursive call fires OnBeginVisitClassNode,
  // OnVisitSetNode, OnEndVisitClassNode; a call that is not recursive fires the first and the
  // last.
  HRESULT VisitCodeDataStructure(ICodeDataStructure* cds, OLE_HANDLE h, VARIANT_BOOL recursive) override {
    if (!cds) return E_INVALIDARG;
    // The root is not asked for a kind or a record. Without `recursive` this call does nothing and
    // still succeeds.
    if (h == 0) {
      if (recursive) visitChildren(cds, 0, recursive);
      return S_OK;
    }
    std::int32_t kind = 0;
    // Any answer but S_OK counts as failure, S_FALSE included.
    if (cds->GetNodeType(h, &kind) != S_OK) return E_INVALIDARG;
    const KIND_EVENTS_T* events = eventsOf(kind);
    if (!events) return S_OK;
    VARIANT record;
    VariantInit(&record);
    // A node whose record cannot be had fires nothing; the walk goes on below it.
    const bool haveRecord = SUCCEEDED(cds->GetNode(h, &record));
    if (haveRecord) fire(events->begin, record, h);
    if (events->end) {
      if (recursive) visitChildren(cds, h, recursive);
      // The record is the one fetched before the descent, even if a sink changed the node
      // meanwhile.
      if (haveRecord) fire(events->end, record, h);
    }
    if (haveRecord) VariantClear(&record);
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
  HRESULT GetGUID(std::uint32_t kind, GUID* guid) override {
    // The GUID is zeroed before the kind is tested, so a refused kind leaves a defined value.
    if (!guid) return E_POINTER;
    *guid = GUID{};
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = _ICodeDataStructureVisitorEvents::IID_;
    return S_OK;
  }

 private:
  struct Inner final : IUnknown {
    CodeDataStructureVisitor* self = nullptr;
    // The first reference belongs to the creator, which drops it after its query.
    std::atomic<ULONG> count{1};
    HRESULT QueryInterface(REFIID iid, void** out) override { return self->innerQuery(iid, out); }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override {
      // `left` is a copy because deleting the visitor destroys this Inner and its count too.
      ULONG left = --count;
      if (left == 0) delete self;
      return left;
    }
  };

  HRESULT innerQuery(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with Inner and counted there; the other interfaces are counted through
    // the controlling unknown.
    if (iid == IUnknown::IID_) {
      inner_.AddRef();
      *out = &inner_;
      return S_OK;
    }
    if (comIidMatches<IProvideClassInfo2>(iid)) *out = static_cast<IProvideClassInfo2*>(this);
    else if (comIidMatches<ICodeDataStructureVisitor>(iid)) *out = static_cast<ICodeDataStructureVisitor*>(this);
    else if (iid == IConnectionPointContainer::IID_) *out = static_cast<IConnectionPointContainer*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  // Visits each child through the visitor's own interface; a child that
  // cannot give its next sibling (a sink may have deleted it) ends the loop.
  void visitChildren(ICodeDataStructure* cds, OLE_HANDLE h, VARIANT_BOOL recursive) {
    OLE_HANDLE child = 0;
    if (FAILED(cds->GetFirstChild(h, &child))) return;
    auto* self = static_cast<ICodeDataStructureVisitor*>(this);
    while (child != 0) {
      // The result is dropped, so a failing child does not keep its siblings from being visited.
      self->VisitCodeDataStructure(cds, child, recursive ? 1 : 0);
      OLE_HANDLE next = 0;
      // The sibling is asked for after the visit, so a node that a sink inserts right behind this
      // child is still met.
      if (FAILED(cds->GetNextSibling(child, &next))) break;
      child = next;
    }
  }

  // The event to every sink until one fails: node, hNode (reversed).
  void fire(DISPID id, const VARIANT& record, OLE_HANDLE h) {
    VARIANT args[2];
    VariantInit(&args[0]);
    args[0].vt = VT_UI4;
    args[0].ulVal = h;
    // A plain copy of the VARIANT: the record still belongs to VisitCodeDataStructure, which
    // clears it once, and must not be cleared here.
    args[1] = record;
    DISPPARAMS params{args, nullptr, 2, 0};
    points_.point(_ICodeDataStructureVisitorEvents::IID_)->fireUntilFailure(id, &params);
  }

  Inner inner_;
  IUnknown* controlling_;
  ModuleLockHolder lock_;
  // The first id has to stay in this list, as fire() uses the point it finds without a test.
  ConnectionPoints points_{this, {_ICodeDataStructureVisitorEvents::IID_, IPropertyNotifySink::IID_}};
};

}  // namespace

const DispMember<CodeDataStructureVisitor> CodeDataStructureVisitor::DISPATCH[1] = {
    {"VisitCodeDataStructure", 1, DISPATCH_METHOD,
     [](Self& self, DISPPARAMS* p, VARIANT*, std::uint32_t* e) {
       Args a(p, e, 3);
       ICodeDataStructure* cds = a.Object<ICodeDataStructure>(0);
       OLE_HANDLE h = a.Handle(1);
       VARIANT_BOOL recursive = a.Bool(2);
       return FAILED(a.hr()) ? a.hr() : self.VisitCodeDataStructure(cds, h, recursive);
     }},
};

HRESULT CreateCodeDataStructureVisitor(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregated object hands out its own unknown only.
  if (outer && !(iid == IUnknown::IID_)) return E_INVALIDARG;
  CodeDataStructureVisitor* object = nullptr;
  try {
    object = new CodeDataStructureVisitor(outer);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  IUnknown* inner = object->inner();
  HRESULT hr = inner->QueryInterface(iid, out);
  // Drops the creator's reference: after a failed query it was the last one, and the object goes
  // here.
  inner->Release();
  return hr;
}

}  // namespace codemere
