/*
 * Drives one editor control from the host's side, mixing direct edits with the events a component
 * would see around them. Typed text goes through insert(), which replaces the span from anchor to
 * caret and then collapses both to the end of the new text, so successive pieces follow one
 * another. Event helpers call the control and turn what the sinks wrote back into plain values.
 */
#include "ide/editctl/EditorHost.h"

#include <fstream>
#include <iterator>

#include "ide/editctl/EditorRange.h"

namespace editctl {

// The host owns the reference the control is created with and gives it up in the destructor; a
// component holding its own reference can keep the control alive longer.
EditorHost::EditorHost() : editor_(new EditorControl) {}
EditorHost::~EditorHost() { editor_->Release(); }

IEditorControl* EditorHost::Control() const { return editor_; }

bool EditorHost::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error is caught before Load, so a partial text never replaces the buffer.
  if (in.bad()) return false;
  editor_->Load(text);
  return true;
}

void EditorHost::LoadText(const std::string& text) { editor_->Load(text); }

std::string EditorHost::Line(int32_t line) const {
  const EditorBuffer& b = editor_->Buffer();
  return line >= 0 && line < b.LineCount() ? b.Line(line) : std::string();
}

bool EditorHost::SetCaret(int32_t line, int32_t column) {
  EditorPos p{line, column};
  return editor_->Select(p, p);
}

void EditorHost::insert(const std::string& text) {
  EditorPos end;
  if (editor_->Replace(editor_->Anchor(), editor_->Caret(), text, &end)) editor_->Select(end, end);
}

void EditorHost::Type(const std::string& text) {
  std::string run;
  // An empty run is skipped: inserting it would delete a selection before the line feed's key
  // event is raised.
  auto flush = [&] {
    if (!run.empty()) insert(run);
    run.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only a "\r" directly before "\n" is dropped. Typing "a.b\r\n" inserts "a.", raises event 26,
    // inserts "b", raises event 18 and then inserts "\n".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      flush();
      editor_->FireKey(EDITOR_KEY_LINE_FEED, 0);
      insert("\n");
    } else if (c == ' ') {
      run += c;
      flush();
      editor_->FireCommand(EDITOR_CMD_BLANK_TYPED);
    } else if (c == '.') {
      run += c;
      flush();
      editor_->FireShowList(EDITOR_CMD_LIST, true, nullptr);
    } else {
      run += c;
    }
  }
  flush();
}

ComRef<IEditorList> EditorHost::Fire26(int32_t command, bool automatic, IEditorListEntry* entry) {
  return editor_->FireShowList(command, automatic, entry);
}

std::optional<std::string> EditorHost::Fire28(int32_t line, int32_t column) {
  std::string tip;
  if (!editor_->FireQuickInfo(line, column, &tip)) return std::nullopt;
  return tip;
}

EditorHost::Span EditorHost::Fire29(IEditorListEntry* entry) {
  EditorPos caret = editor_->Caret();
  // Both ends start at the caret, which is what the span reports if no sink changes them. The
  // range must be read before this reference is released.
  auto* range = new EditorRange(caret, caret);
  editor_->FireMemberList(range, entry);
  Span s;
  ReadRange(range, &s.start, &s.end);
  range->Release();
  return s;
}

HRESULT EditorHost::ExecuteCommand(int32_t command) {
  VARIANT missing;
  VariantInit(&missing);
  // Automation's form for an omitted optional argument.
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  return editor_->ExecuteCommand(command, missing);
}

std::vector<EditorCall> EditorHost::MarkerCalls() const {
  std::vector<EditorCall> out;
  for (const EditorCall& c : editor_->Calls())
    if (c.op == EditorOp::SetLineMarker || c.op == EditorOp::GetLineMarker || c.op == EditorOp::ClearLineMarkers ||
        c.op == EditorOp::FindLineMarker)
      out.push_back(c);
  return out;
}

}  // namespace editctl
