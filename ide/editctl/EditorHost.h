// The host's side of the editor control, for tests and tools: it makes an
// editor, fills it from a file or a text, moves the caret and the
// selection, types as a user would and raises the editor's events as the
// development environment's editor does, reading the sinks' answers back.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ide/editctl/EditorControl.h"

namespace editctl {

class EditorHost {
 public:
  EditorHost();
  ~EditorHost();
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  // The editor (no new reference): what the host hands to the components.
  IEditorControl* Control() const;
  EditorControl& Editor() const { return *editor_; }

  // The file's bytes as 1252 text; false (buffer unchanged) when it cannot be read.
  bool LoadFile(const std::string& path);
  void LoadText(const std::string& text);
  std::string Text() const { return editor_->Buffer().Text(); }
  int32_t LineCount() const { return editor_->Buffer().LineCount(); }
  std::string Line(int32_t line) const;  // "" outside the buffer

  // Caret (and anchor) at the place; false when it lies outside the buffer.
  bool SetCaret(int32_t line, int32_t column);
  bool Select(EditorPos anchor, EditorPos caret) { return editor_->Select(anchor, caret); }
  EditorPos Caret() const { return editor_->Caret(); }
  EditorPos Anchor() const { return editor_->Anchor(); }
  bool Replace(EditorPos from, EditorPos to, const std::string& text) { return editor_->Replace(from, to, text); }

  // Types the text at the caret (replacing a selection first). A line feed
  // ("\n" or "\r\n") raises event 18 (key 10) before the break goes in; a
  // blank raises event 15 with command 1001 once it is in, and "." event 26
  // (list command 259, automatic) once it is in.
  void Type(const std::string& text);

  // Raises event 26; the list the sinks answered (also kept as the shown list).
  ComRef<IEditorList> Fire26(int32_t command, bool automatic, IEditorListEntry* entry);
  // Raises event 28; the tip, or nothing when no sink wrote one.
  std::optional<std::string> Fire28(int32_t line, int32_t column);
  // Raises event 29 with a range at the caret; the range as the sinks left it.
  struct Span {
    EditorPos start, end;
  };
  Span Fire29(IEditorListEntry* entry);
  EditorControl::ContextAnswer Fire500() { return editor_->FireQueryContext(); }
  EditorControl::ParameterAnswer Fire501(const std::string& text, int32_t index, int32_t count) {
    return editor_->FireQueryParameter(text, index, count);
  }
  // As a component's ExecuteCommand call.
  HRESULT ExecuteCommand(int32_t command);

  // The metadata object GetCodeMetadata hands out (null: none).
  void SetCodeMetadata(IUnknown* metadata) { editor_->SetCodeMetadata(metadata); }
  IEditorList* ShownList() const { return editor_->ShownList(); }

  // The calls made through IEditorControl, in order, and the marker calls
  // (SetLineMarker, GetLineMarker, ClearLineMarkers, FindLineMarker) alone.
  const std::vector<EditorCall>& Calls() const { return editor_->Calls(); }
  std::vector<EditorCall> MarkerCalls() const;
  void ClearCalls() { editor_->ClearCalls(); }

 private:
  void insert(const std::string& text);
  EditorControl* editor_;
};

}  // namespace editctl
