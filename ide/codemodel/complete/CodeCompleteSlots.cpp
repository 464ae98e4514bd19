// The completion action slots. Each list is filled by the part of the
// service that owns its kind (vocabulary, file names, classes and types,
// methods, objects and expressions, variables, parameter information);
// until that part is in place its slot answers an empty list, which the
// list display shows as no list.
#include "complete/CodeComplete.h"

#include <stdexcept>

#include "com/CodeMetadata.h"
#include "complete/Vocabulary.h"

namespace codemere {

using hintwise::CompletionList;
namespace vocab = codemere::vocabulary;

namespace {

// Images of the vocabulary entries in the completion image strip.
constexpr std::int32_t kValueImage = 1;    // a constant or a meta-tag value
constexpr std::int32_t kCommandImage = 3;  // a command
constexpr std::int32_t kNameImage = 7;     // a key name or a meta-tag name

void Append(CompletionList& list, const char* text, std::int32_t image) {
  hintwise::CompletionItem& item = list.items.emplace_back();
  item.text = text;
  item.image = image;
}

CompletionList Words(std::span<const char* const> words, std::int32_t image) {
  CompletionList list;
  for (const char* word : words) Append(list, word, image);
  return list;
}

}  // namespace

// Without an open metadata database no vocabulary is offered at all, not
// even the fixed value lists. A metadata object of another class has no
// database this service can reach.
bool CodeComplete::HasOpenDatabase() const {
  if (!m_metadata) return false;
  try {
    return CodeMetadataDatabaseOf(m_metadata) != nullptr;
  } catch (const std::runtime_error&) {
    return false;
  }
}

CompletionList CodeComplete::VocabularyList(std::span<const char* const> words, std::int32_t image) const {
  return HasOpenDatabase() ? Words(words, image) : CompletionList{};
}

CompletionList CodeComplete::OnMetaBooleanRef(const hintwise::MetaBooleanRefAction&, void*) {
  return VocabularyList(vocab::BooleanValues(), kValueImage);
}
CompletionList CodeComplete::OnMetaDesignerClassRef(const hintwise::MetaDesignerClassRefAction&, void*) {
  return VocabularyList(vocab::DesignerClasses(), kValueImage);
}
CompletionList CodeComplete::OnMetaComponentTypeRef(const hintwise::MetaComponentTypeRefAction&, void*) {
  return VocabularyList(vocab::ComponentTypes(), kValueImage);
}
CompletionList CodeComplete::OnMetaMethodTypeRef(const hintwise::MetaMethodTypeRefAction&, void*) {
  return VocabularyList(vocab::MethodTypes(), kValueImage);
}
CompletionList CodeComplete::OnMetaVisibilityRef(const hintwise::MetaVisibilityRefAction&, void*) {
  return VocabularyList(vocab::Visibilities(), kValueImage);
}
CompletionList CodeComplete::OnMetaClassLibraryRef(const hintwise::MetaClassLibraryRefAction&, void*) {
  return VocabularyList(vocab::ClassLibraries(), kValueImage);
}
CompletionList CodeComplete::OnMetaClassTypeRef(const hintwise::MetaClassTypeRefAction&, void*) {
  return VocabularyList(vocab::ClassTypes(), kValueImage);
}
CompletionList CodeComplete::OnMetaTagRef(const hintwise::MetaTagRefAction&, void*) {
  return VocabularyList(vocab::MetaTagNames(), kNameImage);
}
CompletionList CodeComplete::OnParameterInfo(const hintwise::ParameterInfoAction&, void*) { return {}; }
CompletionList CodeComplete::OnAuxFileRef(const hintwise::AuxFileRefAction&, void*) {
  return VocabularyList(vocab::AuxFileKinds(), kValueImage);
}
CompletionList CodeComplete::OnFillFieldRef(const hintwise::FillFieldRefAction&, void*) {
  return VocabularyList(vocab::FillFieldValues(), kValueImage);
}
CompletionList CodeComplete::OnFileNameRef(const hintwise::FileNameRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnAttributeRef(const hintwise::AttributeRefAction& action, void*) {
  // Get_Attribute offers the read-only constants too, Set_Attribute not.
  CompletionList list;
  if (!HasOpenDatabase()) return list;
  for (const vocab::AttributeConstant& row : vocab::AttributeConstants())
    if (!row.readOnly || action.allAttributes) Append(list, row.name, kValueImage);
  return list;
}
CompletionList CodeComplete::OnKeyRef(const hintwise::KeyRefAction&, void*) {
  return VocabularyList(vocab::KeyNames(), kNameImage);
}
CompletionList CodeComplete::OnCommandRef(const hintwise::CommandRefAction& action, void* context) {
  // Where a statement begins a declaration may begin too: the data types
  // come first, with their caption, then the commands.
  CompletionList list;
  if (!HasOpenDatabase()) return list;
  if (action.includeDataTypes) list = OnDataTypeRef(hintwise::DataTypeRefAction{}, context);
  for (const char* word : vocab::CommandNames()) Append(list, word, kCommandImage);
  return list;
}
CompletionList CodeComplete::OnDataTypeRef(const hintwise::DataTypeRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnObjectRef(const hintwise::ObjectRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnMethodRef(const hintwise::MethodRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnExprRef(const hintwise::ExprRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnVariableRef(const hintwise::VariableRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnClassRef(const hintwise::ClassRefAction&, void*) { return {}; }

}  // namespace codemere
