// The editor control's interfaces: the editor itself (IEditorControl), the
// range, position, list, list entry and word cursor objects it hands out or
// takes, and its events. Lines and columns count from 0; text crosses as
// BSTR and is held by the editor in code page 1252. Every operation answers
// E_POINTER for a null out argument and E_INVALIDARG for a write outside the
// buffer; reads outside the buffer are clamped to it.
#pragma once
#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

// The editor's type library (its events are described there).
constexpr GUID LIBID_EditorControl = {0x9B021B14, 0xC55B, 0x4D74, {0xBF, 0x21, 0xDE, 0x74, 0x3E, 0x99, 0x0F, 0x11}};

struct IEditorList;

// A span of the buffer: start and end positions. Setters refuse negatives.
struct IEditorRange : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0xC6A39E49, 0x8BCB, 0x447D, {0x96, 0x81, 0xBC, 0x81, 0x9F, 0x6D, 0x58, 0x91}};
  virtual HRESULT SetStartLine(int32_t line) = 0;
  virtual HRESULT GetStartLine(int32_t* line) = 0;
  virtual HRESULT SetStartColumn(int32_t column) = 0;
  virtual HRESULT GetStartColumn(int32_t* column) = 0;
  virtual HRESULT SetEndLine(int32_t line) = 0;
  virtual HRESULT GetEndLine(int32_t* line) = 0;
  virtual HRESULT SetEndColumn(int32_t column) = 0;
  virtual HRESULT GetEndColumn(int32_t* column) = 0;
};
constexpr CLSID CLSID_EditorRange = {0x87A46E0A, 0xC84D, 0x4132, {0x80, 0xBC, 0x5D, 0x13, 0x7D, 0xBF, 0xC4, 0x2B}};

// One place of the buffer. Setters refuse negatives.
struct IEditorPosition : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x11E6389B, 0x3944, 0x4B95, {0x9E, 0xEB, 0x6D, 0xD1, 0xBC, 0x9B, 0x78, 0x5D}};
  virtual HRESULT SetLine(int32_t line) = 0;
  virtual HRESULT GetLine(int32_t* line) = 0;
  virtual HRESULT SetColumn(int32_t column) = 0;
  virtual HRESULT GetColumn(int32_t* column) = 0;
};
constexpr CLSID CLSID_EditorPosition = {0x068F4F0E, 0x4903, 0x4D3E, {0x8B, 0x1D, 0x86, 0xEE, 0x62, 0xDF, 0xB0, 0x02}};

// One entry of a list. An entry lives as long as its list: its references
// are the list's. Flags read back as 1 or 0.
struct IEditorListEntry : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0xED38CEF3, 0x9B75, 0x43D7, {0x83, 0x05, 0xA5, 0x16, 0x3F, 0x8D, 0xE9, 0xF8}};
  virtual HRESULT GetList(IEditorList** list) = 0;
  virtual HRESULT GetEntryText(BSTR* text) = 0;
  virtual HRESULT GetDescription(BSTR* text) = 0;
  virtual HRESULT GetImage(int16_t* image) = 0;
  virtual HRESULT SetChainsList(int32_t chains) = 0;  // the entry leads to a further list
  virtual HRESULT GetChainsList(int32_t* chains) = 0;
  virtual HRESULT SetPlain(int32_t plain) = 0;        // an ordinary entry (the default)
  virtual HRESULT GetPlain(int32_t* plain) = 0;
  virtual HRESULT SetInsertText(BSTR text) = 0;       // inserted instead of the entry text
  virtual HRESULT GetInsertText(BSTR* text) = 0;
};

// A completion list or parameter tip: image strip handle, caption, browse
// flag and entries in the order added.
struct IEditorList : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x3CABC0CC, 0x349C, 0x4498, {0xA6, 0x83, 0x65, 0x97, 0x5C, 0x9E, 0xAA, 0x1B}};
  virtual HRESULT SetImageList(uint32_t images) = 0;
  virtual HRESULT GetImageList(uint32_t* images) = 0;
  virtual HRESULT SetCaption(BSTR caption) = 0;
  virtual HRESULT GetCaption(BSTR* caption) = 0;
  virtual HRESULT SetBrowseList(int32_t browse) = 0;
  virtual HRESULT GetBrowseList(int32_t* browse) = 0;
  // A new entry (plain, no chains, no insert text) at the end of the list.
  virtual HRESULT AddEntry(BSTR text, BSTR description, int16_t image, IEditorListEntry** entry) = 0;
  virtual HRESULT GetEntryCount(int32_t* count) = 0;
  virtual HRESULT GetEntry(int32_t index, IEditorListEntry** entry) = 0;  // E_INVALIDARG outside
};
constexpr CLSID CLSID_EditorList = {0xD07A0DDD, 0x22CA, 0x4CE7, {0x93, 0x72, 0x3B, 0xDB, 0x6E, 0x6A, 0x93, 0x34}};

// Walks the words of the buffer. A word is a run of identifier characters
// (letters, digits, "_", "@", "#", "$") or any other single non-blank
// character; "Case" followed by blanks and "Begin" or "End" is one word,
// read with one blank between its parts. Placed just after a blank, the
// first step back reaches that blank as a word of its own (" ").
struct IEditorWordCursor : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x18A7DE29, 0x9BF7, 0x4FD3, {0xA5, 0xCB, 0xDF, 0x00, 0x6A, 0x33, 0xA5, 0x1A}};
  // Place the cursor (it then stands on no word); a line outside the buffer
  // or a negative column is refused.
  virtual HRESULT SetLine(int32_t line) = 0;
  virtual HRESULT SetColumn(int32_t column) = 0;
  // The cursor sees nothing beyond `chars` characters after its place (its
  // word's end, else its column) on its line, nor the lines below; -1 lifts
  // the limit.
  virtual HRESULT SetEndLimit(int32_t chars) = 0;
  // backward 1: to the preceding word, 0: to the following one. lineOnly 1:
  // only on the cursor's line. E_FAIL when there is none; the cursor then
  // stands before the line's first word (after its last, going forward), or
  // at the buffer's edge, on no word.
  virtual HRESULT StepWord(int32_t backward, int32_t lineOnly) = 0;
  virtual HRESULT GetCursorText(BSTR* text) = 0;  // "" on no word
  // Looks, after the cursor's word and within `lines` lines below it, for
  // the keyword that closes the block the word opens (blocks of kinds that
  // nest are paired; comment and string text is skipped). *found 0 when the
  // word opens no block or no end is there. flags must be 0; E_FAIL on no
  // word.
  virtual HRESULT FindBlockEnd(int32_t flags, int32_t lines, VARIANT_BOOL* found) = 0;
  virtual HRESULT GetFoundColumn(int32_t* column) = 0;  // E_FAIL before an end was found
  virtual HRESULT GetFoundLine(int32_t* line) = 0;
};

// The editor. The six operations the code model calls keep their table
// slots (counted from 0, IUnknown's three first): GetText 14, SetLineMarker
// 131, GetLineMarker 132, GetCodeMetadata 205, ClearLineMarkers 207,
// FindLineMarker 208; the slots between are the editor's other operations
// and reserved ones (E_NOTIMPL). EDITCTL_SLOT checks, as the interface is
// compiled, that every slot is declared where its number says.
#define EDITCTL_SLOT(n) static_assert(__COUNTER__ - SLOT_BASE_ == (n), "IEditorControl slot " #n " out of place");
#define EDITCTL_RESERVED(n) \
  EDITCTL_SLOT(n)           \
  virtual HRESULT Reserved##n() { return E_NOTIMPL; }
#define EDITCTL_RESERVED10(t)                                                                           \
  EDITCTL_RESERVED(t##0) EDITCTL_RESERVED(t##1) EDITCTL_RESERVED(t##2) EDITCTL_RESERVED(t##3)          \
      EDITCTL_RESERVED(t##4) EDITCTL_RESERVED(t##5) EDITCTL_RESERVED(t##6) EDITCTL_RESERVED(t##7)      \
          EDITCTL_RESERVED(t##8) EDITCTL_RESERVED(t##9)

struct IEditorControl : IUnknown {
  using Base = IUnknown;
  static constexpr IID IID_ = {0x320A4C97, 0x6B54, 0x429D, {0xAF, 0x99, 0x66, 0x88, 0x17, 0xFC, 0x27, 0x2C}};
  enum : int { SLOT_BASE_ = __COUNTER__ - 2 };

  EDITCTL_SLOT(3) virtual HRESULT GetLineCount(int32_t* count) = 0;
  // A new range from the selection's anchor to the caret (its end); flags 0 or 1.
  EDITCTL_SLOT(4) virtual HRESULT GetSelection(int32_t flags, IEditorRange** range) = 0;
  EDITCTL_SLOT(5) virtual HRESULT GetLineText(int32_t line, BSTR* text) = 0;
  EDITCTL_SLOT(6) virtual HRESULT GetLineLength(int32_t line, int32_t* length) = 0;
  // Replaces the range (its two ends in either order) by the text, whose
  // "\r\n" or "\n" break lines. Markers stay with their lines' text; a line
  // whose text is removed loses its marker.
  EDITCTL_SLOT(7) virtual HRESULT ReplaceText(BSTR text, IEditorRange* range) = 0;
  // A new line (text without breaks) at index `line` (0 to the line count).
  EDITCTL_SLOT(8) virtual HRESULT InsertLine(int32_t line, BSTR text) = 0;
  // Commands 259 and 260 ask the sinks for a completion list and 262 for a
  // parameter tip (event 26, not automatic, no entry); the argument is not
  // used. E_INVALIDARG for other commands.
  EDITCTL_SLOT(9) virtual HRESULT ExecuteCommand(int32_t command, VARIANT argument) = 0;
  // Syntax class 1001: the position lies inside a metadata-tag block ("{" as
  // the first character of a line, up to "}"). E_INVALIDARG for other classes.
  EDITCTL_SLOT(10) virtual HRESULT IsSyntaxClassAt(IEditorPosition* position, int32_t syntaxClass,
                                                   VARIANT_BOOL* inClass) = 0;
  // The identifier characters around the position, with `before` extra
  // characters allowed before it and `after` after it (null: none).
  EDITCTL_SLOT(11) virtual HRESULT GetWordAt(IEditorPosition* position, BSTR before, BSTR after, BSTR* word) = 0;
  EDITCTL_SLOT(12) virtual HRESULT CreateWordCursor(IEditorWordCursor** cursor) = 0;
  EDITCTL_RESERVED(13)
  // The range's text with "\n" between lines; a null range: the whole buffer.
  EDITCTL_SLOT(14) virtual HRESULT GetText(IEditorRange* range, BSTR* text) = 0;
  EDITCTL_RESERVED(15) EDITCTL_RESERVED(16) EDITCTL_RESERVED(17) EDITCTL_RESERVED(18) EDITCTL_RESERVED(19)
  EDITCTL_RESERVED10(2) EDITCTL_RESERVED10(3) EDITCTL_RESERVED10(4) EDITCTL_RESERVED10(5) EDITCTL_RESERVED10(6)
  EDITCTL_RESERVED10(7) EDITCTL_RESERVED10(8) EDITCTL_RESERVED10(9) EDITCTL_RESERVED10(10) EDITCTL_RESERVED10(11)
  EDITCTL_RESERVED10(12) EDITCTL_RESERVED(130)
  // The line carries the marker id from now on (replacing its own; the id
  // leaves any other line); id 0 removes the line's marker, negatives are
  // refused.
  EDITCTL_SLOT(131) virtual HRESULT SetLineMarker(int32_t line, int32_t id) = 0;
  // The line's marker; S_FALSE and *id untouched when it carries none,
  // E_INVALIDARG (untouched) for a line outside the buffer.
  EDITCTL_SLOT(132) virtual HRESULT GetLineMarker(int32_t line, int32_t* id) = 0;
  EDITCTL_RESERVED(133) EDITCTL_RESERVED(134) EDITCTL_RESERVED(135) EDITCTL_RESERVED(136) EDITCTL_RESERVED(137)
  EDITCTL_RESERVED(138) EDITCTL_RESERVED(139)
  EDITCTL_RESERVED10(14) EDITCTL_RESERVED10(15) EDITCTL_RESERVED10(16) EDITCTL_RESERVED10(17) EDITCTL_RESERVED10(18)
  EDITCTL_RESERVED10(19)
  EDITCTL_RESERVED(200) EDITCTL_RESERVED(201) EDITCTL_RESERVED(202) EDITCTL_RESERVED(203) EDITCTL_RESERVED(204)
  // A reference to the metadata object the host associated with the editor;
  // E_FAIL (null) when there is none.
  EDITCTL_SLOT(205) virtual HRESULT GetCodeMetadata(IUnknown** metadata) = 0;
  EDITCTL_RESERVED(206)
  EDITCTL_SLOT(207) virtual HRESULT ClearLineMarkers() = 0;
  // The line the id stands on now; S_FALSE and *line untouched when none.
  EDITCTL_SLOT(208) virtual HRESULT FindLineMarker(int32_t id, int32_t* line) = 0;
};

#undef EDITCTL_RESERVED10
#undef EDITCTL_RESERVED
#undef EDITCTL_SLOT

// The editor's events (a dispinterface), fired synchronously on the editor's
// thread, sink by sink in connection order, ending at the first sink that
// fails. Interface arguments are VT_UNKNOWN (null when absent); answers are
// VT_BYREF arguments that the editor reads back.
struct _IEditorControlEvents : IDispatch {
  using Base = IDispatch;
  static constexpr IID IID_ = {0x5B7FC2B1, 0x4494, 0x41C3, {0xAB, 0x86, 0xC8, 0x35, 0xAD, 0x09, 0xDF, 0x01}};
};

enum : DISPID {
  DISPID_EDITOR_COMMAND = 15,          // (I4 command)
  DISPID_EDITOR_KEY = 18,              // (I4 key, I4 second value) before the key acts
  DISPID_EDITOR_SHOWLIST = 26,         // (I4 list command, BOOL automatic, UNKNOWN entry, BYREF UNKNOWN list)
  DISPID_EDITOR_QUICKINFO = 28,        // (I4 line, I4 column, BYREF BSTR tip)
  DISPID_EDITOR_MEMBERLIST = 29,       // (UNKNOWN range to fill, UNKNOWN chosen entry)
  DISPID_EDITOR_QUERYCONTEXT = 500,    // (BYREF I4 line, column, argument index, argument step, kind)
  DISPID_EDITOR_QUERYPARAMETER = 501,  // (BSTR text, I4 index, I4 count, BYREF I4 start, end, kind)
};

// Editor commands and list commands.
enum : int32_t {
  EDITOR_CMD_LIST = 259,
  EDITOR_CMD_LIST_ALT = 260,
  EDITOR_CMD_TIP = 262,
  EDITOR_CMD_BLANK_TYPED = 1001,  // event 15 after a blank is typed
  EDITOR_SYNTAX_TAG_BLOCK = 1001,
  EDITOR_KEY_LINE_FEED = 10,
};
// Answer kinds of the by-reference queries.
enum : int32_t { EDITOR_ANSWER_NONE = 1, EDITOR_ANSWER_GIVEN = 2 };
