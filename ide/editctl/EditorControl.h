// EditorControl: the editor object behind IEditorControl. It owns the
// buffer, the caret and the selection's anchor, the metadata object the host
// associated with it and the list it shows last, and fires its events to the
// sinks connected through IConnectionPointContainer. Every call through
// IEditorControl is noted, in order, for hosts that check what a component
// asked of the editor.
#pragma once
#include <string>
#include <vector>

#include "ide/editctl/EditorBuffer.h"
#include "ide/editctl/EditorInterfaces.h"
#include "ide/editctl/EditorModule.h"
#include "platform/com/comobject.h"
#include "platform/com/comref.h"
#include "platform/com/connpoint.h"

namespace editctl {

// The operations of IEditorControl, as noted.
enum class EditorOp {
  GetLineCount, GetSelection, GetLineText, GetLineLength, ReplaceText, InsertLine, ExecuteCommand,
  IsSyntaxClassAt, GetWordAt, CreateWordCursor, GetText, SetLineMarker, GetLineMarker, GetCodeMetadata,
  ClearLineMarkers, FindLineMarker,
};
// One call: SetLineMarker (line, id), GetLineMarker (line), FindLineMarker
// (id), ExecuteCommand (command), GetLineText/GetLineLength/InsertLine
// (line), GetSelection (flags), IsSyntaxClassAt (class); 0 where unused.
struct EditorCall {
  EditorOp op;
  int32_t a = 0;
  int32_t b = 0;
  friend bool operator==(const EditorCall&, const EditorCall&) = default;
};

class EditorControl final : public ComObject<EditorControl, IEditorControl, IConnectionPointContainer> {
 public:
  EditorControl() = default;

  // IEditorControl
  HRESULT GetLineCount(int32_t* count) override;
  HRESULT GetSelection(int32_t flags, IEditorRange** range) override;
  HRESULT GetLineText(int32_t line, BSTR* text) override;
  HRESULT GetLineLength(int32_t line, int32_t* length) override;
  HRESULT ReplaceText(BSTR text, IEditorRange* range) override;
  HRESULT InsertLine(int32_t line, BSTR text) override;
  HRESULT ExecuteCommand(int32_t command, VARIANT argument) override;
  HRESULT IsSyntaxClassAt(IEditorPosition* position, int32_t syntaxClass, VARIANT_BOOL* inClass) override;
  HRESULT GetWordAt(IEditorPosition* position, BSTR before, BSTR after, BSTR* word) override;
  HRESULT CreateWordCursor(IEditorWordCursor** cursor) override;
  HRESULT GetText(IEditorRange* range, BSTR* text) override;
  HRESULT SetLineMarker(int32_t line, int32_t id) override;
  HRESULT GetLineMarker(int32_t line, int32_t* id) override;
  HRESULT GetCodeMetadata(IUnknown** metadata) override;
  HRESULT ClearLineMarkers() override;
  HRESULT FindLineMarker(int32_t id, int32_t* line) override;

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override { return points_.enumerate(out); }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { return points_.find(iid, out); }

  // The host's side.
  const EditorBuffer& Buffer() const { return buffer_; }
  // New text; markers go, caret and anchor to the start.
  void Load(const std::string& text);
  EditorPos Caret() const { return caret_; }
  EditorPos Anchor() const { return anchor_; }
  // false (nothing changed) when a position lies outside the buffer.
  bool Select(EditorPos anchor, EditorPos caret);
  // As ReplaceText, with the caret and anchor moving with the text; false
  // when a position lies outside the buffer. *end: where the new text ends.
  bool Replace(EditorPos from, EditorPos to, const std::string& text, EditorPos* end = nullptr);
  // As InsertLine; false for an index outside 0..count or a text with breaks.
  bool InsertLineAt(int32_t line, const std::string& text);
  void SetCodeMetadata(IUnknown* metadata) { metadata_ = ComRef<IUnknown>::Share(metadata); }
  const std::vector<EditorCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // The list the sinks answered the last list request with (null when none).
  IEditorList* ShownList() const { return shownList_.get(); }

  // Events; each answers what the sinks wrote back.
  void FireCommand(int32_t command);
  void FireKey(int32_t key, int32_t second);
  ComRef<IEditorList> FireShowList(int32_t command, bool automatic, IEditorListEntry* entry);
  // The tip, or nothing when no sink wrote one.
  bool FireQuickInfo(int32_t line, int32_t column, std::string* tip);
  void FireMemberList(IEditorRange* range, IEditorListEntry* entry);
  struct ContextAnswer {
    int32_t line = 0, column = 0, argumentIndex = 0, argumentStep = 0, kind = 0;
  };
  ContextAnswer FireQueryContext();
  struct ParameterAnswer {
    int32_t start = 0, end = 0, kind = 0;
  };
  ParameterAnswer FireQueryParameter(const std::string& text, int32_t index, int32_t count);

 private:
  friend class ComObject<EditorControl, IEditorControl, IConnectionPointContainer>;
  ~EditorControl() = default;
  void note(EditorOp op, int32_t a = 0, int32_t b = 0) { calls_.push_back(EditorCall{op, a, b}); }
  // args in natural order; delivery ends at the first sink that fails.
  void fire(DISPID id, VARIANT* args, uint32_t count);

  EditorBuffer buffer_;
  EditorPos caret_, anchor_;
  ComRef<IUnknown> metadata_;
  ComRef<IEditorList> shownList_;
  std::vector<EditorCall> calls_;
  ModuleLockHolder lock_;
  ConnectionPoints points_{this, {_IEditorControlEvents::IID_}};
};

}  // namespace editctl
