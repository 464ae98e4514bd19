// The list display (event 26): which completion action applies at the
// caret, its slot's list, and that list copied into a new editor list.
#include <exception>
#include <memory>
#include <string>

#include "complete/CodeComplete.h"
#include "complete/EditorText.h"
#include "hintwise/CHintwiseParser.h"
#include "platform/com/comclass.h"
#include "utils/bstrconv.h"

namespace codemere {

namespace {

// Chooses the action for a list command, runs it against this service and copies its result into
// an editor list. For the tip command OnShowList fills an action from the stored context; for the
// other commands listAction parses the text before the caret into one. The chosen entry is
// recorded before the action runs, because the slot that answers it may read that entry to
// continue a browse. Whatever goes wrong on the way, the caller gets S_OK, and the out pointer
// changes only once a new list has been made.
const char BROWSE_CAPTION[] = "Browse Objects";

// Used as a temporary in a call's arguments, it frees its string at the end of that statement, so
// the callee can read the string during the call.
struct Bstr {
  BSTR b = nullptr;
  explicit Bstr(const std::string& text) : b(utils::ToBSTR(text)) {}
  ~Bstr() { SysFreeString(b); }
};

// The action at the caret for a completion list, or null.
std::unique_ptr<hintwise::HintwiseAction> listAction(IEditorControl* editor, bool automatic, bool continuing) {
  EditorSelection selection(editor);
  if (!selection.ToLineStart()) return nullptr;
  ComRef<IEditorPosition> position;
  if (FAILED(CoCreateInstance(CLSID_EditorPosition, nullptr, CLSCTX_ALL, IEditorPosition::IID_,
                              position.putVoid())) ||
      !position || FAILED(position->SetLine(selection.Line())) || FAILED(position->SetColumn(selection.Column())))
    return nullptr;
  VARIANT_BOOL inTags = VARIANT_FALSE;
  // A failing query counts as "not tag text", so the text is then treated as ordinary code.
  const bool tagText =
      SUCCEEDED(editor->IsSyntaxClassAt(position.get(), EDITOR_SYNTAX_TAG_BLOCK, &inTags)) && inTags != VARIANT_FALSE;
  std::string text;
  if (!selection.Text(&text)) return nullptr;
  // Ordinary code may continue from earlier lines, so these are joined in front with a blank
  // before parsing; tag text is parsed as it stands.
  if (!tagText) JoinContinuedLines(editor, selection.Line(), " ", &text);
  std::unique_ptr<hintwise::HintwiseAction> action = hintwise::impl::ParseExpressionContext(text.c_str(), tagText);
  if (!action) return nullptr;
  // A list asked for by command, or one that continues a chosen entry, skips these checks. An
  // automatic list needs the action's consent, and a second consent when the text ends in a
  // period, as in "foo.".
  if (automatic && !continuing) {
    if (!action->AllowsAutoList()) return nullptr;
    if (!text.empty() && text.back() == '.' && !action->AllowsAutoListAfterPeriod()) return nullptr;
  }
  return action;
}

// The list's entries into a new editor list at *out; false when the list
// cannot be made.
bool showList(const hintwise::CompletionList& result, IUnknown** out) {
  ComRef<IEditorList> list;
  if (FAILED(CoCreateInstance(CLSID_EditorList, nullptr, CLSCTX_ALL, IEditorList::IID_, list.putVoid())) || !list)
    return false;
  list->SetImageList(CompletionImageStrip());
  if (!result.caption.empty()) {
    list->SetCaption(Bstr(result.caption).b);
    // OnMethodRef gives this caption to the list of objects it returns for the first browse step;
    // the same caption later tells it that the chosen entry names an object.
    if (result.caption == BROWSE_CAPTION) list->SetBrowseList(1);
  }
  for (const hintwise::CompletionItem& item : result.items) {
    ComRef<IEditorListEntry> entry;
    // An entry the editor refuses is left out and the rest still go in, so the list may be shorter
    // than the result.
    if (FAILED(list->AddEntry(Bstr(item.text).b, Bstr(item.description).b, std::int16_t(item.image), entry.put())) ||
        !entry)
      continue;
    if (item.chainsList) entry->SetChainsList(1);
    if (!item.plainEntry) entry->SetPlain(0);
    if (!item.insertText.empty()) entry->SetInsertText(Bstr(item.insertText).b);
  }
  if (*out) (*out)->Release();  // an answer another sink left
  *out = list.detach();
  return true;
}

}  // namespace

// With no items, *list stays as it came in, including an answer put there by somebody else.
HRESULT CodeComplete::OnShowList(std::int32_t listCommand, VARIANT_BOOL automaticFlag, IUnknown* chosenEntry,
                                 IUnknown** list) {
  try {
    if (!m_metadata || !m_codeDataStructure || !m_editor || !list) return S_OK;
    if (listCommand != EDITOR_CMD_LIST && listCommand != EDITOR_CMD_LIST_ALT && listCommand != EDITOR_CMD_TIP)
      return S_OK;
    const bool automatic = automaticFlag != VARIANT_FALSE || m_commandActive;
    // Cleared first, so that an entry from an earlier call cannot make this list look like a
    // continuation.
    m_chosenEntry = nullptr;
    if (chosenEntry) {
      void* entry = nullptr;
      if (SUCCEEDED(chosenEntry->QueryInterface(IEditorListEntry::IID_, &entry)) && entry) {
        m_chosenEntry = static_cast<IEditorListEntry*>(entry);
        m_chosenEntry->Release();  // the editor keeps the entry; the service does not own it
      }
    }

    std::unique_ptr<hintwise::HintwiseAction> action;
    if (listCommand == EDITOR_CMD_TIP) {
      // Outside a block there is no tip. Inside one, an explicit command shows it anywhere, an
      // automatic one only while the argument list is at the end of the text.
      if (!m_context.hasBlock || (automatic && !m_context.argumentListAtEnd)) return S_OK;
      auto info = std::make_unique<hintwise::ParameterInfoAction>();
      info->currentScope = m_context.currentScope;
      info->blockKind = m_context.kind;
      info->name = m_context.name;
      info->nested = m_context.nested;
      action = std::move(info);
    } else {
      action = listAction(m_editor, automatic, m_chosenEntry != nullptr);
      if (!action) return S_OK;
    }

    // Every list sees the current text, unless it continues a chosen entry.
    if (!m_chosenEntry) {
      VARIANT_BOOL parsed = VARIANT_FALSE;
      m_codeDataStructure->ParseEditorBuffer(VARIANT_FALSE, 0, &parsed);
    }

    ListRequest request{automatic};
    hintwise::CompletionList result;
    try {
      result = action->Execute(*this, &request);
    } catch (const std::exception&) {
      // A failed lookup becomes an empty result and ends like one that found nothing.
      result = hintwise::CompletionList{};
    }
    if (result.items.empty()) return S_OK;
    showList(result, list);
  } catch (const std::exception&) {
  }
  return S_OK;
}

}  // namespace codemere
