// The COM class of the parse tree of one source file: hosts parse a file,
// a text or the connected editor's buffer into it, walk the tree through
// node handles, change it node by node inside update transactions, merge
// and swap trees, and follow every change through its events.
#pragma once
#include <cstdint>

#include "com/ComRecords.h"
#include "platform/com/dispatch.h"

namespace cds {
class CDocument;
}

namespace codemere {

// {F1C669EC-0401-42B3-9A4D-C98E278FA05F}
constexpr CLSID CLSID_CodeDataStructure = {0xF1C669EC, 0x0401, 0x42B3, {0x9A, 0x4D, 0xC9, 0x8E, 0x27, 0x8F, 0xA0, 0x5F}};

enum cdsOperativeState : std::int32_t {
  CDS_STATE_NORMAL = 0,     // full read-write
  CDS_STATE_LIMITED = 1,    // after a parse with errors: reads, lines and parses only
  CDS_STATE_READ_ONLY = 2,  // inside the before-events of a change
};

// Hints handed unchanged to the events (the merges add FROM_MERGE).
enum cdsUpdateFlags : std::int32_t {
  CDSUPDATE_REFLECT_NORMAL = 0,
  CDSUPDATE_REFLECT_ASAP = 1,
  CDSUPDATE_FROM_UNDO = 2,
  CDSUPDATE_FROM_MERGE = 4,
};

// The dual interface; DISPIDs in brackets (both FileName accessors use 1).
// Handles name live nodes of the tree; 0 is no node (the root where a
// method allows it). Failures with a text answer DISP_E_EXCEPTION with the
// class's error information.
struct ICodeDataStructure : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x767BE407, 0xCD25, 0x44F5, {0xBD, 0xE0, 0x38, 0x53, 0xDF, 0xA7, 0x68, 0x3D}};
  virtual HRESULT get_FileName(BSTR* result) = 0;                                                    // [1]
  virtual HRESULT put_FileName(BSTR name) = 0;                                                       // [1]
  virtual HRESULT InsertNodeBefore(OLE_HANDLE hBefore, VARIANT node, std::int32_t flags, OLE_HANDLE* result) = 0;  // [2]
  virtual HRESULT AppendChildNode(OLE_HANDLE hParent, VARIANT node, std::int32_t flags, OLE_HANDLE* result) = 0;   // [3]
  virtual HRESULT DeleteNode(OLE_HANDLE hNode, std::int32_t flags) = 0;                               // [4]
  virtual HRESULT UpdateNode(OLE_HANDLE hNode, VARIANT node, std::int32_t flags) = 0;                 // [5]
  virtual HRESULT GetNode(OLE_HANDLE hNode, VARIANT* result) = 0;                                    // [6]
  virtual HRESULT GetNodeType(OLE_HANDLE hNode, std::int32_t* result) = 0;                           // [7]
  virtual HRESULT GetParent(OLE_HANDLE hNode, OLE_HANDLE* result) = 0;                               // [8]
  virtual HRESULT GetFirstChild(OLE_HANDLE hNode, OLE_HANDLE* result) = 0;                           // [9]
  virtual HRESULT GetLastChild(OLE_HANDLE hNode, OLE_HANDLE* result) = 0;                            // [10]
  virtual HRESULT GetNextSibling(OLE_HANDLE hNode, OLE_HANDLE* result) = 0;                          // [11]
  virtual HRESULT GetPreviousSibling(OLE_HANDLE hNode, OLE_HANDLE* result) = 0;                      // [12]
  virtual HRESULT GetNodeFromLine(std::int32_t line, OLE_HANDLE* result) = 0;                        // [13]
  virtual HRESULT GetNodeName(OLE_HANDLE hNode, BSTR* result) = 0;                                   // [14]
  virtual HRESULT UpdateNodeName(OLE_HANDLE hNode, BSTR name, std::int32_t flags) = 0;               // [15]
  virtual HRESULT BeginTransaction() = 0;                                                            // [16]
  virtual HRESULT EndTransaction() = 0;                                                              // [17]
  virtual HRESULT ParseFile(BSTR file, VARIANT_BOOL abortOnError, std::int32_t flags, VARIANT_BOOL* result) = 0;  // [18]
  virtual HRESULT ParseEditorBuffer(VARIANT_BOOL abortOnError, std::int32_t flags, VARIANT_BOOL* result) = 0;     // [19]
  virtual HRESULT ParseString(BSTR buffer, VARIANT_BOOL abortOnError, std::int32_t flags, VARIANT_BOOL* result) = 0;  // [20]
  virtual HRESULT GetNodeStartLine(OLE_HANDLE hNode, std::int32_t* result) = 0;                      // [21]
  virtual HRESULT SetNodeStartLine(OLE_HANDLE hNode, std::int32_t line) = 0;                         // [22]
  virtual HRESULT GetNodeEndHeaderLine(OLE_HANDLE hNode, std::int32_t* result) = 0;                  // [23]
  virtual HRESULT SetNodeEndHeaderLine(OLE_HANDLE hNode, std::int32_t line) = 0;                     // [24]
  virtual HRESULT GetNodeStartFooterLine(OLE_HANDLE hNode, std::int32_t* result) = 0;                // [25]
  virtual HRESULT SetNodeStartFooterLine(OLE_HANDLE hNode, std::int32_t line) = 0;                   // [26]
  virtual HRESULT GetNodeEndLine(OLE_HANDLE hNode, std::int32_t* result) = 0;                        // [27]
  virtual HRESULT SetNodeEndLine(OLE_HANDLE hNode, std::int32_t line) = 0;                           // [28]
  virtual HRESULT InsertDeletedNodeBefore(OLE_HANDLE hBefore, OLE_HANDLE hNode, std::int32_t flags,
                                          OLE_HANDLE* result) = 0;                                   // [29]
  virtual HRESULT AppendDeletedChildNode(OLE_HANDLE hParent, OLE_HANDLE hNode, std::int32_t flags,
                                         OLE_HANDLE* result) = 0;                                    // [30]
  virtual HRESULT GetCurrentState(std::int32_t* result) = 0;                                         // [31]
  virtual HRESULT MergeDocument(OLE_HANDLE hParent, ICodeDataStructure* cds, std::int32_t lineOffset,
                                std::int32_t flags, SAFEARRAY** result) = 0;                         // [32]
  virtual HRESULT MergeDocumentBeforeNode(OLE_HANDLE hBefore, ICodeDataStructure* cds, std::int32_t lineOffset,
                                          std::int32_t flags, SAFEARRAY** result) = 0;               // [33]
  virtual HRESULT IsNonLeafNode(OLE_HANDLE hNode, VARIANT_BOOL* result) = 0;                         // [34]
  virtual HRESULT GetNodeLineData(OLE_HANDLE hNode, SAFEARRAY** result) = 0;                         // [35]
  virtual HRESULT RestoreNodeLineData(OLE_HANDLE hNode, SAFEARRAY* lineData) = 0;                    // [36]
};

// The events (a dispinterface), fired sink by sink through Invoke.
struct _ICodeDataStructureEvents : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x807AEFD5, 0xAC6B, 0x461A, {0x86, 0x65, 0x66, 0xAC, 0x83, 0x41, 0xDC, 0x5C}};
};
enum : DISPID {
  DISPID_OnFileNameChanged = 1,  // oldFileName, newFileName (BSTR)
  DISPID_OnCreateNode = 2,       // hNode, flags (I4)
  DISPID_OnAfterCreateNode = 3,
  DISPID_OnUpdateNode = 4,  // hNode (I4), oldNode (record), oldLineData (I4 array), flags (I4)
  DISPID_OnAfterUpdateNode = 5,
  DISPID_OnDeleteNode = 6,  // hNode, flags (I4)
  DISPID_OnAfterDeleteNode = 7,
  DISPID_OnBeginTransaction = 8,
  DISPID_OnEndTransaction = 9,
  DISPID_OnEndParse = 10,  // errorsDuringParse (BOOL 1/0), flags (I4)
};

// The property-change sink the class offers a point for (it fires nothing).
struct IPropertyNotifySink : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};
  virtual HRESULT OnChanged(DISPID id) = 0;
  virtual HRESULT OnRequestEdit(DISPID id) = 0;
};

// The connection of the tree to an editor control, and the exchange of two
// objects' trees. Not dispatchable; failures answer E_INVALIDARG.
struct ICDSConnection : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x0D037C04, 0x24F5, 0x469D, {0xA7, 0x78, 0x14, 0x02, 0xAD, 0x3B, 0xA3, 0x5B}};
  // Lines live in the editor's markers from now on; the tree is emptied.
  virtual HRESULT Connect(IUnknown* editor) = 0;
  // Back to an in-memory line map; the tree is emptied. S_OK also when not connected.
  virtual HRESULT Disconnect() = 0;
  // Exchanges tree, deleted nodes, transaction depth, state and file name with
  // another object of this class; editors, line maps and sinks stay.
  virtual HRESULT Swap(ICDSConnection* other) = 0;
};

// A new object answering `iid`; `outer` aggregates it.
HRESULT CreateCodeDataStructure(IUnknown* outer, REFIID iid, void** out);

// The live tree of an object of this class (for the component's other
// classes), or null for any other object.
cds::CDocument* CodeDataStructureDocument(IUnknown* object);

}  // namespace codemere
