// The text range of a chosen list entry (event 29): the word around the
// caret and, for the member lists of an object and the override list, the
// text after it that belongs to the same construct ("of oForm" after a get
// or set member, "to (oMain(1))" after a message, "(oForm" after an
// expression member, the rest of the line after an override).
#include <cctype>
#include <exception>
#include <string>

#include "complete/CodeComplete.h"
#include "hintwise/ExprTokenGrammar.h"
#include "platform/com/comref.h"
#include "utils/bstrconv.h"

namespace codemere {

namespace {

namespace sp = boost::spirit::classic;

struct Bstr {
  BSTR b = nullptr;
  ~Bstr() { SysFreeString(b); }
};

// Letters, digits, "_", "@", "#" and "$".
bool IsIdentifierChar(char c) {
  static const std::string identifier =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@#$";
  return c != '\0' && identifier.find(c) != std::string::npos;
}
bool IsObjectNameChar(char c) { return c == '.' || IsIdentifierChar(c); }
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// How the text after the word is matched. Each part that matches is kept;
// none is given back when a later one fails.
class RangeMatcher {
 public:
  explicit RangeMatcher(const std::string& text) : p_(text.data()), first_(text.data()), last_(text.data() + text.size()) {}

  // G1 ("of"), G2 ("to" or "of"), G3 ("("): the length matched, 0 for none.
  std::size_t Keyword(std::initializer_list<const char*> keywords) {
    Blanks();
    bool found = false;
    for (const char* keyword : keywords)
      if (Word(keyword)) {
        found = true;
        break;
      }
    if (!found) return 0;
    if (AtEnd()) return Length();
    if (Blanks() == 0) return 0;
    Object();
    return Length();
  }
  std::size_t OpenGroup() {
    Blanks();
    if (AtEnd() || *p_ != '(') return 0;
    ++p_;
    Blanks();
    Object();
    return Length();
  }

 private:
  bool AtEnd() const { return p_ >= last_; }
  std::size_t Length() const { return std::size_t(p_ - first_); }
  std::size_t Blanks() {
    const char* from = p_;
    while (!AtEnd() && IsBlank(*p_)) ++p_;
    return std::size_t(p_ - from);
  }
  // The keyword in any letter case.
  bool Word(const char* keyword) {
    const char* q = p_;
    for (const char* k = keyword; *k; ++k, ++q)
      if (q >= last_ || std::tolower(static_cast<unsigned char>(*q)) != *k) return false;
    p_ = q;
    return true;
  }
  // A parenthesised object (its tokens whole: quoted texts and nested
  // groups, up to its ")" or the end) or a run of object-name characters.
  void Object() {
    if (!AtEnd() && *p_ == '(') {
      ++p_;
      while (!AtEnd() && *p_ != ')') {
        sp::parse_info<const char*> token = sp::parse(p_, last_, tokens_);
        p_ = token.hit && token.length > 0 ? token.stop : p_ + 1;
      }
      if (!AtEnd()) ++p_;
      return;
    }
    while (!AtEnd() && IsObjectNameChar(*p_)) ++p_;
  }

  const char* p_;
  const char* first_;
  const char* last_;
  hintwise::ExprTokenGrammar tokens_;  // learns the groups of this one text
};

}  // namespace

HRESULT CodeComplete::OnMemberList(IUnknown* rangeObject, IUnknown* entryObject) {
  if (!m_editor || !rangeObject) return S_OK;
  try {
    ComRef<IEditorRange> range;
    if (FAILED(rangeObject->QueryInterface(IEditorRange::IID_, range.putVoid())) || !range) return S_OK;
    ComRef<IEditorRange> selection;
    if (FAILED(m_editor->GetSelection(1, selection.put())) || !selection) return S_OK;
    std::int32_t line = 0, selectionStart = 0, caret = 0;
    selection->GetEndLine(&line);
    selection->SetStartLine(line);
    selection->GetStartColumn(&selectionStart);
    selection->GetEndColumn(&caret);

    std::int32_t start = caret, end = caret;
    if (selectionStart != caret) {
      start = selectionStart;
    } else {
      selection->SetStartColumn(0);
      std::string text;
      {
        Bstr lineText;
        m_editor->GetLineText(line, &lineText.b);
        text = utils::ToString(lineText.b);
      }
      const std::int32_t size = std::int32_t(text.size());
      if (!text.empty()) {
        // The word around the caret; digits at its start are no part of it.
        if (caret >= 1 && caret - 1 < size && IsIdentifierChar(text[caret - 1])) {
          start = caret - 1;
          while (start > 0 && IsIdentifierChar(text[start - 1])) --start;
          while (start < size && IsDigit(text[start])) ++start;
          end = start;
          while (end < size && IsIdentifierChar(text[end])) ++end;
        }
        std::string caption;
        ComRef<IEditorListEntry> entry;
        if (entryObject && SUCCEEDED(entryObject->QueryInterface(IEditorListEntry::IID_, entry.putVoid())) && entry) {
          ComRef<IEditorList> list;
          if (SUCCEEDED(entry->GetList(list.put())) && list) {
            Bstr b;
            list->GetCaption(&b.b);
            caption = utils::ToString(b.b);
          }
        }
        const std::string after = end < size ? text.substr(std::size_t(end)) : std::string();
        RangeMatcher matcher(after);
        if (caption == "Object get Members" || caption == "Object set Members") {
          end += std::int32_t(matcher.Keyword({"of"}));
        } else if (caption == "Object msg Members") {
          end += std::int32_t(matcher.Keyword({"to", "of"}));
        } else if (caption == "Object Expr Members") {
          end += std::int32_t(matcher.OpenGroup());
        } else if (caption == "Method Overrides") {
          std::int32_t length = 0;
          m_editor->GetLineLength(line, &length);
          end = length;
        }
      }
    }
    range->SetStartLine(line);
    range->SetEndLine(line);
    range->SetStartColumn(start);
    range->SetEndColumn(end);
  } catch (const std::exception&) {
  }
  return S_OK;
}

}  // namespace codemere
