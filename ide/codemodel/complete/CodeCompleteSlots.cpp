// The completion action slots of the vocabulary, the classes and the data
// types. The method lists, the object, expression and variable lists and
// the parameter tip have files of their own.
#include "complete/CodeComplete.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "cmd/MetadataQuery.h"
#include "cmd/NameListQueries.h"
#include "com/CodeMetadata.h"
#include "complete/MetadataAccess.h"
#include "complete/Vocabulary.h"
#include "platform/com/comref.h"
#include "utils/FolderEntries.h"
#include "utils/bstrconv.h"

namespace codemere {

using hintwise::CompletionList;
namespace vocab = codemere::vocabulary;

namespace {

// Images of the vocabulary entries in the completion image strip.
constexpr std::int32_t kValueImage = 1;    // a constant or a meta-tag value
constexpr std::int32_t kCommandImage = 3;  // a command
constexpr std::int32_t kNameImage = 7;     // a key name or a meta-tag name
constexpr std::int32_t kClassImage = 0;    // a class
constexpr std::int32_t kTypeImage = 20;    // a built-in data type or an alias type
constexpr std::int32_t kStructImage = 22;  // a struct
constexpr std::int32_t kDataFileImage = 25;    // a table grid
constexpr std::int32_t kSourceFileImage = 26;  // a document page
constexpr std::int32_t kFolderImage = 27;      // an open folder

void Append(CompletionList& list, const char* text, std::int32_t image) {
  hintwise::CompletionItem& item = list.items.emplace_back();
  item.text = text;
  item.image = image;
}

void Append(CompletionList& list, const std::vector<std::string>& names, std::int32_t image) {
  for (const std::string& name : names) Append(list, name.c_str(), image);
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
CompletionList CodeComplete::OnAuxFileRef(const hintwise::AuxFileRefAction&, void*) {
  return VocabularyList(vocab::AuxFileKinds(), kValueImage);
}
CompletionList CodeComplete::OnFillFieldRef(const hintwise::FillFieldRefAction&, void*) {
  return VocabularyList(vocab::FillFieldValues(), kValueImage);
}
CompletionList CodeComplete::OnFileNameRef(const hintwise::FileNameRefAction& action, void*) {
  // Open and Declare_Datafile name a data file of the search directories
  // (its field definitions, without ".fd"); Use and #Include a source file
  // or a folder of the folder typed so far, under every search directory.
  CompletionList list;
  std::vector<std::string> directories;
  {
    MetadataAccess metadata(m_metadata);
    if (!metadata) return list;
    directories = metadata.Database().searchPath;
  }
  if (action.option1) {
    for (const utils::FolderEntry& entry : utils::ListFolderEntries(directories, "", {".fd"}, false))
      if (entry.name.size() > 3) Append(list, entry.name.substr(0, entry.name.size() - 3).c_str(), kDataFileImage);
  }
  if (action.option0) {
    std::vector<std::string> extensions = vocab::BuiltInSourceExtensions();
    BSTR answer = utils::ToBSTR("");
    std::string added;
    try {
      Fire_OnGetUserDefinedSourceFileExtensions(&answer);
      added = utils::ToString(answer);
    } catch (...) {
      SysFreeString(answer);
      throw;
    }
    SysFreeString(answer);
    // ";"-separated; each piece adds the part from its last "." ("*.htm"
    // gives ".htm"), a piece without one adds nothing.
    for (std::size_t from = 0; from <= added.size();) {
      std::size_t to = added.find(';', from);
      if (to == std::string::npos) to = added.size();
      const std::string piece = added.substr(from, to - from);
      if (const std::size_t dot = piece.rfind('.'); dot != std::string::npos) extensions.push_back(piece.substr(dot));
      from = to + 1;
    }
    const std::string& typed = action.value;
    const std::size_t slash = typed.rfind('\\');
    const std::string folder = slash == std::string::npos ? std::string() : typed.substr(0, slash);
    for (const utils::FolderEntry& entry : utils::ListFolderEntries(directories, folder, extensions, true))
      Append(list, entry.name.c_str(), entry.isFolder ? kFolderImage : kSourceFileImage);
  }
  return list;
}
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
CompletionList CodeComplete::OnDataTypeRef(const hintwise::DataTypeRefAction&, void*) {
  // The built-in types, the alias types whatever their visibility, then the
  // public structs, each group in the scope's file order.
  CompletionList list;
  MetadataAccess metadata(m_metadata);
  if (!metadata) return list;
  Append(list, cmd::GetBuiltinDataTypes(), kTypeImage);
  cmd::CVMXCodeMetadataDatabase& db = metadata.Database();
  {
    cmd::CAliasTypeNameListQuery aliases(db, metadata.FileName(), true);
    cmd::WalkScope(aliases, aliases);
    Append(list, aliases.result, kTypeImage);
  }
  cmd::CStructNameListQuery structs(cmd::intfPublic, db, metadata.FileName(), true);
  cmd::WalkScope(structs, structs);
  Append(list, structs.result, kStructImage);
  return list;
}
CompletionList CodeComplete::OnClassRef(const hintwise::ClassRefAction& action, void*) {
  // The public classes of each type asked for, normal, abstract, mixin; the
  // excluded name is left out only where it matches letter for letter.
  CompletionList list;
  MetadataAccess metadata(m_metadata);
  if (!metadata) return list;
  // option1 to option3 ask for the normal, abstract and mixin classes; the
  // value is the class name never offered (the class being declared).
  const std::pair<bool, cmd::ClassType> groups[] = {
      {action.option1, cmd::ctNormal}, {action.option2, cmd::ctAbstract}, {action.option3, cmd::ctMixin}};
  for (const auto& [wanted, classType] : groups) {
    if (!wanted) continue;
    cmd::CClassNameFilter query(cmd::intfPublic, classType, metadata.Database(), metadata.FileName(), true);
    cmd::WalkScope(query, query);
    for (const std::string& name : query.result)
      if (name != action.value) Append(list, name.c_str(), kClassImage);
  }
  return list;
}

}  // namespace codemere
