// The COM class that walks a code data structure for a host and reports
// every node it meets as an event carrying the node's record, so that a
// host in an automation language reads a tree (or a subtree) without
// calling the navigation methods itself. It walks any object with
// ICodeDataStructure through that interface alone, keeps no state between
// calls and never changes the tree.
#pragma once
#include <cstdint>

#include "com/CodeDataStructure.h"

namespace codemere {

// {9630A811-8542-4935-96FF-47CFB406CF44}
constexpr CLSID CLSID_CodeDataStructureVisitor = {
    0x9630A811, 0x8542, 0x4935, {0x96, 0xFF, 0x47, 0xCF, 0xB4, 0x06, 0xCF, 0x44}};

struct ICodeDataStructureVisitor : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0xCD5FFCC4, 0x7DED, 0x40C9, {0xB0, 0x43, 0x54, 0x44, 0x5C, 0xF4, 0xB8, 0x6E}};
  // [1] Fires the node's events (handle 0: the root, which has none); with
  // `recursive` its subtree's in document order, a non-leaf node's begin
  // event before and its end event after everything below it. E_INVALIDARG
  // (no error information of its own) for a null `cds` or a handle whose
  // kind cannot be asked; failures of the events and the child visits are
  // ignored.
  virtual HRESULT VisitCodeDataStructure(ICodeDataStructure* cds, OLE_HANDLE hNode, VARIANT_BOOL recursive) = 0;
};

// The events (a dispinterface): each has the arguments `node` (the record
// VARIANT GetNode gave, by value, alive for the node's events only) and
// `hNode` (VT_UI4).
struct _ICodeDataStructureVisitorEvents : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x022138A9, 0x82E6, 0x4695, {0x9E, 0xA5, 0x92, 0x9A, 0xC5, 0x06, 0x95, 0x62}};
};
enum : DISPID {
  DISPID_OnBeginVisitClassNode = 1,
  DISPID_OnEndVisitClassNode = 2,
  DISPID_OnBeginVisitObjectNode = 3,
  DISPID_OnEndVisitObjectNode = 4,
  DISPID_OnBeginVisitFunctionNode = 5,
  DISPID_OnEndVisitFunctionNode = 6,
  DISPID_OnBeginVisitProcedureNode = 7,
  DISPID_OnEndVisitProcedureNode = 8,
  DISPID_OnVisitSetNode = 9,
  DISPID_OnVisitUseNode = 10,
  DISPID_OnVisitIncludeNode = 11,
  DISPID_OnVisitMetadataTagSetNode = 12,
  DISPID_OnVisitPropertyNode = 13,
  DISPID_OnVisitImportClassProtocolNode = 14,
  DISPID_OnVisitActiveXResourceNode = 15,
  DISPID_OnVisitEntryItemNode = 16,
  DISPID_OnBeginVisitEntryItemListNode = 17,
  DISPID_OnEndVisitEntryItemListNode = 18,
  DISPID_OnVisitVariableDeclarationNode = 19,
  DISPID_OnBeginVisitStructDeclarationNode = 20,
  DISPID_OnEndVisitStructDeclarationNode = 21,
  DISPID_OnVisitOpenNode = 22,
  DISPID_OnVisitDeclareDataFileNode = 23,
  DISPID_OnVisitReplaceNode = 24,
  DISPID_OnVisitDefineNode = 25,
  DISPID_OnVisitExternalFunctionNode = 26,
  DISPID_OnVisitMenuItemNode = 27,
  DISPID_OnBeginVisitMenuNode = 28,
  DISPID_OnEndVisitMenuNode = 29,
};

// A new visitor answering `iid`; `outer` aggregates it.
HRESULT CreateCodeDataStructureVisitor(IUnknown* outer, REFIID iid, void** out);

}  // namespace codemere
