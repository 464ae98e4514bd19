// Editor command 1001 (a blank was typed): block completion, declaration
// completion, then the editor's parameter tip and completion list for the
// new place.
#include <exception>
#include <optional>
#include <string>

#include "cmd/ClassQueries.h"
#include "cmd/DataType.h"
#include "com/CodeMetadata.h"
#include "complete/CodeComplete.h"
#include "complete/DeclarationGrammar.h"
#include "complete/EditorText.h"
#include "hintwise/AuxiliaryParsers.h"
#include "platform/com/comref.h"
#include "utils/bstrconv.h"

namespace codemere {

namespace {

struct Bstr {
  BSTR b = nullptr;
  Bstr() = default;
  explicit Bstr(const std::string& text) : b(utils::ToBSTR(text)) {}
  ~Bstr() { SysFreeString(b); }
};

// The rest of a declaration line for an inherited method: its parameters,
// then "returns T" when it has a result.
std::string DeclarationRest(const cmd::MethodMetadata& method) {
  std::string text;
  for (const cmd::Parameter& p : method.parameters) text += (text.empty() ? "" : " ") + cmd::FormatParameter(p);
  if (!method.returnType.name.empty())
    text += (text.empty() ? "" : " ") + std::string("returns ") + cmd::FormatDataType(method.returnType);
  return text;
}

}  // namespace

HRESULT CodeComplete::OnEditorCommand(std::int32_t command) {
  if (command != EDITOR_CMD_BLANK_TYPED) return S_OK;
  // The list requests the commands below raise come from this command; a
  // nested command leaves the flag as it found it.
  const bool wasActive = m_commandActive;
  m_commandActive = true;
  CompleteBlock(false);
  CompleteDeclaration();
  if (IEditorControl* editor = m_editor) {
    editor->AddRef();  // a sink of the list requests may disconnect the service
    VARIANT absent;
    VariantInit(&absent);
    absent.vt = VT_ERROR;
    absent.scode = DISP_E_PARAMNOTFOUND;
    editor->ExecuteCommand(EDITOR_CMD_TIP, absent);
    editor->ExecuteCommand(EDITOR_CMD_LIST, absent);
    editor->Release();
  }
  m_commandActive = wasActive;
  return S_OK;
}

void CodeComplete::CompleteDeclaration() {
  try {
    if (!m_editor || !m_codeDataStructure || !HasOpenDatabase()) return;
    EditorSelection selection(m_editor);
    std::string text;
    if (!selection.ToLineStart() || !selection.Text(&text)) return;
    const std::int32_t line = selection.Line();
    JoinContinuedLines(m_editor, line, "\n", &text);
    if (hintwise::impl::IsInComment(text.c_str())) return;
    if (!IsMethodDeclarationHead(text)) return;

    VARIANT_BOOL parsed = VARIANT_FALSE;
    m_codeDataStructure->ParseEditorBuffer(VARIANT_FALSE, 0, &parsed);

    const cds::Node* node = GetCaretNode();
    if (!node || !node->parent) return;
    const cds::cdsNodeType kind = node->GetNodeType();
    const cds::cdsNodeType parentKind = node->parent->GetNodeType();
    if (kind != cds::cdsNodeType_Function && kind != cds::cdsNodeType_Procedure) return;
    std::string className;
    if (parentKind == cds::cdsNodeType_Class) className = static_cast<const cds::ClassNode*>(node->parent)->superClass;
    else if (parentKind == cds::cdsNodeType_Object)
      className = static_cast<const cds::ObjectNode*>(node->parent)->superClass;
    else
      return;
    cmd::MethodPrefix prefix = cmd::mpGet;
    if (kind == cds::cdsNodeType_Procedure)
      prefix = static_cast<const cds::ProcedureNode*>(node)->procedureSet ? cmd::mpSet : cmd::mpMsg;

    ComRef<IUnknown> holder;
    cmd::CodeMetadataView* view = CodeMetadataViewOf(m_metadata, holder.put());
    if (!view) return;
    cmd::CVMXCodeMetadataDatabase& database = view->GetDatabase();
    const std::string* attached = view->GetAttachedFileName();
    const std::optional<std::string> file = attached ? std::optional<std::string>(*attached) : std::nullopt;
    cmd::CClassMethodMetadataQuery query(className, node->name, prefix, database, file ? &*file : nullptr, true);
    const std::string rest = DeclarationRest(query.Execute());

    // From the caret to the end of its line.
    IEditorRange* range = selection.Range();
    std::int32_t caret = 0, length = 0;
    if (FAILED(range->GetEndColumn(&caret)) || FAILED(range->SetStartColumn(caret)) ||
        FAILED(m_editor->GetLineLength(line, &length)) || FAILED(range->SetEndColumn(length)))
      return;
    m_editor->ReplaceText(Bstr(rest).b, range);
  } catch (const std::exception&) {
    // The class or the method is not found, or the database failed: the
    // line stays as typed.
  }
}

}  // namespace codemere
