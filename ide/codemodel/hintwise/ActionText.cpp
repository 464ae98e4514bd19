#include "hintwise/ActionText.h"

namespace hintwise {
namespace {

std::string b(bool v) { return v ? "1" : "0"; }
std::string q(const std::string& s) { return "\"" + s + "\""; }

// Describes an action by its kind and fields.
class Describer final : public CActionHandler {
 public:
  CompletionList OnMetaBooleanRef(const MetaBooleanRefAction&, void*) override { return {"MetaBooleanRefAction"}; }
  CompletionList OnMetaDesignerClassRef(const MetaDesignerClassRefAction&, void*) override {
    return {"MetaDesignerClassRefAction"};
  }
  CompletionList OnMetaComponentTypeRef(const MetaComponentTypeRefAction&, void*) override {
    return {"MetaComponentTypeRefAction"};
  }
  CompletionList OnMetaMethodTypeRef(const MetaMethodTypeRefAction&, void*) override {
    return {"MetaMethodTypeRefAction"};
  }
  CompletionList OnMetaVisibilityRef(const MetaVisibilityRefAction&, void*) override {
    return {"MetaVisibilityRefAction"};
  }
  CompletionList OnMetaClassLibraryRef(const MetaClassLibraryRefAction&, void*) override {
    return {"MetaClassLibraryRefAction"};
  }
  CompletionList OnMetaClassTypeRef(const MetaClassTypeRefAction&, void*) override {
    return {"MetaClassTypeRefAction"};
  }
  CompletionList OnMetaTagRef(const MetaTagRefAction&, void*) override { return {"MetaTagRefAction"}; }
  CompletionList OnParameterInfo(const ParameterInfoAction& a, void*) override {
    return {"ParameterInfoAction currentScope=" + b(a.currentScope) + " blockKind=" + std::to_string(a.blockKind) +
            " name=" + q(a.name) + " nested=" + b(a.nested)};
  }
  CompletionList OnAuxFileRef(const AuxFileRefAction&, void*) override { return {"AuxFileRefAction"}; }
  CompletionList OnFillFieldRef(const FillFieldRefAction&, void*) override { return {"FillFieldRefAction"}; }
  CompletionList OnFileNameRef(const FileNameRefAction& a, void*) override {
    return {"FileNameRefAction option0=" + b(a.option0) + " option1=" + b(a.option1) + " option2=" + b(a.option2) +
            " value=" + q(a.value)};
  }
  CompletionList OnAttributeRef(const AttributeRefAction& a, void*) override {
    return {"AttributeRefAction allAttributes=" + b(a.allAttributes)};
  }
  CompletionList OnKeyRef(const KeyRefAction&, void*) override { return {"KeyRefAction"}; }
  CompletionList OnCommandRef(const CommandRefAction& a, void*) override {
    return {"CommandRefAction includeDataTypes=" + b(a.includeDataTypes)};
  }
  CompletionList OnDataTypeRef(const DataTypeRefAction&, void*) override { return {"DataTypeRefAction"}; }
  CompletionList OnObjectRef(const ObjectRefAction& a, void*) override {
    return {"ObjectRefAction listAfterPeriod=" + b(a.listAfterPeriod) + " option1=" + b(a.option1) +
            " value=" + q(a.value)};
  }
  CompletionList OnMethodRef(const MethodRefAction& a, void*) override {
    return {"MethodRefAction methodKind=" + std::to_string(a.methodKind) + " o1-o8=" + b(a.o1) + b(a.o2) + b(a.o3) +
            b(a.o4) + b(a.o5) + b(a.o6) + b(a.o7) + b(a.o8) + " value=" + q(a.value)};
  }
  CompletionList OnExprRef(const ExprRefAction& a, void*) override {
    return {"ExprRefAction listAfterPeriod=" + b(a.listAfterPeriod) + " option1=" + b(a.option1) +
            " option2=" + b(a.option2) + " value=" + q(a.value)};
  }
  CompletionList OnVariableRef(const VariableRefAction& a, void*) override {
    std::string filter;
    for (const std::string& t : a.typeFilter) filter += (filter.empty() ? "" : ",") + t;
    return {"VariableRefAction option0-4=" + b(a.option0) + b(a.option1) + b(a.option2) + b(a.option3) +
            b(a.option4) + " typeFilter={" + filter + "} value=" + q(a.value)};
  }
  CompletionList OnClassRef(const ClassRefAction& a, void*) override {
    return {"ClassRefAction option0-3=" + b(a.option0) + b(a.option1) + b(a.option2) + b(a.option3) +
            " value=" + q(a.value)};
  }
};

}  // namespace

std::string ActionText(const HintwiseAction& action) {
  Describer d;
  CompletionList text = action.Execute(d, nullptr);
  std::string kind = text[0], fields;
  size_t blank = kind.find(' ');
  if (blank != std::string::npos) {
    fields = kind.substr(blank);
    kind.resize(blank);
  }
  return kind + " autoList=" + b(action.autoList) + fields;
}

}  // namespace hintwise
