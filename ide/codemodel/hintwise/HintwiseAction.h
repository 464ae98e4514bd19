// Completion actions: what the context parser recognised before the caret
// (which list applies and what it needs). The completion service runs an
// action through Execute, which calls the one handler slot of its kind.
#pragma once
#include <set>
#include <string>

#include "hintwise/CompletionList.h"

namespace hintwise {

class CActionHandler;

class HintwiseAction {
 public:
  virtual ~HintwiseAction() = default;
  // Calls the handler slot of this action's kind with the action and the
  // pass-through context; returns what the slot returns.
  virtual CompletionList Execute(CActionHandler& handler, void* context) const = 0;
  // The list may open by itself here.
  virtual bool AllowsAutoList() const { return autoList; }
  // The list may open by itself after a period (object, expression and
  // variable actions only).
  virtual bool AllowsAutoListAfterPeriod() const { return false; }

  bool autoList = false;
};

// The base of every kind: Execute dispatches statically on the kind.
template <class K>
class HintwiseActionBase : public HintwiseAction {
 public:
  CompletionList Execute(CActionHandler& handler, void* context) const override;
};

class MetaBooleanRefAction : public HintwiseActionBase<MetaBooleanRefAction> {};
class MetaDesignerClassRefAction : public HintwiseActionBase<MetaDesignerClassRefAction> {};
class MetaComponentTypeRefAction : public HintwiseActionBase<MetaComponentTypeRefAction> {};
class MetaMethodTypeRefAction : public HintwiseActionBase<MetaMethodTypeRefAction> {};
class MetaVisibilityRefAction : public HintwiseActionBase<MetaVisibilityRefAction> {};
class MetaClassLibraryRefAction : public HintwiseActionBase<MetaClassLibraryRefAction> {};
class MetaClassTypeRefAction : public HintwiseActionBase<MetaClassTypeRefAction> {};
class MetaTagRefAction : public HintwiseActionBase<MetaTagRefAction> {};

// Made by the completion service from a parameter-block context.
class ParameterInfoAction : public HintwiseActionBase<ParameterInfoAction> {
 public:
  ParameterInfoAction() { autoList = true; }
  bool currentScope = false;
  int blockKind = 0;
  std::string name;
  bool nested = false;
};

class AuxFileRefAction : public HintwiseActionBase<AuxFileRefAction> {};
class FillFieldRefAction : public HintwiseActionBase<FillFieldRefAction> {};

class FileNameRefAction : public HintwiseActionBase<FileNameRefAction> {
 public:
  bool option0 = false, option1 = false, option2 = false;
  std::string value;
};

class AttributeRefAction : public HintwiseActionBase<AttributeRefAction> {
 public:
  bool allAttributes = false;
};

class KeyRefAction : public HintwiseActionBase<KeyRefAction> {};

class CommandRefAction : public HintwiseActionBase<CommandRefAction> {
 public:
  bool includeDataTypes = false;
};

class DataTypeRefAction : public HintwiseActionBase<DataTypeRefAction> {};

class ObjectRefAction : public HintwiseActionBase<ObjectRefAction> {
 public:
  bool AllowsAutoListAfterPeriod() const override { return listAfterPeriod && autoList; }
  bool listAfterPeriod = false, option1 = false;
  std::string value;
  bool browseList = false;  // the list offered is a browse list (never set by the grammar)
};

// methodKind: 0 get, 1 set, 2 send.
class MethodRefAction : public HintwiseActionBase<MethodRefAction> {
 public:
  int methodKind = 0;
  bool o1 = false, o2 = false, o3 = false, o4 = false, o5 = false, o6 = false, o7 = false, o8 = false;
  std::string value;
};

class ExprRefAction : public HintwiseActionBase<ExprRefAction> {
 public:
  bool AllowsAutoListAfterPeriod() const override { return listAfterPeriod && autoList; }
  bool listAfterPeriod = false, option1 = false, option2 = false;
  std::string value;
};

class VariableRefAction : public HintwiseActionBase<VariableRefAction> {
 public:
  bool AllowsAutoListAfterPeriod() const override { return autoList && (option0 || option1 || option2); }
  bool option0 = false, option1 = false, option2 = false, option3 = false, option4 = false;
  std::set<std::string> typeFilter;  // data type names; empty: no filter
  std::string value;
};

class ClassRefAction : public HintwiseActionBase<ClassRefAction> {
 public:
  bool option0 = false, option1 = false, option2 = false, option3 = false;
  std::string value;
};

}  // namespace hintwise

// Execute needs the handler's slots.
#include "hintwise/CActionHandler.h"
