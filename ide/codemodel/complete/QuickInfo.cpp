// Quick info (event 28): the tip for the word at a place of the document.
// The host is asked first, for the word and for each longer dotted name the
// word begins; else the tip lists the word's definitions and, for methods,
// their signatures.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "complete/CodeComplete.h"
#include "complete/EditorText.h"
#include "hintwise/AuxiliaryParsers.h"
#include "platform/com/comclass.h"
#include "platform/com/comref.h"
#include "utils/bstrconv.h"
#include "utils/stricmpless.h"

namespace codemere {

namespace {

const char TIP_SEPARATOR[] = "\n \n";
// The dotted names longer than the word that are offered to the host and
// looked up: no real name has more parts, and each costs a host call and a
// lookup of the whole scope.
constexpr std::size_t kMaxDottedNames = 64;

struct Bstr {
  BSTR b = nullptr;
  Bstr() = default;
  explicit Bstr(const std::string& text) : b(utils::ToBSTR(text)) {}
  ~Bstr() { SysFreeString(b); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

bool HasText(BSTR* tip) { return *tip && SysStringLen(*tip) > 0; }

}  // namespace

HRESULT CodeComplete::OnQuickInfo(std::int32_t line, std::int32_t column, BSTR* tip) {
  if (!m_editor || !tip) return S_OK;
  // Held for the call: the host may disconnect the service while it is
  // asked, and then no tip is built for an editor no longer served.
  const ComRef<IEditorControl> editor = ComRef<IEditorControl>::Share(m_editor);
  auto ask = [&](BSTR symbol) {
    Fire_OnEvaluateQuickInfo(symbol, tip);
    return HasText(tip) || m_editor != editor.get();
  };
  try {
    // A place outside the buffer has no word.
    std::int32_t lineCount = 0;
    if (FAILED(editor->GetLineCount(&lineCount)) || line < 0 || line >= lineCount || column < 0) return S_OK;

    // The statement up to the place, the lines it continues joined in front.
    ComRef<IEditorRange> range;
    if (CoCreateInstance(CLSID_EditorRange, nullptr, CLSCTX_ALL, IEditorRange::IID_, range.putVoid()) != S_OK ||
        !range)
      return S_OK;
    range->SetStartLine(line);
    range->SetStartColumn(0);
    range->SetEndLine(line);
    range->SetEndColumn(column);
    std::string statement;
    {
      Bstr text;
      editor->GetText(range.get(), &text.b);
      statement = utils::ToString(text.b);
    }
    JoinContinuedLines(editor.get(), line, "\n", &statement);
    if (hintwise::impl::IsInComment(statement.c_str()) || hintwise::impl::IsInStringLiteral(statement.c_str()))
      return S_OK;

    // The word (with the dotted names in front of it) and the full word
    // (through the dotted names that follow it too).
    ComRef<IEditorPosition> position;
    if (CoCreateInstance(CLSID_EditorPosition, nullptr, CLSCTX_ALL, IEditorPosition::IID_, position.putVoid()) !=
            S_OK ||
        !position)
      return S_OK;
    position->SetLine(line);
    position->SetColumn(column);
    Bstr dot("."), nothing("");
    Bstr word;
    editor->GetWordAt(position.get(), dot.b, nothing.b, &word.b);
    if (!word.b || SysStringLen(word.b) == 0) return S_OK;

    if (ask(word.b)) return S_OK;

    Bstr fullWordText;
    editor->GetWordAt(position.get(), dot.b, dot.b, &fullWordText.b);
    const std::string wordText = utils::ToString(word.b);
    const std::string fullWord = utils::ToString(fullWordText.b);
    // The dotted names longer than the word that the full word begins with.
    std::vector<std::string> prefixes;
    if (fullWord.size() > wordText.size())
      for (std::size_t dotAt = fullWord.find('.', wordText.size() + 1);
           dotAt != std::string::npos && prefixes.size() < kMaxDottedNames; dotAt = fullWord.find('.', dotAt + 1))
        prefixes.push_back(fullWord.substr(0, dotAt));
    if (fullWord.size() > wordText.size()) {
      for (const std::string& prefix : prefixes) {
        Bstr symbol(prefix);
        if (ask(symbol.b)) return S_OK;
      }
      if (ask(fullWordText.b)) return S_OK;
    }

    // The declarations: a failing lookup leaves an empty tip.
    std::string text;
    try {
      std::vector<hintwise::SymbolLocation> locations = FindDefinitionLocations(wordText);
      for (std::size_t i = 0; i < prefixes.size() && locations.empty(); ++i)
        locations = FindDefinitionLocations(prefixes[i]);

      const bool inExpression = hintwise::impl::IsInExpression(statement.c_str());
      std::vector<std::string> lines;
      auto signatures = [&](cmd::MethodPrefix prefix, bool expression) {
        hintwise::ParameterInfoAction action;
        action.autoList = false;
        action.blockKind = prefix;
        action.name = wordText;
        action.nested = expression;
        ListRequest request{false};
        for (const hintwise::CompletionItem& item : action.Execute(*this, &request).items)
          lines.push_back(item.description);
      };
      if (inExpression) signatures(cmd::mpGet, true);
      for (const hintwise::SymbolLocation& location : locations) {
        if (location.kind != hintwise::SymbolLocation::kMethod) {
          lines.push_back(location.description);
          continue;
        }
        signatures(cmd::mpGet, inExpression);
        if (!inExpression) {
          signatures(cmd::mpSet, false);
          signatures(cmd::mpMsg, false);
        }
      }
      std::sort(lines.begin(), lines.end(), utils::stricmpless());
      lines.erase(std::unique(lines.begin(), lines.end(),
                              [](const std::string& a, const std::string& b) { return utils::striequal(a, b); }),
                  lines.end());
      for (const std::string& tipLine : lines) {
        if (!text.empty()) text += TIP_SEPARATOR;
        text += tipLine;
      }
    } catch (const std::exception&) {
      text.clear();
    }
    BSTR answer = utils::ToBSTR(text);
    SysFreeString(*tip);
    *tip = answer;
  } catch (const std::exception&) {
  }
  return S_OK;
}

}  // namespace codemere
