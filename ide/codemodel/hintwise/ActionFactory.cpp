/*
 * Turns a context code and the typed text into a newly made action object that the caller owns.
 * MakeAction passes both to make(), whose switch picks the action class and its fixed flags, in
 * part through small helpers that fill one class each. MakeAction then sets autoList in one place
 * for whatever kind came back. Fields that are not set here keep the defaults of their class. An
 * unknown code gives null, so callers must test the result before using it.
 */
#include "hintwise/ActionFactory.h"

namespace hintwise {
namespace {

// The flags map to option0 to option4 in order, so code 2, written 1, 1, 1, 0, 0, sets the first
// three and clears the last two.
std::unique_ptr<HintwiseAction> variable(bool o0, bool o1, bool o2, bool o3, bool o4, const std::string& value) {
  auto a = std::make_unique<VariableRefAction>();
  a->option0 = o0, a->option1 = o1, a->option2 = o2, a->option3 = o3, a->option4 = o4;
  a->value = value;
  return a;
}

std::unique_ptr<HintwiseAction> klass(bool o1, bool o2, bool o3, const std::string& value) {
  auto a = std::make_unique<ClassRefAction>();
  a->option0 = false, a->option1 = o1, a->option2 = o2, a->option3 = o3;
  a->value = value;
  return a;
}

// Codes 11 to 19: a method list of one kind; the typed text is not carried.
std::unique_ptr<HintwiseAction> method(int kind, bool a3, bool a4, bool a8) {
  auto a = std::make_unique<MethodRefAction>();
  a->methodKind = kind;
  // o1 and o2 are not touched here and keep their class defaults, unlike in definedMethod(), which
  // sets both.
  a->o3 = a3, a->o4 = a4, a->o5 = a->o6 = a->o7 = true, a->o8 = a8;
  return a;
}

// Codes 22 to 27: method definitions offered after a method keyword.
std::unique_ptr<HintwiseAction> definedMethod(int kind, bool a3) {
  auto a = std::make_unique<MethodRefAction>();
  a->methodKind = kind;
  a->o1 = a->o2 = true;
  // o3 and o4 are opposites here: codes 22 to 24 set o4, codes 25 to 27 set o3.
  a->o3 = a3, a->o4 = !a3;
  a->o5 = a->o6 = a->o7 = true;
  return a;
}

std::unique_ptr<HintwiseAction> object(bool afterPeriod, bool o1, const std::string& value) {
  auto a = std::make_unique<ObjectRefAction>();
  a->listAfterPeriod = afterPeriod, a->option1 = o1;
  a->value = value;
  return a;
}

std::unique_ptr<HintwiseAction> fileName(bool o0, bool o1, const std::string& value) {
  auto a = std::make_unique<FileNameRefAction>();
  a->option0 = o0, a->option1 = o1, a->option2 = false;
  a->value = value;
  return a;
}

template <class K>
std::unique_ptr<HintwiseAction> plain() {
  return std::make_unique<K>();
}

std::unique_ptr<HintwiseAction> make(int code, const std::string& value) {
  switch (code) {
    case 1: return variable(1, 1, 1, 1, 1, value);
    case 2: return variable(1, 1, 1, 0, 0, value);
    case 3: return variable(1, 1, 0, 0, 0, value);
    case 4: {
      auto a = variable(1, 1, 0, 0, 0, value);
      // variable() returns the base type, and the cast relies on it having made a
      // VariableRefAction. Apart from this filter, code 4 equals code 3.
      static_cast<VariableRefAction&>(*a).typeFilter = {"integer"};
      return a;
    }
    case 5: return variable(0, 0, 1, 0, 0, value);
    case 6: {
      auto a = std::make_unique<ExprRefAction>();
      a->listAfterPeriod = a->option1 = a->option2 = true;
      a->value = value;
      return a;
    }
    // Code 7 passes a new string instead of value, so the typed text is dropped, while codes 8 to
    // 10 keep it.
    case 7: return klass(1, 1, 1, std::string());
    case 8: return klass(1, 1, 0, value);
    case 9: return klass(1, 0, 0, value);
    case 10: return klass(0, 0, 1, value);
    case 11: return method(0, 1, 1, 1);
    case 12: return method(1, 1, 1, 1);
    case 13: return method(2, 1, 1, 1);
    case 14: return method(0, 0, 1, 0);
    case 15: return method(0, 1, 0, 0);
    case 16: return method(2, 0, 1, 0);
    case 17: return method(2, 1, 0, 0);
    case 18: return method(1, 0, 1, 0);
    case 19: return method(1, 1, 0, 0);
    case 20: return object(true, true, value);
    case 21: return object(false, false, value);
    case 22: return definedMethod(0, false);
    case 23: return definedMethod(1, false);
    case 24: return definedMethod(2, false);
    case 25: return definedMethod(0, true);
    case 26: return definedMethod(1, true);
    case 27: return definedMethod(2, true);
    case 28: return plain<DataTypeRefAction>();
    case 29:
    case 30: {
      auto a = std::make_unique<CommandRefAction>();
      // Codes 29 and 30 differ in this flag alone: 29 sets it, 30 clears it.
      a->includeDataTypes = code == 29;
      return a;
    }
    case 31: return plain<KeyRefAction>();
    case 32:
    case 33: {
      auto a = std::make_unique<AttributeRefAction>();
      a->allAttributes = code == 32;
      return a;
    }
    case 34: return fileName(true, false, value);
    case 35: return fileName(false, true, value);
    case 36: return plain<FillFieldRefAction>();
    case 37: return plain<AuxFileRefAction>();
    case 38: return plain<MetaTagRefAction>();
    case 39: return plain<MetaClassTypeRefAction>();
    case 40: return plain<MetaClassLibraryRefAction>();
    case 41: return plain<MetaVisibilityRefAction>();
    case 42: return plain<MetaMethodTypeRefAction>();
    case 43: return plain<MetaComponentTypeRefAction>();
    case 44: return plain<MetaDesignerClassRefAction>();
    case 45: return plain<MetaBooleanRefAction>();
    default: return nullptr;
  }
}
}  // namespace

std::unique_ptr<HintwiseAction> MakeAction(int code, bool autoList, const std::string& value) {
  std::unique_ptr<HintwiseAction> a = make(code, value);
  // make() gives null for a code such as 0 or 46, and that null goes back as it is.
  if (a) a->autoList = autoList;
  return a;
}

}  // namespace hintwise
