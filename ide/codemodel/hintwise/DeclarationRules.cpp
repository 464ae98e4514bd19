// Declaring commands: classes and objects, methods and functions with their
// parameter lists, properties, external functions, the registering
// commands, file inclusion and menu objects. Codes: 7-10 class names (the
// class a method is for, a superclass of a class, of an object, an imported
// protocol), 14/16/18/22/23/24 method names, 21 objects, 28 data types, 34
// file names.
#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

void BuildDeclarationRules(StatementRules& r) {
  using namespace sp;
  auto& w = r.word;
  auto returns = keyword("returns");
  // is a / is an
  auto isA = keyword("is") >> blanks() >> keyword("a") >> !keyword("n");
  // A type: a word other than "returns", array pairs, then byref.
  auto parameterType = (w - returns) >> *(ch_p('[') >> *space_p >> ']') >> !(blanks() >> keyword("byref"));
  // Type and name alternate; the blanks after a name offer the types again.
  auto parameterList = (parameterType | end_p | eps_p(returns)) % (blanks() >> w >> blanksSet(r, 28));
  auto overloaded = !(blanks() >> keyword("overloaded"));
  auto scope = !(blanks() >> (keyword("global") | keyword("desktop") | (keyword("for") >> blanks() >> w)));
  auto setWord = !(keyword("set") >> blanks());
  auto returnType = returns >> blanksSet(r, 28) >> !w >> end_p;
  auto objectRule = (keyword("object") | keyword("cd_popup_object")) >> blanks() >> w >> blanks() >> isA >>
                    blanksSet(r, 9, true) >> !w >> end_p;
  auto functionHead = keyword("function") >> blanks() >> w >> overloaded;
  auto externalHead = keyword("external_function") >> blanks() >> w >> blanks() >> r.operand >> blanks() >> w;
  auto registerHead = keyword("register_function") >> blanks() >> w >> overloaded;

  r.declarationStatements =
      (keyword("class") >> blanks() >> w[r.setValue()] >> blanks() >> isA >> (+space_p)[r.set(8, true, false)] >>
       !w >> end_p) |
      objectRule | (keyword("deferred_view") >> blanks() >> r.operand >> blanks() >> keyword("for") >> blanks() >>
                    objectRule) |
      (keyword("import_class_protocol") >> blanksSet(r, 10, true) >> !w >> end_p) |
      // Procedure
      (keyword("procedure") >> blanksSet(r, 24) >> !w >> end_p) |
      (keyword("procedure") >> blanks() >> keyword("set") >> blanksSet(r, 23) >> !w >> end_p) |
      (keyword("procedure") >> blanks() >> setWord >> w >> overloaded >> blanks() >> keyword("for") >>
       blanksSet(r, 7, true) >> !w >> end_p) |
      (keyword("procedure") >> blanks() >> setWord >> w >> overloaded >> scope >> blanksSet(r, 28) >>
       parameterList >> end_p) |
      // Function
      (keyword("function") >> blanksSet(r, 22) >> !w >> end_p) |
      (functionHead >> blanks() >> keyword("for") >> blanksSet(r, 7, true) >> !w >> end_p) |
      (functionHead >> scope >> blanksSet(r, 28) >> parameterList >> end_p) |
      (functionHead >> scope >> blanks() >> parameterList >> returnType) |
      (externalHead >> blanksSet(r, 28) >> parameterList >> end_p) |
      (externalHead >> blanks() >> parameterList >> returnType) |
      (keyword("property") >> blanksSet(r, 28) >> !w >> end_p) |
      // Registering
      (keyword("register_function") >> blanksSet(r, 14) >> !w >> end_p) |
      (registerHead >> blanksSet(r, 28) >> parameterList >> end_p) |
      (registerHead >> blanks() >> parameterList >> returnType) |
      (keyword("register_procedure") >> blanksSet(r, 16) >> !w >> end_p) |
      (keyword("register_procedure") >> blanks() >> keyword("set") >> blanksSet(r, 18) >> !w >> end_p) |
      (keyword("register_procedure") >> blanks() >> setWord >> w >> overloaded >> blanksSet(r, 28) >>
       parameterList >> end_p) |
      (keyword("register_object") >> blanksSet(r, 21) >> !w >> end_p) |
      ((keyword("use") | keyword("#include")) >> blanksSet(r, 34, true) >> !r.valueText >> end_p) |
      (keyword("mxcreate_menu") >> blanks() >> r.operand >> blanks() >> r.operand >> blanks() >> r.operand >>
       blanks() >> isA >> blanksSet(r, 9, true) >> !w >> end_p);
}

}  // namespace impl
}  // namespace hintwise
