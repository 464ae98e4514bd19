// The completion service of one editor window: a COM object that the host
// connects to the window's code data structure, a metadata object and the
// editor control, and that from then on answers the editor's events
// (context and argument queries, completion lists and parameter tips),
// runs the completion actions through its action handler slots and fires
// two events of its own to the host.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <new>
#include <string>
#include <vector>

#include "com/CodeDataStructure.h"
#include "com/CodeMetadata.h"
#include "com/DispatchTable.h"
#include "com/Module.h"
#include "cds/Nodes.h"
#include "cmd/CodeMetadataView.h"
#include "cmd/MethodCollectors.h"
#include "cmd/MethodMetadata.h"
#include "hintwise/CDefinitionFinder.h"
#include "hintwise/CHintwiseParser.h"
#include "hintwise/HintwiseAction.h"
#include "ide/editctl/EditorInterfaces.h"
#include "platform/com/classinfo.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"

namespace codemere {

// {55D64675-0758-4658-BCF1-7C1552F62CE1}
constexpr CLSID CLSID_CodeComplete = {0x55D64675, 0x0758, 0x4658, {0xBC, 0xF1, 0x7C, 0x15, 0x52, 0xF6, 0x2C, 0xE1}};

// The dual interface; DISPIDs in brackets.
struct ICodeComplete : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x0DE659FB, 0x02D3, 0x4C5D, {0xB7, 0x20, 0x84, 0x35, 0x71, 0x1B, 0xAE, 0x0C}};
  // [1] The declarations of the word: an array of tSymbolLocation records.
  virtual HRESULT FindDefinition(BSTR word, SAFEARRAY** symbolLocations) = 0;
};

// The events fired to the host (a dispinterface). Both pass the answer as a
// BSTR by reference that each sink may rewrite.
struct _ICodeCompleteEvents : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x923358CA, 0xA35D, 0x4A73, {0x92, 0x3D, 0xE0, 0x84, 0x5F, 0x10, 0xD8, 0x7F}};
};
enum : DISPID {
  DISPID_OnEvaluateQuickInfo = 1,                   // (BSTR symbol, BYREF BSTR value)
  DISPID_OnGetUserDefinedSourceFileExtensions = 2,  // (BYREF BSTR extensions)
};

// A new object answering `iid` (no aggregation).
HRESULT CreateCodeComplete(IUnknown* outer, REFIID iid, void** out);

// What the list display hands every slot as its context: whether the
// editor opened the list by itself. Slots that call other slots pass a
// request with `automatic` false.
struct ListRequest {
  bool automatic = false;
};

// The image strip of the entries (28 images of 16 by 16 pixels): loaded
// once per process, when the first object is made, from
// "codemere-icons.bmp" beside the component's library; 0 when it is
// missing or cannot be read.
std::uint32_t CompletionImageStrip();
// The strip file of that directory as a DIB section (a bitmap handle), 0
// when it is missing or malformed.
std::uint32_t LoadImageStrip(const std::string& directory);

// The parameters and local variables of a method by name (case-blind),
// each with its line, name and data type.
using LocalSymbolMap = cmd::NameMap<cmd::VariableInfo>;

class CodeComplete : public IProvideClassInfo2,
                     public DualInterface<CodeComplete, ICodeComplete>,
                     public ICDSConnection,
                     public hintwise::CActionHandler,
                     public IConnectionPointContainer,
                     public ISupportErrorInfo {
 public:
  static const DispMember<CodeComplete> DISPATCH[1];

  CodeComplete();

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override;

  // IProvideClassInfo2: no type information in this COM layer; the
  // default source is _ICodeCompleteEvents.
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(std::uint32_t kind, GUID* guid) override;

  // The editor's events, as the sink routes them. Each answers S_OK.
  virtual HRESULT OnEditorCommand(std::int32_t command);
  // Event 26: fills *list (an IEditorList) only when a list with entries is built.
  virtual HRESULT OnShowList(std::int32_t listCommand, VARIANT_BOOL automatic, IUnknown* chosenEntry, IUnknown** list);
  virtual HRESULT OnMemberList(IUnknown* range, IUnknown* chosenEntry);
  virtual HRESULT OnQuickInfo(std::int32_t line, std::int32_t column, BSTR* tip);
  // Event 500: kind 2 with the anchor of the tip and the argument counters,
  // else kind 1.
  virtual HRESULT OnQueryCompletionContext(std::int32_t* line, std::int32_t* column, std::int32_t* argumentIndex,
                                           std::int32_t* argumentStep, std::int32_t* kind);
  // Event 501: kind 2 with the offsets of the argument in the tip text, else kind 1.
  virtual HRESULT OnQueryParameterPosition(BSTR text, std::int32_t argumentIndex, std::int32_t argumentCount,
                                           std::int32_t* start, std::int32_t* end, std::int32_t* kind);
  virtual HRESULT OnEditorKey(std::int32_t key, std::int32_t second);

  // ICodeComplete. Without an editor the answer is left as the caller set
  // it; else an array of the word's definitions (possibly empty).
  HRESULT FindDefinition(BSTR word, SAFEARRAY** symbolLocations) override;

  // The word's definitions: the database's in the scope of the attached
  // file, the edited tree's, the local symbols'; ordered by file (without
  // regard to case) and line, one kept per file and line. Empty without a
  // metadata database.
  std::vector<hintwise::SymbolLocation> FindDefinitionLocations(const std::string& word);

  // ICDSConnection: a partner is taken as the code data structure, the
  // metadata object or the editor control, the first of these it offers.
  HRESULT Connect(IUnknown* partner) override;
  HRESULT Disconnect() override;
  HRESULT Swap(ICDSConnection* other) override;

  // IConnectionPointContainer: _ICodeCompleteEvents and IPropertyNotifySink.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points_.find(iid, out); }

  // ISupportErrorInfo: S_OK for ICodeComplete only.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  // The events, sink by sink in connection order, ending at the first sink
  // that fails; a sink's answer is written into the caller's BSTR.
  HRESULT Fire_OnEvaluateQuickInfo(BSTR symbol, BSTR* value);
  HRESULT Fire_OnGetUserDefinedSourceFileExtensions(BSTR* extensions);

  // hintwise::CActionHandler: one slot per action kind; the context is the
  // ListRequest of the request.
  hintwise::CompletionList OnMetaBooleanRef(const hintwise::MetaBooleanRefAction& action, void* context) override;
  hintwise::CompletionList OnMetaDesignerClassRef(const hintwise::MetaDesignerClassRefAction& action,
                                                  void* context) override;
  hintwise::CompletionList OnMetaComponentTypeRef(const hintwise::MetaComponentTypeRefAction& action,
                                                  void* context) override;
  hintwise::CompletionList OnMetaMethodTypeRef(const hintwise::MetaMethodTypeRefAction& action, void* context) override;
  hintwise::CompletionList OnMetaVisibilityRef(const hintwise::MetaVisibilityRefAction& action, void* context) override;
  hintwise::CompletionList OnMetaClassLibraryRef(const hintwise::MetaClassLibraryRefAction& action,
                                                 void* context) override;
  hintwise::CompletionList OnMetaClassTypeRef(const hintwise::MetaClassTypeRefAction& action, void* context) override;
  hintwise::CompletionList OnMetaTagRef(const hintwise::MetaTagRefAction& action, void* context) override;
  hintwise::CompletionList OnParameterInfo(const hintwise::ParameterInfoAction& action, void* context) override;
  hintwise::CompletionList OnAuxFileRef(const hintwise::AuxFileRefAction& action, void* context) override;
  hintwise::CompletionList OnFillFieldRef(const hintwise::FillFieldRefAction& action, void* context) override;
  hintwise::CompletionList OnFileNameRef(const hintwise::FileNameRefAction& action, void* context) override;
  hintwise::CompletionList OnAttributeRef(const hintwise::AttributeRefAction& action, void* context) override;
  hintwise::CompletionList OnKeyRef(const hintwise::KeyRefAction& action, void* context) override;
  hintwise::CompletionList OnCommandRef(const hintwise::CommandRefAction& action, void* context) override;
  hintwise::CompletionList OnDataTypeRef(const hintwise::DataTypeRefAction& action, void* context) override;
  hintwise::CompletionList OnObjectRef(const hintwise::ObjectRefAction& action, void* context) override;
  hintwise::CompletionList OnMethodRef(const hintwise::MethodRefAction& action, void* context) override;
  hintwise::CompletionList OnExprRef(const hintwise::ExprRefAction& action, void* context) override;
  hintwise::CompletionList OnVariableRef(const hintwise::VariableRefAction& action, void* context) override;
  hintwise::CompletionList OnClassRef(const hintwise::ClassRefAction& action, void* context) override;

  // Block completion: after a block keyword (the word before the caret on a
  // line feed, the word before the blank just typed in command mode) that
  // begins its statement where its kind requires it, the closing keyword
  // goes on the next line with the caret line's indentation, unless the
  // editor finds the block closed within 1000 lines. Any failure changes
  // nothing.
  void CompleteBlock(bool byLineFeed);
  // Declaration completion: a caret line "Procedure|Function [overloaded]
  // Name " declaring, in a class or object, a method its class hierarchy
  // declares gets the rest of the line replaced by that method's
  // parameters and result type. Any failure changes nothing.
  void CompleteDeclaration();

  // The innermost node of the connected tree that encloses the caret line;
  // null without one (or when the tree cannot be read).
  cds::Node* GetCaretNode();
  // The caret node lies in an object or class declaration.
  bool IsCaretInClassOrObject();
  // The object declaration of the connected tree with that name (see
  // cds::FindObjectNode), or null.
  cds::ObjectNode* FindDocumentObject(const std::string& name);
  // The parameters and the variables declared directly in the function or
  // procedure that encloses the caret; a later declaration of a name
  // replaces an earlier one. Lines come from the tree's line map (0
  // without one).
  LocalSymbolMap GetLocalSymbols();
  // Appends a definition (kind 3, "Type name") for the local symbol whose
  // name equals the word without regard to case; its file is the edited
  // file's database key through `metadata`, empty when that cannot be
  // resolved.
  void FindLocalDefinitions(std::vector<hintwise::SymbolLocation>& locations, ICodeMetadata* metadata,
                            const std::string& word);
  // Appends the methods of that name and prefix declared in the objects of
  // the edited tree (nested objects too), each merged along its object's
  // class; classes of the tree are left to the database.
  void CollectDocumentMethods(std::vector<cmd::MethodMetadata>& results, cmd::CodeMetadataView& metadata,
                              const std::string& name, cmd::MethodPrefix prefix, cds::CDocument& document,
                              const cds::Node& root);
  void CollectObjectMethods(std::vector<cmd::MethodMetadata>& results, cmd::CodeMetadataView& metadata,
                            const std::string& name, cmd::MethodPrefix prefix, cds::CDocument& document,
                            const cds::ObjectNode& object);

  // The names of the object declarations of the connected tree, nested
  // objects included (objects inside classes and methods are not).
  cmd::NameSet GetDocumentObjectNames();
  // Appends, in source order, a definition for each declaration below
  // `start` named `word` (without regard to case): objects (kind 6, at
  // any depth of objects) and the procedures, functions and properties of
  // the levels walked (kind 2, " in object NAME" inside an object). The
  // file is the edited file's database key, empty when it cannot be
  // resolved; the line comes from the tree's line map.
  void FindDocumentDefinitions(std::vector<hintwise::SymbolLocation>& locations, ICodeMetadata* metadata,
                               const std::string& word, cds::CDocument& document, const cds::Node& start);
  // The methods of the prefix and visibility declared in each object
  // declaration of the connected tree (with what its class declares
  // itself), depth first in source order; the first name wins.
  cmd::MethodTypeTable CollectDocumentObjectMethods(cmd::MethodPrefix prefix, cmd::Visibility visibility);
  // The value list the object, expression, variable and file-name lists
  // share: variables (or the members of the struct the typed text reaches),
  // tables (or the columns of the table it names), constants with "True"
  // and "False", and objects, as the action selects. `resolved` is set when
  // the typed text was followed into a struct or a table.
  void BuildExpressionList(hintwise::CompletionList& list, bool& resolved, const hintwise::VariableRefAction& action,
                           bool automatic);

  // The host's side (tools and tests): the partners held and the state of
  // the editor connection.
  ICodeDataStructure* ConnectedCodeDataStructure() const { return m_codeDataStructure; }
  ICodeMetadata* ConnectedMetadata() const { return m_metadata; }
  IEditorControl* ConnectedEditor() const { return m_editor; }
  bool Advised() const { return m_advised; }
  bool CommandActive() const { return m_commandActive; }
  const hintwise::impl::ParameterBlockContext& KeptContext() const { return m_context; }

 protected:
  // The last Release destroys the object: unadvised from the editor, the
  // partners released.
  virtual ~CodeComplete();

  // The metadata object has an open database (the vocabulary lists are
  // offered only then).
  bool HasOpenDatabase() const;
  // The edited file's database key through `metadata`, empty when it
  // cannot be resolved.
  std::string DocumentFileKey(ICodeMetadata* metadata);
  // The text of the chosen entry and the caption of its list; false (both
  // empty) when the request continues no entry.
  bool ReadChosenEntry(std::string& text, std::string& caption);
  hintwise::CompletionList VocabularyList(std::span<const char* const> words, std::int32_t image) const;

  ICodeDataStructure* m_codeDataStructure = nullptr;  // owned reference
  ICodeMetadata* m_metadata = nullptr;                // owned reference
  IEditorControl* m_editor = nullptr;                 // owned reference
  bool m_advised = false;                             // the sink is advised on m_editor
  std::uint32_t m_cookie = 0;                         // of that advise
  // The context the last context query kept (hasBlock false at first).
  hintwise::impl::ParameterBlockContext m_context;
  // The list entry of the current list request (not owned).
  IEditorListEntry* m_chosenEntry = nullptr;
  // Set while editor command 1001 is handled: list requests then count as automatic.
  bool m_commandActive = false;

 private:
  // The sink of the editor's events: an object of its own, counted, that
  // does not hold the service (the editor's reference to it would keep the
  // service alive). The service detaches it when it goes; an editor that
  // still holds it (an event being delivered) then reaches nothing.
  class EditorSink final : public _IEditorControlEvents {
   public:
    explicit EditorSink(CodeComplete* owner) : owner_(owner) {}
    void Detach() { owner_ = nullptr; }
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override;
    HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t count, LCID, DISPID* ids) override;
    // Routes events 15, 18, 26, 28, 29, 500 and 501 to their handlers, the
    // service held while one runs (a host may let it go meanwhile); S_OK
    // for every event, whatever its arguments.
    HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override;

   private:
    ~EditorSink() = default;
    CodeComplete* owner_;  // not held; null once the service is gone
    ULONG count_ = 1;
  };

  void unadvise();
  bool advise();
  HRESULT fire(DISPID id, VARIANT* reversedArgs, std::uint32_t count);

  std::atomic<ULONG> count_{1};
  ModuleLockHolder lock_;
  ConnectionPoints points_{this, {_ICodeCompleteEvents::IID_, IPropertyNotifySink::IID_}};
  EditorSink* sink_ = new (std::nothrow) EditorSink(this);  // one reference; null: never advised
};

}  // namespace codemere
