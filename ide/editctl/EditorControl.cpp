/*
 * Exposes an EditorBuffer through COM methods and raises events to connected sinks, keeping a
 * selection as an anchor and a caret. The COM methods run inside ComBody and note the operation
 * before they check arguments, so refused calls are noted too. Edits pass through Replace or
 * InsertLineAt, which change the buffer and then shift anchor and caret so that both remain valid
 * positions. Events take their arguments in declared order, and sinks answer by writing through
 * by-reference arguments into locals of the firing method.
 */
#include "ide/editctl/EditorControl.h"

#include <algorithm>

#include "ide/editctl/EditorPosition.h"
#include "ide/editctl/EditorRange.h"
#include "ide/editctl/EditorText.h"
#include "ide/editctl/EditorWordCursor.h"
#include "ide/editctl/EditorWords.h"

namespace editctl {

namespace {
HRESULT textOut(const std::string& text, BSTR* out) {
  *out = ToBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

VARIANT i4(int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
VARIANT unknown(IUnknown* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = value;  // borrowed for the event
  return v;
}
// The variant carries only the address, so the variable behind it must outlive the event call and
// have the type that vt names.
VARIANT byRef(VARTYPE vt, void* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VARTYPE(VT_BYREF | vt);
  v.byref = value;
  return v;
}
}  // namespace

void EditorControl::Load(const std::string& text) {
  buffer_.Load(text);
  caret_ = anchor_ = EditorPos{};
}

// Both ends are checked before either is stored, so a refused call leaves the old selection. The
// caret may lie before the anchor.
bool EditorControl::Select(EditorPos anchor, EditorPos caret) {
  if (!buffer_.Valid(anchor) || !buffer_.Valid(caret)) return false;
  anchor_ = anchor;
  caret_ = caret;
  return true;
}

// Positions outside the buffer are refused, not clamped, while reversed ends are accepted and
// swapped. The swap must come before the buffer edit and before Moved, as both rely on from <= to.
// A caret at the end of a non-empty range lands after the new text; one at its start stays there.
bool EditorControl::Replace(EditorPos from, EditorPos to, const std::string& text, EditorPos* end) {
  if (!buffer_.Valid(from) || !buffer_.Valid(to)) return false;
  if (to < from) std::swap(from, to);
  EditorPos last = buffer_.Replace(from, to, text);
  caret_ = EditorBuffer::Moved(caret_, from, to, last);
  anchor_ = EditorBuffer::Moved(anchor_, from, to, last);
  if (end) *end = last;
  return true;
}

bool EditorControl::InsertLineAt(int32_t line, const std::string& text) {
  // A line equal to the count is allowed and appends. A '\n' is refused because the buffer stores
  // this text as a single line without splitting it.
  if (line < 0 || line > buffer_.LineCount() || text.find('\n') != std::string::npos) return false;
  buffer_.InsertLine(line, text);
  if (caret_.line >= line) ++caret_.line;
  if (anchor_.line >= line) ++anchor_.line;
  return true;
}

HRESULT EditorControl::GetLineCount(int32_t* count) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::GetLineCount);
    if (!count) return E_POINTER;
    *count = buffer_.LineCount();
    return S_OK;
  });
}

HRESULT EditorControl::GetSelection(int32_t flags, IEditorRange** range) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::GetSelection, flags);
    if (!range) return E_POINTER;
    *range = nullptr;
    if (flags != 0 && flags != 1) return E_INVALIDARG;
    // The range is built anchor first, so a selection made backwards is handed over with its ends
    // reversed.
    auto* r = new (std::nothrow) EditorRange(anchor_, caret_);
    if (!r) return E_OUTOFMEMORY;
    *range = r;
    return S_OK;
  });
}

HRESULT EditorControl::GetLineText(int32_t line, BSTR* text) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::GetLineText, line);
    if (!text) return E_POINTER;
    return textOut(buffer_.Line(buffer_.ClampLine(line)), text);
  });
}

HRESULT EditorControl::GetLineLength(int32_t line, int32_t* length) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::GetLineLength, line);
    if (!length) return E_POINTER;
    *length = int32_t(buffer_.Line(buffer_.ClampLine(line)).size());
    return S_OK;
  });
}

HRESULT EditorControl::ReplaceText(BSTR text, IEditorRange* range) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::ReplaceText);
    if (!range) return E_INVALIDARG;
    EditorPos from, to;
    if (!ReadRange(range, &from, &to)) return E_INVALIDARG;
    return Replace(from, to, FromBstr(text)) ? S_OK : E_INVALIDARG;
  });
}

HRESULT EditorControl::InsertLine(int32_t line, BSTR text) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::InsertLine, line);
    return InsertLineAt(line, FromBstr(text)) ? S_OK : E_INVALIDARG;
  });
}

// The argument affects only what is noted; the sinks receive just the command, a false automatic
// flag and a null entry. The list they answer with is kept by FireShowList, and the call succeeds
// even when there is none.
HRESULT EditorControl::ExecuteCommand(int32_t command, VARIANT argument) {
  return ComBody([&]() -> HRESULT {
    // The call log marks an argument left out (VT_ERROR, DISP_E_PARAMNOTFOUND) with 1.
    const bool absent = argument.vt == VT_ERROR && argument.scode == DISP_E_PARAMNOTFOUND;
    note(EditorOp::ExecuteCommand, command, absent ? 1 : 0);
    if (command != EDITOR_CMD_LIST && command != EDITOR_CMD_LIST_ALT && command != EDITOR_CMD_TIP) return E_INVALIDARG;
    FireShowList(command, false, nullptr);
    return S_OK;
  });
}

HRESULT EditorControl::IsSyntaxClassAt(IEditorPosition* position, int32_t syntaxClass, VARIANT_BOOL* inClass) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::IsSyntaxClassAt, syntaxClass);
    if (!inClass) return E_POINTER;
    EditorPos place;
    if (!position || !ReadPosition(position, &place) || syntaxClass != EDITOR_SYNTAX_TAG_BLOCK) return E_INVALIDARG;
    *inClass = InTagBlock(buffer_, place) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT EditorControl::GetWordAt(IEditorPosition* position, BSTR before, BSTR after, BSTR* word) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::GetWordAt);
    if (!word) return E_POINTER;
    *word = nullptr;
    EditorPos place;
    if (!position || !ReadPosition(position, &place)) return E_INVALIDARG;
    // Clamped so the line lookup and the column handed to WordAround stay within the buffer.
    place = buffer_.Clamp(place);
    return textOut(WordAround(buffer_.Line(place.line), place.column, FromBstr(before), FromBstr(after)), word);
  });
}

HRESULT EditorControl::CreateWordCursor(IEditorWordCursor** cursor) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::CreateWordCursor);
    if (!cursor) return E_POINTER;
    *cursor = nullptr;
    auto* c = new (std::nothrow) EditorWordCursor(*this);
    if (!c) return E_OUTOFMEMORY;
    *cursor = c;
    return S_OK;
  });
}

HRESULT EditorControl::GetText(IEditorRange* range, BSTR* text) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::GetText);
    if (!text) return E_POINTER;
    *text = nullptr;
    // No range means the whole text.
    if (!range) return textOut(buffer_.Text(), text);
    EditorPos from, to;
    if (!ReadRange(range, &from, &to)) return E_INVALIDARG;
    // Unlike ReplaceText, reading tolerates ends outside the buffer. Clamping comes before the
    // ordering test, so the swap sees the positions TextOf will use.
    from = buffer_.Clamp(from);
    to = buffer_.Clamp(to);
    if (to < from) std::swap(from, to);
    return textOut(buffer_.TextOf(from, to), text);
  });
}

HRESULT EditorControl::SetLineMarker(int32_t line, int32_t id) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::SetLineMarker, line, id);
    // Checked here because the buffer indexes its lines without a bounds check. An id of 0 passes
    // and removes the line's marker.
    if (line < 0 || line >= buffer_.LineCount() || id < 0) return E_INVALIDARG;
    buffer_.SetMarker(line, id);
    return S_OK;
  });
}

HRESULT EditorControl::GetLineMarker(int32_t line, int32_t* id) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::GetLineMarker, line);
    if (!id) return E_POINTER;
    if (line < 0 || line >= buffer_.LineCount()) return E_INVALIDARG;
    int32_t marker = buffer_.Marker(line);
    // S_FALSE reports a valid line without a marker and leaves *id unwritten, so callers must test
    // for S_OK, not just for success.
    if (!marker) return S_FALSE;
    *id = marker;
    return S_OK;
  });
}

HRESULT EditorControl::GetCodeMetadata(IUnknown** metadata) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::GetCodeMetadata);
    if (!metadata) return E_POINTER;
    *metadata = ComRef<IUnknown>(metadata_).detach();
    return *metadata ? S_OK : E_FAIL;
  });
}

HRESULT EditorControl::ClearLineMarkers() {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::ClearLineMarkers);
    buffer_.ClearMarkers();
    return S_OK;
  });
}

HRESULT EditorControl::FindLineMarker(int32_t id, int32_t* line) {
  return ComBody([&]() -> HRESULT {
    note(EditorOp::FindLineMarker, id);
    if (!line) return E_POINTER;
    int32_t found = buffer_.FindMarker(id);
    // S_FALSE leaves *line unwritten. Ids of 0 or below end here too, since FindMarker answers -1
    // for them.
    if (found < 0) return S_FALSE;
    *line = found;
    return S_OK;
  });
}

// DISPPARAMS holds arguments last to first, so FireKey's key travels at index 1 and its second
// value at index 0. The reversed variants are plain copies: by-reference ones still point at the
// caller's locals, and ownership of strings and objects stays with the caller.
void EditorControl::fire(DISPID id, VARIANT* args, uint32_t count) {
  std::vector<VARIANT> reversed(args, args + count);
  std::reverse(reversed.begin(), reversed.end());
  DISPPARAMS params{reversed.data(), nullptr, count, 0};
  ComRef<IEditorControl> self = ComRef<IEditorControl>::Share(this);  // a sink may drop the last reference
  points_.point(_IEditorControlEvents::IID_)->fireUntilFailure(id, &params);
}

void EditorControl::FireCommand(int32_t command) {
  VARIANT args[] = {i4(command)};
  fire(DISPID_EDITOR_COMMAND, args, 1);
}

void EditorControl::FireKey(int32_t key, int32_t second) {
  VARIANT args[] = {i4(key), i4(second)};
  fire(DISPID_EDITOR_KEY, args, 2);
}

ComRef<IEditorList> EditorControl::FireShowList(int32_t command, bool automatic, IEditorListEntry* entry) {
  IUnknown* answer = nullptr;
  VARIANT flag;
  VariantInit(&flag);
  flag.vt = VT_BOOL;
  flag.boolVal = automatic ? VARIANT_TRUE : VARIANT_FALSE;
  VARIANT args[] = {i4(command), flag, unknown(entry), byRef(VT_UNKNOWN, &answer)};
  fire(DISPID_EDITOR_SHOWLIST, args, 4);
  // Adopt takes over the reference the sink stored in answer, so it is released here and not
  // counted twice.
  ComRef<IUnknown> held = ComRef<IUnknown>::Adopt(answer);
  ComRef<IEditorList> list;
  if (held) held->QueryInterface(IEditorList::IID_, list.putVoid());
  // Replaced on every firing, so an event without a usable list also drops the previous one.
  shownList_ = list;
  return list;
}

bool EditorControl::FireQuickInfo(int32_t line, int32_t column, std::string* tip) {
  BSTR answer = nullptr;
  VARIANT args[] = {i4(line), i4(column), byRef(VT_BSTR, &answer)};
  fire(DISPID_EDITOR_QUICKINFO, args, 3);
  // Tested on the pointer, not the text, so a zero-length string from a sink still counts as an
  // answer. The string belongs to this method once written, hence the free below.
  bool written = answer != nullptr;
  if (tip) *tip = FromBstr(answer);
  SysFreeString(answer);
  return written;
}

void EditorControl::FireMemberList(IEditorRange* range, IEditorListEntry* entry) {
  VARIANT args[] = {unknown(range), unknown(entry)};
  fire(DISPID_EDITOR_MEMBERLIST, args, 2);
}

EditorControl::ContextAnswer EditorControl::FireQueryContext() {
  ContextAnswer a;
  // The sinks write straight into the fields of a; a field none of them writes keeps its initial
  // value.
  VARIANT args[] = {byRef(VT_I4, &a.line), byRef(VT_I4, &a.column), byRef(VT_I4, &a.argumentIndex),
                    byRef(VT_I4, &a.argumentStep), byRef(VT_I4, &a.kind)};
  fire(DISPID_EDITOR_QUERYCONTEXT, args, 5);
  return a;
}

EditorControl::ParameterAnswer EditorControl::FireQueryParameter(const std::string& text, int32_t index,
                                                                 int32_t count) {
  ParameterAnswer a;
  VARIANT t;
  VariantInit(&t);
  t.vt = VT_BSTR;
  t.bstrVal = ToBstr(text);
  VARIANT args[] = {t, i4(index), i4(count), byRef(VT_I4, &a.start), byRef(VT_I4, &a.end), byRef(VT_I4, &a.kind)};
  fire(DISPID_EDITOR_QUERYPARAMETER, args, 6);
  // Frees the string once, through t. The copies in args and in fire share the same pointer and
  // must not be cleared as well.
  VariantClear(&t);
  return a;
}

}  // namespace editctl
