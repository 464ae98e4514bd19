// The completion action slots. Each list is filled by the part of the
// service that owns its kind (vocabulary, file names, classes and types,
// methods, objects and expressions, variables, parameter information);
// until that part is in place its slot answers an empty list, which the
// list display shows as no list.
#include "complete/CodeComplete.h"

namespace codemere {

using hintwise::CompletionList;

CompletionList CodeComplete::OnMetaBooleanRef(const hintwise::MetaBooleanRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnMetaDesignerClassRef(const hintwise::MetaDesignerClassRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnMetaComponentTypeRef(const hintwise::MetaComponentTypeRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnMetaMethodTypeRef(const hintwise::MetaMethodTypeRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnMetaVisibilityRef(const hintwise::MetaVisibilityRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnMetaClassLibraryRef(const hintwise::MetaClassLibraryRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnMetaClassTypeRef(const hintwise::MetaClassTypeRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnMetaTagRef(const hintwise::MetaTagRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnParameterInfo(const hintwise::ParameterInfoAction&, void*) { return {}; }
CompletionList CodeComplete::OnAuxFileRef(const hintwise::AuxFileRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnFillFieldRef(const hintwise::FillFieldRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnFileNameRef(const hintwise::FileNameRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnAttributeRef(const hintwise::AttributeRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnKeyRef(const hintwise::KeyRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnCommandRef(const hintwise::CommandRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnDataTypeRef(const hintwise::DataTypeRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnObjectRef(const hintwise::ObjectRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnMethodRef(const hintwise::MethodRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnExprRef(const hintwise::ExprRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnVariableRef(const hintwise::VariableRefAction&, void*) { return {}; }
CompletionList CodeComplete::OnClassRef(const hintwise::ClassRefAction&, void*) { return {}; }

}  // namespace codemere
