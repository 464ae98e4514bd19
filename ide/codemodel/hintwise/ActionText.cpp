/*
 * Writes an action as one line of text: its class name, its autoList flag, then its other fields.
 * Execute calls the handler method for the action's kind, and Describer answers with a completion
 * list of one entry, so the list type serves to carry the description. ActionText takes that entry
 * and splits it at the first blank to put autoList, which the descriptions leave out, right after
 * the name.
 */
#include "hintwise/ActionText.h"

namespace hintwise {
namespace {

std::string b(bool v) { return v ? "1" : "0"; }
// The quotes make an empty value and blanks at its ends visible; quotes inside s are not escaped.
std::string q(const std::string& s) { return "\"" + s + "\""; }

// A list of one entry: the description.
CompletionList one(const std::string& text) {
  CompletionList list;
  list.items.emplace_back().text = text;
  return list;
}

// Describes an action by its kind and fields.
class Describer final : public CActionHandler {
 public:
  // Handlers of kinds described without fields return the class name alone, with no blank in it.
  // ActionText relies on that to tell the name from the fields.
  CompletionList OnMetaBooleanRef(const MetaBooleanRefAction&, void*) override { return one("MetaBooleanRefAction"); }
  CompletionList OnMetaDesignerClassRef(const MetaDesignerClassRefAction&, void*) override {
    return one("MetaDesignerClassRefAction");
  }
  CompletionList OnMetaComponentTypeRef(const MetaComponentTypeRefAction&, void*) override {
    return one("MetaComponentTypeRefAction");
  }
  CompletionList OnMetaMethodTypeRef(const MetaMethodTypeRefAction&, void*) override {
    return one("MetaMethodTypeRefAction");
  }
  CompletionList OnMetaVisibilityRef(const MetaVisibilityRefAction&, void*) override {
    return one("MetaVisibilityRefAction");
  }
  CompletionList OnMetaClassLibraryRef(const MetaClassLibraryRefAction&, void*) override {
    return one("MetaClassLibraryRefAction");
  }
  CompletionList OnMetaClassTypeRef(const MetaClassTypeRefAction&, void*) override {
    return one("MetaClassTypeRefAction");
  }
  CompletionList OnMetaTagRef(const MetaTagRefAction&, void*) override { return one("MetaTagRefAction"); }
  CompletionList OnParameterInfo(const ParameterInfoAction& a, void*) override {
    return one("ParameterInfoAction currentScope=" + b(a.currentScope) + " blockKind=" + std::to_string(a.blockKind) +
            " name=" + q(a.name) + " nested=" + b(a.nested));
  }
  CompletionList OnAuxFileRef(const AuxFileRefAction&, void*) override { return one("AuxFileRefAction"); }
  CompletionList OnFillFieldRef(const FillFieldRefAction&, void*) override { return one("FillFieldRefAction"); }
  CompletionList OnFileNameRef(const FileNameRefAction& a, void*) override {
    return one("FileNameRefAction option0=" + b(a.option0) + " option1=" + b(a.option1) + " option2=" + b(a.option2) +
            " value=" + q(a.value));
  }
  CompletionList OnAttributeRef(const AttributeRefAction& a, void*) override {
    return one("AttributeRefAction allAttributes=" + b(a.allAttributes));
  }
  CompletionList OnKeyRef(const KeyRefAction&, void*) override { return one("KeyRefAction"); }
  CompletionList OnCommandRef(const CommandRefAction& a, void*) override {
    return one("CommandRefAction includeDataTypes=" + b(a.includeDataTypes));
  }
  CompletionList OnDataTypeRef(const DataTypeRefAction&, void*) override { return one("DataTypeRefAction"); }
  CompletionList OnObjectRef(const ObjectRefAction& a, void*) override {
    return one("ObjectRefAction listAfterPeriod=" + b(a.listAfterPeriod) + " option1=" + b(a.option1) +
            " value=" + q(a.value));
  }
  CompletionList OnMethodRef(const MethodRefAction& a, void*) override {
    // The eight flags are run together as digits, o1 first, so 11011110 means that o3 and o8 are
    // false.
    return one("MethodRefAction methodKind=" + std::to_string(a.methodKind) + " o1-o8=" + b(a.o1) + b(a.o2) + b(a.o3) +
            b(a.o4) + b(a.o5) + b(a.o6) + b(a.o7) + b(a.o8) + " value=" + q(a.value));
  }
  CompletionList OnExprRef(const ExprRefAction& a, void*) override {
    return one("ExprRefAction listAfterPeriod=" + b(a.listAfterPeriod) + " option1=" + b(a.option1) +
            " option2=" + b(a.option2) + " value=" + q(a.value));
  }
  CompletionList OnVariableRef(const VariableRefAction& a, void*) override {
    std::string filter;
    // Puts a comma between types: a filter of "integer" and "date" becomes integer,date, and an
    // empty filter leaves the braces empty.
    for (const std::string& t : a.typeFilter) filter += (filter.empty() ? "" : ",") + t;
    return one("VariableRefAction option0-4=" + b(a.option0) + b(a.option1) + b(a.option2) + b(a.option3) +
            b(a.option4) + " typeFilter={" + filter + "} value=" + q(a.value));
  }
  CompletionList OnClassRef(const ClassRefAction& a, void*) override {
    return one("ClassRefAction option0-3=" + b(a.option0) + b(a.option1) + b(a.option2) + b(a.option3) +
            " value=" + q(a.value));
  }
};

}  // namespace

std::string ActionText(const HintwiseAction& action) {
  Describer d;
  // The handlers ignore the context pointer, so null will do.
  CompletionList text = action.Execute(d, nullptr);
  std::string kind = text.items.at(0).text, fields;
  size_t blank = kind.find(' ');
  if (blank != std::string::npos) {
    // fields keeps its leading blank and is copied before kind is cut there. With both flags true,
    // "CommandRefAction includeDataTypes=1" becomes "CommandRefAction autoList=1
    // includeDataTypes=1". Blanks inside a quoted value do not disturb the split, as the first
    // blank comes right after the name.
    fields = kind.substr(blank);
    kind.resize(blank);
  }
  return kind + " autoList=" + b(action.autoList) + fields;
}

}  // namespace hintwise
