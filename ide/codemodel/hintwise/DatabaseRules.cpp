// Database commands: opening and declaring files, finding and saving
// records, constraints, attributes, driver calls and restructuring. Codes: 1
// a value, 2 a receiving variable, 5 a file or field (always listed at
// once), 32/33 attributes, 35 file names, 36 fill fields, 37 auxiliary files.
#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

// Fills databaseStatements from small parser builders, one alternative per stage a command can be
// typed to. Alternatives are tried in order and the first match wins; the last blanks passed leave
// the context code for the argument that follows. StatementRules has already built the rules used
// here, such as operand.
void BuildDatabaseRules(StatementRules& r) {
  using namespace sp;
  // Must stay a reference: Spirit keeps a rule inside an expression by reference, so a local copy
  // would be gone when databaseStatements is parsed.
  auto& op = r.operand;
  auto k = [](const char* text) { return keyword(text); };
  // _c [op] END, with autoList for the codes that list at once
  auto tail = [&](int c) { return blanksSet(r, c, c == 5 || c == 35) >> !op >> end_p; };
  // _ op _ word: one argument, then a joining word
  auto step = [&](const char* word) { return blanks() >> op >> blanks() >> keyword(word); };
  // One operand after blanks, taken only when blanks follow it.
  auto leading = blanks() >> op >> eps_p(space_p);
  auto simple = [&](auto kw, int c) { return kw >> tail(c); };
  auto list = [&](auto kw, int c) {
    // end_p counts as an item, so "attach a " still matches with an empty second item. The loop
    // then stops, because another round needs blanks first.
    return kw >> blanksSet(r, c, c == 5) >> ((op | end_p) % blanksSet(r, c, c == 5));
  };
  // Up to n finished arguments, then one more that may be empty or half typed. With n = 3, "login
  // a b c" gives a and b to the repeat; c has no blank after it, so it is left for tail. Without
  // that lookahead the repeat would take c and tail would find no blanks.
  auto args = [&](auto kw, unsigned n, int c) { return simple(kw, c) | (kw >> repeat_p(1, n)[leading] >> tail(c)); };
  // For "get_filenumber f to " the first form sets code 5, reads f and fails at end_p; the second
  // form then passes "to" and its blanks set code 2. Actions of a failed form are not undone, so
  // the later code has to overwrite the earlier.
  auto operandTo = [&](auto kw, int c1, const char* word, int c2) {
    return simple(kw, c1) | (kw >> step(word) >> tail(c2));
  };
  auto comparisonKeyword = k("lt") | k("le") | k("eq") | k("ne") | k("ge") | k("gt") | k("contains") |
                           k("matches") | k("between");

  // "constrain f between 1 and " fails the comparison form, as text is left after 1, and reaches
  // the between/and form.
  auto constrain = (k("constrain") >> tail(5)) | (k("constrain") >> blanks() >> op >> blanks() >> comparisonKeyword >>
                                                   tail(1)) |
                   (k("constrain") >> step("as") >> blanks() >> r.parenthesizedExpression >> end_p) |
                   (k("constrain") >> step("between") >> step("and") >> tail(1)) |
                   (k("constrain") >> step("relates") >> blanks() >> k("to") >> tail(5));

  auto relatesOrAs = k("relates") | k("as");
  // Three middle operands are enough for "vconstrain v between 1 and 9": between, 1 and "and" are
  // read as operands, and tail takes 9. The difference refuses the word "as" but not a longer name
  // such as "asset".
  auto vconstrain = (k("vconstrain") >> tail(2)) |
                    (k("vconstrain") >> blanks() >> op >> blanks() >> relatesOrAs >> tail(2)) |
                    (k("vconstrain") >> blanks() >> op >>
                     repeat_p(0, 3)[blanks() >> (op - relatesOrAs) >> eps_p(space_p)] >> tail(2));

  // Attribute, index operands after "of", then the variable after "to".
  auto attribute = [&](const char* kw, int nameCode, int toCode) {
    // In "get_attribute a of x y to v" the last form reads x and y as indexes and stops at "to",
    // which the difference keeps from being taken as a third index; tail then sets toCode.
    return (k(kw) >> tail(nameCode)) | (k(kw) >> step("of") >> tail(1)) |
           (k(kw) >> step("of") >> blanks() >> op >> tail(1)) |
           (k(kw) >> step("of") >> blanks() >> op >> blanks() >> op >> tail(1)) |
           (k(kw) >> blanks() >> op >>
            !(blanks() >> k("of") >> repeat_p(1, 3)[blanks() >> (op - k("to"))]) >> blanks() >> k("to") >>
            tail(toCode));
  };

  auto driver = k("call_driver") >> blanks() >> op;
  auto driverFunction = driver >> step("function");
  auto driverPassing = driverFunction >> step("callback") >> step("passing");
  auto callDriver = (k("call_driver") >> tail(1)) | (driver >> tail(1));
  auto callDriverFunction = (driverFunction >> tail(1)) | (driverFunction >> step("callback") >> tail(1));
  // "result" is accepted only after three passed values: two read here and the third inside step.
  // What follows it is a receiving variable, hence code 2.
  auto callDriverPassing = (driverPassing >> tail(1)) | (driverPassing >> blanks() >> op >> tail(1)) |
                           (driverPassing >> blanks() >> op >> blanks() >> op >> tail(1)) |
                           (driverPassing >> blanks() >> op >> blanks() >> op >> step("result") >> tail(2));

  auto copyTo = k("copy_db") >> step("to");
  auto copyDb = (k("copy_db") >> tail(1)) | (copyTo >> tail(1)) | (copyTo >> step("callback") >> tail(1)) |
                (copyTo >> blanks() >> op >> !(blanks() >> k("callback") >> blanks() >> op) >> blanks() >>
                 k("compression") >> tail(1));

  auto recordsTo = k("copy_records") >> step("to") >> blanks() >> op;
  // The optional operand must not swallow a joining word. In "copy_records a to b using u" it
  // would otherwise take "using", and the required keyword would then be missing.
  auto copyRecords =
      (k("copy_records") >> tail(1)) | (k("copy_records") >> step("to") >> tail(1)) | (recordsTo >> tail(1)) |
      (recordsTo >> !(blanks() >> (op - k("using"))) >> blanks() >> k("using") >> tail(1)) |
      (recordsTo >> !(blanks() >> (op - (k("using") | k("callback")))) >> !(blanks() >> k("using") >> blanks() >> op) >> blanks() >>
       k("callback") >> tail(1));

  auto fieldValue = [&](const char* kw, int toCode) {
    auto target = k(kw) >> blanks() >> op >> step("to");
    auto length = !(blanks() >> k("length") >> blanks() >> op);
    auto offset = blanks() >> k("offset");
    // The last form also covers a word begun after the target, so "get_field_value 1 2 to v off"
    // matches with "off" as a plain operand.
    return (k(kw) >> tail(1)) | (k(kw) >> blanks() >> op >> tail(1)) | (target >> tail(toCode)) |
           (target >> step("length") >> tail(1)) | (target >> blanks() >> op >> length >> offset >> tail(1)) |
           (target >> blanks() >> op >> length >> !(offset >> blanks() >> op) >> tail(1));
  };

  auto auxFor = k("output_aux_file") >> step("for");
  auto auxNumber = auxFor >> step("number");

  // The statement rule refers to this rule by reference, so it may be assigned after statement was
  // built. A comparison word after find needs no form of its own: in "find eq f", eq is read as an
  // operand.
  r.databaseStatements =
      operandTo(k("open"), 35, "as", 35) | simple(k("declare_datafile"), 35) | list(k("attach"), 5) |
      list(k("relate"), 5) | list(k("clear"), 5) |
      (k("constrained_clear") >> blanks() >> (k("lt") | k("le") | k("eq") | k("ge") | k("gt")) >> tail(5)) |
      list(k("newrecord"), 5) | list(k("saverecord") | k("save"), 5) | list(k("delete"), 5) |
      list(k("close"), 5) |
      ((k("find") | k("constrained_find") | k("constrained_clear")) >> blanks() >> op >> tail(5)) |
      simple(k("reread"), 5) | constrain | simple(k("entry_item"), 2) | operandTo(k("set_relate"), 5, "to", 5) |
      args(k("vfind"), 2, 2) | vconstrain | simple(k("zerofile"), 5) | attribute("get_attribute", 32, 2) |
      attribute("set_attribute", 33, 1) | callDriver | callDriverFunction | callDriverPassing | copyDb |
      copyRecords | operandTo(k("create_field"), 1, "at", 1) | operandTo(k("create_index"), 1, "at", 1) |
      simple(k("delete_db"), 1) | args(k("delete_field"), 1, 1) | args(k("delete_index"), 1, 1) |
      simple(k("field_map"), 1) | (k("field_map") >> blanks() >> op >> tail(1)) |
      (k("field_map") >> blanks() >> op >> step("to") >> tail(2)) | simple(k("fill_field"), 1) |
      (k("fill_field") >> blanks() >> op >> tail(1)) | (k("fill_field") >> blanks() >> op >> step("with") >> tail(36)) |
      operandTo(k("get_filenumber"), 5, "to", 2) | operandTo(k("get_fieldnumber"), 5, "to", 2) |
      fieldValue("get_field_value", 2) | fieldValue("set_field_value", 1) | operandTo(k("load_def"), 1, "onto", 1) |
      simple(k("load_driver") | k("unload_driver"), 1) | args(k("login"), 3, 1) | args(k("logout"), 1, 1) |
      args(k("make_file"), 3, 1) | simple(k("output_aux_file"), 37) | (auxFor >> tail(1)) |
      (auxNumber >> tail(1)) | (auxNumber >> step("to") >> tail(1)) | args(k("sort"), 3, 1) |
      operandTo(k("structure_copy"), 1, "to", 1) | args(k("structure_start"), 1, 1) |
      args(k("structure_end"), 3, 1) | simple(k("structure_abort"), 1);
}

}  // namespace impl
}  // namespace hintwise
