// The editor control through IEditorControl, as a component meets it, with
// the host side filling it and raising its events.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ide/editctl/EditorHost.h"
#include "ide/editctl/EditorList.h"
#include "ide/editctl/EditorPosition.h"
#include "ide/editctl/EditorRange.h"
#include "ide/editctl/EditorText.h"

using namespace editctl;

namespace {

// Frees the string it converts, so pass it a BSTR you own and do not touch that BSTR afterwards.
// The tests hand it the strings that the getters return through their out arguments.
std::string take(BSTR text) {
  std::string out = FromBstr(text);
  SysFreeString(text);
  return out;
}

// The two ends are stored as given, neither ordered nor checked against a buffer, which lets the
// tests hand reversed or out-of-range ranges to the control and see how it copes.
ComRef<IEditorRange> range(EditorPos start, EditorPos end) {
  return ComRef<IEditorRange>::Adopt(new EditorRange(start, end));
}
// A position knows nothing of the buffer: column 200 is accepted here although the line under test
// has 24 characters, and it is GetWordAt that has to clamp it.
ComRef<IEditorPosition> position(int32_t line, int32_t column) {
  ComRef<IEditorPosition> p;
  CreateObject<EditorPosition>(nullptr, IEditorPosition::IID_, p.putVoid());
  p->SetLine(line);
  p->SetColumn(column);
  return p;
}
// Reads the reference count with a balanced pair: Release returns the count that is left, which
// equals the count before AddRef. The figure is exact only while nothing else touches the object
// in between.
ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// `editor` is a plain pointer borrowed from `host`. Members are initialised in order of
// declaration, so `host` has to stay declared above it.
struct Editor : ::testing::Test {
  EditorHost host;
  IEditorControl* editor = host.Control();
  // A null range reads the whole buffer. The check is an EXPECT because a fatal ASSERT cannot be
  // used in a function that returns a value.
  std::string text(IEditorRange* r) {
    BSTR t = nullptr;
    EXPECT_EQ(editor->GetText(r, &t), S_OK);
    return take(t);
  }
};

// Calls go through the function table by index and not by name. A method added, removed or moved
// in the interface would still compile for C++ callers but would shift the slots that separately
// built components rely on.
TEST_F(Editor, TheCodeModelsOperationsSitInTheirSlots) {
  host.LoadText("a\nb\nc");
  // The object's first pointer-sized word is taken as the address of its function table, slots
  // counted from 0. Each entry is then called as a plain function with the object as its first
  // argument, which relies on the platform's C++ calling convention.
  void** slots = *reinterpret_cast<void***>(editor);
  auto getText = reinterpret_cast<HRESULT (*)(IEditorControl*, IEditorRange*, BSTR*)>(slots[14]);
  auto setMarker = reinterpret_cast<HRESULT (*)(IEditorControl*, int32_t, int32_t)>(slots[131]);
  auto getMarker = reinterpret_cast<HRESULT (*)(IEditorControl*, int32_t, int32_t*)>(slots[132]);
  auto getMetadata = reinterpret_cast<HRESULT (*)(IEditorControl*, IUnknown**)>(slots[205]);
  auto clearMarkers = reinterpret_cast<HRESULT (*)(IEditorControl*)>(slots[207]);
  auto findMarker = reinterpret_cast<HRESULT (*)(IEditorControl*, int32_t, int32_t*)>(slots[208]);

  BSTR all = nullptr;
  ASSERT_EQ(getText(editor, nullptr, &all), S_OK);
  EXPECT_EQ(take(all), "a\nb\nc");
  ASSERT_EQ(setMarker(editor, 2, 7), S_OK);
  int32_t id = 0, line = -1;
  EXPECT_EQ(getMarker(editor, 2, &id), S_OK);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(findMarker(editor, 7, &line), S_OK);
  EXPECT_EQ(line, 2);
  // Starting from a non-null value proves that the failing call itself writes null to the out
  // argument.
  IUnknown* metadata = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(getMetadata(editor, &metadata), E_FAIL);
  EXPECT_EQ(metadata, nullptr);
  EXPECT_EQ(clearMarkers(editor), S_OK);
  // Reset to -1 because `line` still holds 2 from the earlier search. A search that finds nothing
  // answers S_FALSE and leaves the argument untouched.
  line = -1;
  EXPECT_EQ(findMarker(editor, 7, &line), S_FALSE);
  EXPECT_EQ(line, -1);
  // The log holds the operation and its input arguments, in call order. The metadata call that
  // failed and the search that found nothing are logged like the others, and results do not
  // appear.
  const std::vector<EditorCall> expected = {{EditorOp::GetText},          {EditorOp::SetLineMarker, 2, 7},
                                            {EditorOp::GetLineMarker, 2}, {EditorOp::FindLineMarker, 7},
                                            {EditorOp::GetCodeMetadata},  {EditorOp::ClearLineMarkers},
                                            {EditorOp::FindLineMarker, 7}};
  EXPECT_EQ(host.Calls(), expected);
  EXPECT_EQ(reinterpret_cast<HRESULT (*)(IEditorControl*)>(slots[100])(editor), E_NOTIMPL);  // reserved
}

TEST_F(Editor, ReadsAreClampedToTheBuffer) {
  // Both kinds of line break load as one "\n", so the text read back is shorter than the text
  // loaded.
  host.LoadText("first\r\nsecond\nthird");
  EXPECT_EQ(text(nullptr), "first\nsecond\nthird");
  EXPECT_EQ(text(range({0, 2}, {1, 3}).get()), "rst\nsec");
  EXPECT_EQ(text(range({1, 3}, {0, 2}).get()), "rst\nsec");  // either order
  EXPECT_EQ(text(range({1, 4}, {9, 99}).get()), "nd\nthird");
  // Both ends clamp to column 5, the end of "third", which gives an empty string and still S_OK.
  EXPECT_EQ(text(range({2, 40}, {2, 50}).get()), "");
  struct Line {
    int32_t asked;
    const char* text;
  };
  for (const Line& l : {Line{-3, "first"}, Line{1, "second"}, Line{3, "third"}, Line{500, "third"}}) {
    BSTR t = nullptr;
    int32_t length = -1;
    EXPECT_EQ(editor->GetLineText(l.asked, &t), S_OK);
    EXPECT_EQ(take(t), l.text);
    EXPECT_EQ(editor->GetLineLength(l.asked, &length), S_OK);
    EXPECT_EQ(length, int32_t(std::string(l.text).size()));
  }
  int32_t count = 0;
  EXPECT_EQ(editor->GetLineCount(&count), S_OK);
  EXPECT_EQ(count, 3);

  // No out argument: E_POINTER from every reader.
  VARIANT_BOOL flag;
  // A valid position, so that the missing out argument is the one reason left for a refusal below.
  // Null `before` and `after` strings are legal for GetWordAt.
  auto p = position(0, 0);
  const HRESULT refused[] = {
      editor->GetText(nullptr, nullptr),          editor->GetLineText(0, nullptr),
      editor->GetLineLength(0, nullptr),          editor->GetLineCount(nullptr),
      editor->GetSelection(0, nullptr),           editor->GetLineMarker(0, nullptr),
      editor->FindLineMarker(1, nullptr),         editor->GetCodeMetadata(nullptr),
      editor->CreateWordCursor(nullptr),          editor->GetWordAt(p.get(), nullptr, nullptr, nullptr),
      editor->IsSyntaxClassAt(p.get(), 1001, nullptr),
  };
  for (HRESULT hr : refused) EXPECT_EQ(hr, E_POINTER);
  // With an out argument present, the syntax class and the position are checked next: class 1002
  // and a null position are bad arguments, not null-pointer errors.
  EXPECT_EQ(editor->IsSyntaxClassAt(p.get(), 1002, &flag), E_INVALIDARG);
  EXPECT_EQ(editor->IsSyntaxClassAt(nullptr, 1001, &flag), E_INVALIDARG);
}

// Unlike reads, writes are not clamped: a place outside the buffer is an error and the text stays
// as it was.
TEST_F(Editor, WritesOutsideTheBufferAreRefused) {
  host.LoadText("one\ntwo");
  BSTR x = ToBstr("x\ny");
  BSTR plain = ToBstr("z");
  // "one" has columns 0 to 3, where 3 is the place after its last letter. Column 4 is the first
  // one refused.
  EXPECT_EQ(editor->ReplaceText(x, range({0, 0}, {0, 4}).get()), E_INVALIDARG);
  EXPECT_EQ(editor->ReplaceText(x, range({2, 0}, {2, 0}).get()), E_INVALIDARG);
  EXPECT_EQ(editor->ReplaceText(x, nullptr), E_INVALIDARG);
  // With two lines, InsertLine takes 0 to 2, and 2 appends after the last line. That is one more
  // than the markers below accept, since a marker needs a line that exists.
  EXPECT_EQ(editor->InsertLine(3, plain), E_INVALIDARG);
  EXPECT_EQ(editor->InsertLine(-1, plain), E_INVALIDARG);
  EXPECT_EQ(editor->InsertLine(0, x), E_INVALIDARG);  // one line only
  EXPECT_EQ(editor->SetLineMarker(2, 1), E_INVALIDARG);
  EXPECT_EQ(editor->SetLineMarker(-1, 1), E_INVALIDARG);
  EXPECT_EQ(editor->SetLineMarker(0, -1), E_INVALIDARG);
  int32_t id = 5;
  EXPECT_EQ(editor->GetLineMarker(2, &id), E_INVALIDARG);
  // An existing line without a marker is no error: the answer is S_FALSE and `id` keeps its 5.
  EXPECT_EQ(editor->GetLineMarker(0, &id), S_FALSE);
  EXPECT_EQ(id, 5);
  int32_t line = 9;
  // Both lines are unmarked, yet a search for marker 0 does not match them.
  EXPECT_EQ(editor->FindLineMarker(0, &line), S_FALSE);
  EXPECT_EQ(editor->FindLineMarker(-4, &line), S_FALSE);
  EXPECT_EQ(line, 9);
  EXPECT_EQ(host.Text(), "one\ntwo");

  // The reversed range covers everything from after the "o" to the end of "two", so "o" and "x\ny"
  // make "ox\ny". That buffer has two lines again, and inserting at 2 appends "z".
  EXPECT_EQ(editor->ReplaceText(x, range({1, 3}, {0, 1}).get()), S_OK);
  EXPECT_EQ(editor->InsertLine(2, plain), S_OK);
  EXPECT_EQ(host.Text(), "ox\ny\nz");
  SysFreeString(x);
  SysFreeString(plain);
}

TEST_F(Editor, SelectionEndsAtTheCaret) {
  host.LoadText("alpha\nbeta");
  // The first place is the anchor and the second the caret. The range read back keeps that order
  // even though the caret lies earlier in the text, so a reader must not take its start for the
  // lower end.
  ASSERT_TRUE(host.Select({1, 3}, {0, 2}));
  // Flags 0 and 1 give the same range, and 2 is refused below.
  for (int32_t flags : {0, 1}) {
    ComRef<IEditorRange> r;
    ASSERT_EQ(editor->GetSelection(flags, r.put()), S_OK);
    int32_t sl = -1, sc = -1, el = -1, ec = -1;
    r->GetStartLine(&sl);
    r->GetStartColumn(&sc);
    r->GetEndLine(&el);
    r->GetEndColumn(&ec);
    EXPECT_EQ((std::vector<int32_t>{sl, sc, el, ec}), (std::vector<int32_t>{1, 3, 0, 2}));
    EXPECT_EQ(r->SetEndColumn(-1), E_INVALIDARG);
  }
  ComRef<IEditorRange> none;
  EXPECT_EQ(editor->GetSelection(2, none.put()), E_INVALIDARG);
  EXPECT_FALSE(host.SetCaret(2, 0));
  EXPECT_FALSE(host.SetCaret(1, 5));
  host.Type("X");  // typing replaces the selection
  // The selection runs from after "al" to before the last "a" of "beta", so "al", "X" and "a"
  // remain, with the caret just after the "X" at column 3.
  EXPECT_EQ(host.Text(), "alXa");
  EXPECT_EQ(host.Caret(), (EditorPos{0, 3}));
}

TEST_F(Editor, WordsAndMetadataTagText) {
  host.LoadText("Get oPanel.oButton.Value\n{ Visibility=Private }\nProcedure Foo");
  struct Case {
    int32_t column;
    const char* before;
    const char* after;
    const char* word;
  };
  // Column 15 lies in "oButton", which fills columns 11 to 17. Characters in `before` let the word
  // grow to the left and those in `after` to the right, so "." and "" add "oPanel." but not
  // ".Value". Null acts like an empty string, and column 200 clamps to the line's end, which
  // touches "Value".
  for (const Case& c : {Case{15, ".", "", "oPanel.oButton"}, Case{15, ".", ".", "oPanel.oButton.Value"},
                        Case{15, nullptr, nullptr, "oButton"}, Case{200, ".", ".", "oPanel.oButton.Value"}}) {
    BSTR before = c.before ? ToBstr(c.before) : nullptr, after = c.after ? ToBstr(c.after) : nullptr, word = nullptr;
    EXPECT_EQ(editor->GetWordAt(position(0, c.column).get(), before, after, &word), S_OK);
    EXPECT_EQ(take(word), c.word);
    // SysFreeString accepts null, so the case without strings needs no branch.
    SysFreeString(before);
    SysFreeString(after);
  }
  for (auto [line, column, inside] : {std::tuple{1, 3, true}, std::tuple{1, 0, false}, std::tuple{2, 4, false}}) {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that wrote nothing would be
    // noticed.
    VARIANT_BOOL in = 7;
    EXPECT_EQ(editor->IsSyntaxClassAt(position(line, column).get(), EDITOR_SYNTAX_TAG_BLOCK, &in), S_OK);
    EXPECT_EQ(in, inside ? VARIANT_TRUE : VARIANT_FALSE) << line << ":" << column;
  }
}

// The cursor is created before a test loads its text and reads the buffer as it stands at each
// later call. Load the text before placing the cursor, because SetLine is checked against the
// current line count.
struct Cursor : Editor {
  ComRef<IEditorWordCursor> cursor;
  void SetUp() override { ASSERT_EQ(editor->CreateWordCursor(cursor.put()), S_OK); }
  std::string word() {
    BSTR t = nullptr;
    EXPECT_EQ(cursor->GetCursorText(&t), S_OK);
    return take(t);
  }
  // A failed ASSERT ends this helper and not the test that called it, so the test goes on with the
  // cursor where it was.
  void place(int32_t line, int32_t column) {
    ASSERT_EQ(cursor->SetLine(line), S_OK);
    ASSERT_EQ(cursor->SetColumn(column), S_OK);
  }
};

// The first argument of StepWord is the direction, 1 back and 0 forward. The second is 1 to stay
// on the current line and 0 to cross lines.
TEST_F(Cursor, StepsOverTheBlankJustTypedThenTheKeyword) {
  host.LoadText("Move 1 to x\n  procedure ");
  // Column 12 is the end of the line: two blanks, nine letters and the blank just typed.
  place(1, 12);
  ASSERT_EQ(cursor->SetEndLimit(0), S_OK);
  EXPECT_EQ(cursor->StepWord(1, 0), S_OK);
  EXPECT_EQ(word(), " ");
  EXPECT_EQ(cursor->StepWord(1, 0), S_OK);
  EXPECT_EQ(word(), "procedure");
  // A failed step back still moves the cursor off the word, to before it. That is why the text is
  // empty and why a step forward lands on the same word again.
  EXPECT_EQ(cursor->StepWord(1, 1), E_FAIL);  // the first word of its line
  EXPECT_EQ(word(), "");
  EXPECT_EQ(cursor->StepWord(0, 1), S_OK);  // back onto it
  EXPECT_EQ(word(), "procedure");
  EXPECT_EQ(cursor->StepWord(1, 0), S_OK);  // across lines
  EXPECT_EQ(word(), "x");
  // Stepping forward passes over blanks, so the trailing blank that was a word on the way back is
  // not one here, and the next step finds nothing.
  EXPECT_EQ(cursor->StepWord(0, 0), S_OK);
  EXPECT_EQ(word(), "procedure");
  EXPECT_EQ(cursor->StepWord(0, 0), E_FAIL);
  EXPECT_EQ(cursor->StepWord(1, 0), S_OK);
  EXPECT_EQ(word(), "procedure");

  // Column 9 stands directly after "to", with the blank still ahead, so the first step back gives
  // the word itself.
  place(0, 9);  // a blank is a word only just before the place
  EXPECT_EQ(cursor->StepWord(1, 1), S_OK);
  EXPECT_EQ(word(), "to");
  place(0, 0);
  EXPECT_EQ(cursor->StepWord(1, 0), E_FAIL);
  EXPECT_EQ(cursor->SetLine(2), E_INVALIDARG);
  EXPECT_EQ(cursor->SetColumn(-1), E_INVALIDARG);
  EXPECT_EQ(cursor->SetEndLimit(-2), E_INVALIDARG);
}

TEST_F(Cursor, TheEndLimitHidesWhatFollows) {
  host.LoadText("Procedure Foo\nEnd_Procedure");
  place(0, 5);
  // 0 puts the limit at the cursor's present place, column 5, and cuts the word there to "Proce".
  // The limit stays put while the cursor steps away, and -1 lifts it.
  ASSERT_EQ(cursor->SetEndLimit(0), S_OK);
  EXPECT_EQ(cursor->StepWord(1, 0), S_OK);
  EXPECT_EQ(word(), "Proce");
  // "Foo" does follow in the buffer, but it lies past the limit.
  EXPECT_EQ(cursor->StepWord(0, 0), E_FAIL);  // nothing visible after it
  place(0, 9);
  ASSERT_EQ(cursor->SetEndLimit(0), S_OK);
  EXPECT_EQ(cursor->StepWord(1, 0), S_OK);
  EXPECT_EQ(word(), "Procedure");
  VARIANT_BOOL found = 3;
  // A search without a result is a success with VARIANT_FALSE in `found`, so callers have to look
  // at the flag as well as the HRESULT.
  EXPECT_EQ(cursor->FindBlockEnd(0, 1000, &found), S_OK);  // the end lies past the limit
  EXPECT_EQ(found, VARIANT_FALSE);
  ASSERT_EQ(cursor->SetEndLimit(-1), S_OK);
  EXPECT_EQ(cursor->FindBlockEnd(0, 1000, &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
}

TEST_F(Cursor, FindsTheBlockEndFortyLinesDown) {
  std::string text = "Object oMain is a View\n  Procedure OnClick \n";
  // Every filler line carries End_Procedure in a comment, which must not be taken for the end.
  for (int i = 0; i < 39; ++i) text += "    Move " + std::to_string(i) + " to x // End_Procedure\n";
  text += "   End_Procedure\nEnd_Object\n";
  host.LoadText(text);
  place(1, 20);
  cursor->SetEndLimit(0);
  ASSERT_EQ(cursor->StepWord(1, 0), S_OK);
  ASSERT_EQ(cursor->StepWord(1, 0), S_OK);
  ASSERT_EQ(cursor->StepWord(1, 0), S_OK);
  ASSERT_EQ(word(), "Procedure");
  int32_t column = -1, line = -1;
  // The found place can be read after a successful search; before one the getter fails.
  EXPECT_EQ(cursor->GetFoundColumn(&column), E_FAIL);
  VARIANT_BOOL found = 0;
  ASSERT_EQ(cursor->SetEndLimit(-1), S_OK);
  EXPECT_EQ(cursor->FindBlockEnd(0, 39, &found), S_OK);
  EXPECT_EQ(found, VARIANT_FALSE);
  EXPECT_EQ(cursor->FindBlockEnd(0, 1000, &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
  EXPECT_EQ(cursor->GetFoundColumn(&column), S_OK);
  EXPECT_EQ(cursor->GetFoundLine(&line), S_OK);
  EXPECT_EQ(column, 3);
  EXPECT_EQ(line, 41);
  EXPECT_EQ(cursor->FindBlockEnd(1, 1000, &found), E_INVALIDARG);
  EXPECT_EQ(cursor->FindBlockEnd(0, -1, &found), E_INVALIDARG);
  EXPECT_EQ(cursor->FindBlockEnd(0, 10, nullptr), E_POINTER);
  place(0, 0);
  // "Object" starts right at this place, but placing the cursor does not put it on a word. A step
  // has to do that before FindBlockEnd can work.
  EXPECT_EQ(cursor->FindBlockEnd(0, 10, &found), E_FAIL);  // on no word
}

TEST_F(Cursor, CaseBeginIsOneWord) {
  host.LoadText("  Case   begin \n  Case End");
  place(0, 15);
  cursor->SetEndLimit(0);
  EXPECT_EQ(cursor->StepWord(1, 0), S_OK);
  EXPECT_EQ(word(), " ");
  EXPECT_EQ(cursor->StepWord(1, 0), S_OK);
  // The three blanks between the parts come back as one, while the spelling of the source is kept.
  EXPECT_EQ(word(), "Case begin");
  // Were "begin" a word of its own, this step would land on "Case" and succeed.
  EXPECT_EQ(cursor->StepWord(1, 1), E_FAIL);
  cursor->SetEndLimit(-1);
  // The failed step left the cursor before the word, so it has to step back onto it before the
  // search.
  EXPECT_EQ(cursor->StepWord(0, 1), S_OK);
  VARIANT_BOOL found = 0;
  int32_t column = -1;
  EXPECT_EQ(cursor->FindBlockEnd(0, 1000, &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
  cursor->GetFoundColumn(&column);
  EXPECT_EQ(column, 2);
}

TEST_F(Editor, ListsKeepWhatTheyAreGiven) {
  ComRef<IEditorList> list;
  ASSERT_EQ(CreateObject<EditorList>(nullptr, IEditorList::IID_, list.putVoid()), S_OK);
  BSTR caption = ToBstr("Browse Objects"), a = ToBstr("oPanel"), d = ToBstr("Object oPanel"), ins = ToBstr("oPanel."),
       b = ToBstr("Value");
  list->SetImageList(0x1234);
  list->SetCaption(caption);
  list->SetBrowseList(1);
  ComRef<IEditorListEntry> first, second;
  ASSERT_EQ(list->AddEntry(a, d, 18, first.put()), S_OK);
  ASSERT_EQ(list->AddEntry(b, nullptr, -1, second.put()), S_OK);
  EXPECT_EQ(list->AddEntry(b, nullptr, 0, nullptr), E_POINTER);
  first->SetChainsList(1);
  first->SetPlain(0);
  first->SetInsertText(ins);
  // Freed before anything is read back, so the values checked below have to come from copies held
  // by the list and its entries.
  for (BSTR s : {caption, a, d, ins, b}) SysFreeString(s);

  uint32_t images = 0;
  int32_t browse = 0, count = 0, chains = -1, plain = -1;
  int16_t image = 0;
  BSTR t = nullptr;
  list->GetImageList(&images);
  list->GetBrowseList(&browse);
  list->GetEntryCount(&count);
  list->GetCaption(&t);
  EXPECT_EQ(take(t), "Browse Objects");
  EXPECT_EQ(images, 0x1234u);
  EXPECT_EQ(browse, 1);
  EXPECT_EQ(count, 2);

  ComRef<IEditorListEntry> again;
  ASSERT_EQ(list->GetEntry(0, again.put()), S_OK);
  // The list hands out the entry object itself, so a change made through either pointer is seen
  // through both.
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(list->GetEntry(2, again.put()), E_INVALIDARG);
  first->GetEntryText(&t);
  EXPECT_EQ(take(t), "oPanel");
  first->GetDescription(&t);
  EXPECT_EQ(take(t), "Object oPanel");
  first->GetInsertText(&t);
  EXPECT_EQ(take(t), "oPanel.");
  first->GetImage(&image);
  first->GetChainsList(&chains);
  first->GetPlain(&plain);
  EXPECT_EQ((std::vector<int32_t>{image, chains, plain}), (std::vector<int32_t>{18, 1, 0}));
  second->GetImage(&image);
  second->GetChainsList(&chains);
  second->GetPlain(&plain);
  // Nothing was set on the second entry, so these are the defaults beside its given image of -1:
  // it chains no list and is plain.
  EXPECT_EQ((std::vector<int32_t>{image, chains, plain}), (std::vector<int32_t>{-1, 0, 1}));

  // An entry keeps its list: the list's references are its entries'.
  IEditorList* raw = list.get();
  // From here on `raw` serves for comparing addresses and is not dereferenced.
  list.reset();
  ComRef<IEditorList> owner;
  ASSERT_EQ(second->GetList(owner.put()), S_OK);
  EXPECT_EQ(owner.get(), raw);
  owner->GetEntryCount(&count);
  EXPECT_EQ(count, 2);
}

TEST_F(Editor, TheAssociatedMetadataObject) {
  ComRef<IEditorList> stand;  // any object stands for the metadata object here
  CreateObject<EditorList>(nullptr, IEditorList::IID_, stand.putVoid());
  const ULONG before = references(stand.get());
  host.SetCodeMetadata(stand.get());
  IUnknown* got = nullptr;
  EXPECT_EQ(editor->GetCodeMetadata(&got), S_OK);
  EXPECT_EQ(got, static_cast<IUnknown*>(stand.get()));
  // One reference is held by the host and one went to the caller with `got`. Releasing `got` and
  // clearing the host's object brings the count back.
  EXPECT_EQ(references(stand.get()), before + 2);
  got->Release();
  host.SetCodeMetadata(nullptr);
  EXPECT_EQ(references(stand.get()), before);
}

TEST_F(Editor, LongLinesAndLongBuffers) {
  std::string wide(1 << 20, 'w');
  wide[500000] = ' ';
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "line " + std::to_string(i) + "\r\n";
  host.LoadText(wide + "\n" + many);
  int32_t count = 0, length = 0, line = -1;
  editor->GetLineCount(&count);
  editor->GetLineLength(0, &length);
  // The wide line, 100000 numbered lines and the empty line after the last break.
  EXPECT_EQ(count, 100002);
  EXPECT_EQ(length, 1 << 20);
  BSTR word = nullptr;
  editor->GetWordAt(position(0, 600000).get(), nullptr, nullptr, &word);
  // The blank at 500000 splits the line, so the word around column 600000 runs from 500001 to the
  // end.
  EXPECT_EQ(SysStringLen(word), uint32_t((1 << 20) - 500001));
  SysFreeString(word);
  for (int32_t l = 1; l <= 100000; l += 1000) ASSERT_EQ(editor->SetLineMarker(l, l), S_OK);
  BSTR top = ToBstr("inserted");
  for (int i = 0; i < 50; ++i) editor->InsertLine(1, top);
  SysFreeString(top);
  EXPECT_EQ(editor->FindLineMarker(99001, &line), S_OK);
  EXPECT_EQ(line, 99051);
  EXPECT_EQ(host.Line(line), "line 99000");
  BSTR all = nullptr;
  ASSERT_EQ(editor->GetText(nullptr, &all), S_OK);
  EXPECT_EQ(SysStringLen(all), uint32_t(host.Text().size()));
  SysFreeString(all);
}

}  // namespace

namespace {

TEST(EditorHostFiles, AFileIsReadAsCodePage1252Text) {
  // mkstemp writes the final name into this array, so it cannot be a pointer to a literal.
  char name[] = "/tmp/vxeditfileXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const char bytes[] = "Caf\xE9\r\n\x80 x";
  ASSERT_EQ(write(fd, bytes, sizeof bytes - 1), ssize_t(sizeof bytes - 1));
  close(fd);
  EditorHost host;
  ASSERT_TRUE(host.LoadFile(name));
  // The file is removed right after loading, so the reads below come from the host's own text and
  // the second load has nothing to open.
  unlink(name);
  EXPECT_EQ(host.LineCount(), 2);
  BSTR line = nullptr;
  ASSERT_EQ(host.Control()->GetLineText(0, &line), S_OK);
  EXPECT_EQ(std::u16string(line), u"Caf\u00E9");
  SysFreeString(line);
  ASSERT_EQ(host.Control()->GetLineText(1, &line), S_OK);
  // Byte 0x80 is what tells code page 1252 from Latin-1: here it is the euro sign, there a control
  // character.
  EXPECT_EQ(std::u16string(line), u"\u20AC x");
  SysFreeString(line);
  EXPECT_FALSE(host.LoadFile(name));  // gone: the buffer stays
  // The host side returns the code page bytes as stored, whereas the control hands out UTF-16.
  EXPECT_EQ(host.Line(0), "Caf\xE9");
}

}  // namespace
