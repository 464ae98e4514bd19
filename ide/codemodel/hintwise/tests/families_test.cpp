// The command families of the statement grammar: the code, autoList and
// value each typed text leaves, the parameter block of message commands and
// the bound on commands nested after If, Else and Case.
#include <gtest/gtest.h>

#include <string>

#include "hintwise/CHintwiseParser.h"
#include "stateexpect.h"

namespace {
using namespace hintwise;
using namespace hintwise::impl;

// Feeds half-typed command lines to the context parser and checks what it holds when the text runs
// out. Most tests are tables passed to expectStates, where a row gives the text, the expected
// code, autoList flag and value, and whether an action results. A code can stay set although no
// action is made, when the line was not matched to its end, so the last column is not implied by
// the second. Two tests drive a CHintwiseParser directly with very deep input, and one reads the
// parameter block of a message through ParseContext.
TEST(FlowCommands, LeaveTheCodeOfThePositionTyped) {
  // The value is the reference still being typed, and a blank that moves on to the next position
  // empties it: "if x" leaves 2 with "x", while "if x " leaves 30 with nothing. With nested
  // commands the innermost position counts, so "if a if b else move c to d" ends with Move's
  // receiving code 2 and "d", and nothing of either condition remains.
  expectStates({
      {"if ", 2, false, "", true},
      {"if not ", 2, false, "", true},
      {"If x", 2, false, "x", true},
      {"if x ", 30, false, "", true},
      {"if x mo", 30, false, "", true},       // a partial command word
      {"if not x ", 30, false, "", true},
      {"if x move ", 1, false, "", true},     // the nested Move set it last
      {"if x move y to ", 2, false, "", true},
      {"if a if b else move c to d", 2, false, "d", true},
      {"else ", 30, false, "", true},
      {"else move x to ", 2, false, "", true},
      {"while ", 2, false, "", true},
      {"until x", 2, false, "x", true},
      {"for ", 2, false, "", true},
      {"for i", 2, false, "i", true},
      {"for i from ", 1, false, "", true},
      {"for i from 1 to ", 1, false, "", true},
      {"for i from 1 to 10", 0, false, "", false},  // a number clears
      {"case ", 2, false, "", true},
      {"case x ", 30, false, "", true},
      {"case x move 1 to ", 2, false, "", true},
      {"for_all ", 2, false, "", true},        // not taken by For: no blank after "for"
      {"procedure_return ", 1, false, "", true},
      {"function_return x", 1, false, "x", true},
      {"error ", 1, false, "", true},
      {"error 5 ", 1, false, "", true},
      {"error 5 msg", 1, false, "msg", true},
      {"ifx ", 0, false, "", false},          // no blank after "if": not this family
  });
}

// The depth is tested on both sides of the bound: exactly HINTWISE_NESTING_LIMIT heads must still
// give an action, and a line far beyond it must give none.
TEST(FlowCommands, NestedCommandsAreBoundedAndLinear) {
  CHintwiseParser parser;
  std::string nested;
  // Each "if x " puts the next command one level deeper, so the Move added below sits under as
  // many Ifs as the limit allows. Using the constant keeps the test at the edge when the limit
  // changes.
  for (int i = 0; i < HINTWISE_NESTING_LIMIT; ++i) nested += "if x ";
  EXPECT_NE(parser.CreateAction((nested + "move ").c_str(), false), nullptr);
  // A lone "move " leaves 1, whereas "if x " leaves 30, so this shows that the innermost Move was
  // reached and not just the last If. It must follow the CreateAction call it checks, as the next
  // parse on the same object replaces the code.
  EXPECT_EQ(parser.actionKind, 1);
  // Past the limit the nested command is refused rather than exhausting the stack.
  std::string deep;
  // The heads rotate with i % 3: 0 gives "if x ", 1 gives "else ", 2 gives "case y ", and 3 starts
  // again with "if x ". All three ways into a nested command thus add to the depth of one line.
  for (int i = 0; i < 100000; ++i) deep += (i % 3 == 0) ? "if x " : (i % 3 == 1) ? "else " : "case y ";
  EXPECT_EQ(parser.CreateAction((deep + "move ").c_str(), false), nullptr);
  // On its own "send foo " opens a block named foo, so finding none here shows that the Send
  // behind the refused nesting leaves nothing.
  EXPECT_FALSE(parser.ParseParameterBlock((deep + "send foo ").c_str()).hasBlock);
}

// Nine heads with two kinds of bracket make 18 lines, and each goes through both entry points of
// one parser. The heads stop where different rules take over, such as a condition, an argument, a
// receiving variable, a class name or a file name, so the nesting bound has to hold on each of
// those routes.
TEST(CommandFamilies, DeepBracketsGiveNothingInEveryFamily) {
  CHintwiseParser parser;
  for (const char* head : {"if ", "send foo ", "get_attribute x of ", "constrain f as ", "writeln ", "sysdate ",
                           "mxwrite ", "procedure foo for ", "use "}) {
    for (char open : {'(', '['}) {
      // The name "a" comes first, so that '[' starts as an indexer on a name. In this std::string
      // constructor the count precedes the character; swapped, the call would still compile but
      // build only 40 or 91 characters, the codes of '(' and '['.
      std::string text = std::string(head) + "a" + std::string(100000, open);
      EXPECT_EQ(parser.CreateAction(text.c_str(), false), nullptr) << head << open;
      // With the head "send foo " the message name is already complete before the first bracket,
      // yet the refused line must still report no block.
      EXPECT_FALSE(parser.ParseParameterBlock(text.c_str()).hasBlock) << head << open;
    }
  }
}

// The word after the message name decides the position: "to" or "of" may lead to an object, "to"
// may lead to a receiver or a value, and another word counts as an argument.
TEST(MessageCommands, LeaveTheCodeOfThePositionTyped) {
  // The same "to" means different things by command: "send foo to " expects an object (20), "get
  // foo a to " a receiving variable (2) and "set foo a to " a value (1). Prefixes such as
  // broadcast, on_key and forward hand over to the inner command, so "on_key key_a send " leaves
  // the same 13 as a plain "send ".
  expectStates({
      {"send ", 13, false, "", true},
      {"send foo to ", 20, true, "", true},
      {"send foo of b", 20, true, "b", true},
      {"send foo ", 1, false, "", true},
      {"send foo a ", 1, false, "", true},
      {"get ", 11, false, "", true},
      {"set ", 12, false, "", true},
      {"get foo of ", 20, true, "", true},
      {"get foo to ", 2, false, "", true},
      {"get foo a to ", 2, false, "", true},
      {"get foo a to b", 2, false, "b", true},
      {"get foo a to b ", 0, false, "", false},
      {"set foo a to ", 1, false, "", true},
      {"get foo field ", 5, true, "", true},
      {"get foo file_field ", 5, true, "", true},
      {"get foo total ", 1, false, "", true},   // a longer word than "to" is an argument
      {"broadcast ", 0, false, "", false},
      {"broadcast recursive no_stop send ", 13, false, "", true},
      {"broadcast_focus recursive_up get ", 11, false, "", true},
      {"on_key ", 31, false, "", true},
      {"on_key key_a+", 31, false, "key_a", true},
      {"on_key key_a + key_b", 31, false, "key_b", true},
      {"on_key key_a send ", 13, false, "", true},
      {"on_item 'Save' send ", 13, false, "", true},
      {"on_item send foo ", 1, false, "", true},
      {"forward get x of ", 20, true, "", true},
      {"delegate set x ", 1, false, "", true},
  });
}

TEST(MessageCommands, OpenTheParameterBlockOfTheMessage) {
  // One row describes the block expected at the end of the text; the field order must match the
  // initialisers below, since they are filled by position.
  struct Case {
    const char* text;
    const char* name;
    // In these rows kind is 0 for Get, 1 for Set and 2 for Send. The argument index counts from 0,
    // and -2 marks Get's receiver after "to". Set's value continues the count, so "set foo a to "
    // is at 1 and "set foo a to b " at 2. A file_field argument spans two places: the index is 0
    // with span 2 while it is typed, and 2 with span 1 after it.
    int kind, argument, span, column;
    // currentScope turns false once an object is named, as in "send foo to bar " or "get foo of
    // obj "; Get's and Set's "to" names none and leaves it true. argumentListAtEnd is true while
    // the arguments have yet to start, so "send foo " has it and "send foo a " does not.
    bool currentScope, argumentListAtEnd;
  };
  const Case cases[] = {
      {"send foo ", "foo", 2, 0, 1, 8, true, true},
      {"send foo a ", "foo", 2, 1, 1, 8, true, false},
      {"send foo to bar ", "foo", 2, 0, 1, 8, false, true},
      {"get foo to ", "foo", 0, -2, 1, 7, true, false},
      {"get foo a to ", "foo", 0, -2, 1, 7, true, false},
      {"get foo of obj ", "foo", 0, 0, 1, 7, false, true},
      {"set foo a to ", "foo", 1, 1, 1, 7, true, false},
      {"set foo a to b ", "foo", 1, 2, 1, 7, true, false},
      {"get foo file_field ", "foo", 0, 0, 2, 7, true, false},
      {"get foo file_field x ", "foo", 0, 2, 1, 7, true, false},
      {"get foo item field x ", "foo", 0, 1, 1, 7, true, false},
      {"forward send bar 1 2 ", "bar", 2, 2, 1, 16, true, false},
  };
  for (const Case& c : cases) {
    ParameterBlockContext b = ParseContext(c.text);
    // The other fields describe a block only if there is one, hence ASSERT. A failure here leaves
    // the whole test, so later rows are not run.
    ASSERT_TRUE(b.hasBlock) << c.text;
    EXPECT_EQ(b.name, c.name) << c.text;
    EXPECT_EQ(b.kind, c.kind) << c.text;
    EXPECT_EQ(b.argument, c.argument) << c.text;
    EXPECT_EQ(b.argumentSpan, c.span) << c.text;
    // The column is the zero-based offset just past the message name: in "forward send bar 1 2 "
    // the name fills 13 to 15, which gives 16.
    EXPECT_EQ(b.column, c.column) << c.text;
    EXPECT_EQ(b.currentScope, c.currentScope) << c.text;
    EXPECT_EQ(b.argumentListAtEnd, c.argumentListAtEnd) << c.text;
  }
}

TEST(SystemCommands, LeaveTheCodeOfThePositionTyped) {
  // "To" does not by itself mean a receiver: "get_file_mod_time f to " leaves 2, but "renamefile a
  // to " and "set_file_mod_time f to a " stay at 1. In a list a trailing blank opens the next
  // place only while one is left, so "sysdate4 a b " empties the value and makes an action.
  expectStates({
      {"runprogram ", 1, false, "", true},
      {"runprogram wait ", 1, false, "", true},
      {"runprogram background x ", 1, false, "", true},
      {"runprogram 'ls' ", 1, false, "", true},
      {"renamefile a to ", 1, false, "", true},
      {"copyfile a", 1, false, "a", true},
      {"diskfree d to ", 2, false, "", true},
      {"get_file_mod_time f ", 1, false, "f", false},
      {"get_file_mod_time f to ", 2, false, "", true},
      {"get_file_mod_time f to a b c d", 2, false, "d", true},
      {"get_file_mod_time f to a b c d e", 2, false, "d", false},  // four receiving variables at most
      {"set_file_mod_time f to a ", 1, false, "", true},
      {"sysdate ", 2, false, "", true},
      {"sysdate4 a b ", 2, false, "", true},
      {"sysdate a b c d", 2, false, "d", true},
      {"sysdate a b c d ", 2, false, "d", false},  // no blank after the fourth
      {"file_exist f ", 2, false, "", true},
      {"file_exist f g ", 2, false, "g", false},
      {"set_transaction_retry to ", 1, false, "", true},
      {"get_transaction_retry ", 0, false, "", false},  // "to" is expected first
      {"get_transaction_retry to x", 2, false, "x", true},
      {"print_wrap s to ", 2, false, "", true},
      {"output_wrap ", 1, false, "", true},
      {"zerostring 10 to ", 2, false, "", true},
      {"sleep 5", 0, false, "", false},
      {"start_ui ", 1, false, "", true},
  });
}

TEST(ChannelCommands, LeaveTheCodeOfThePositionTyped) {
  // An optional channel clause is used up without changing what follows: "read_block channel 2 "
  // leaves the same 2 as "read_block ". The Get forms receive after "to" (2), while
  // "set_channel_position ch to " reads a value (1).
  expectStates({
      {"read ", 2, false, "", true},
      {"read x ", 1, false, "", true},
      {"readln x", 2, false, "x", true},
      {"read channel ", 2, false, "", true},  // the channel number is the first item
      {"read_block ", 2, false, "", true},
      {"read_block channel 2 ", 2, false, "", true},
      {"read_hex buf ", 2, false, "", true},   // the buffer, then the count,
      {"read_hex x", 2, false, "x", true},
      {"writeln a b ", 1, false, "", true},
      {"write ", 1, false, "", true},
      {"showln channel 1 x", 1, false, "x", true},
      {"write_hex ", 1, false, "", true},
      {"direct_output channel 2 ", 1, false, "", true},
      {"direct_input ", 1, false, "", true},
      {"append_output channel ", 1, false, "", true},
      {"close_input ", 1, false, "", true},
      {"get_channel_size ch to ", 2, false, "", true},
      {"set_channel_position ch to ", 1, false, "", true},
      {"get_channel_position ", 1, false, "", true},
      {"get_current_input_channel ", 0, false, "", false},
      {"get_current_input_channel to ", 2, false, "", true},
      {"get_current_output_channel to c", 2, false, "c", true},
  });
}

TEST(ReportCommands, LeaveTheCodeOfThePositionTyped) {
  // The argument limits are tested from both sides. mxwriterect takes the nine names a to i but
  // not a tenth, and "mxbeginheader a " opens a second place while the blank after "b" has none to
  // open.
  expectStates({
      {"mxwrite ", 1, false, "", true},
      {"mxwrite a", 1, false, "a", true},
      {"mxwrite a b c", 1, false, "", true},   // the repetition ran its action
      {"mxwrite a b ", 1, false, "", true},
      {"mxwrite a b c ", 1, false, "", false},  // three arguments at most
      {"mxwrite a b c d", 1, false, "", false},
      {"mxwriteln x", 1, false, "x", true},      // not taken by the shorter keyword
      {"mxwriterect a b c d e f g h i", 1, false, "", true},
      {"mxwriterect a b c d e f g h i j", 1, false, "", false},
      {"mxheaderframe 1 2 3 4", 1, false, "", true},
      {"mxbeginheader a ", 1, false, "", true},
      {"mxbeginheader a b ", 1, false, "b", false},
      {"mxfont 'Arial'", 0, false, "", false},
      {"mxfontsize ", 1, false, "", true},
      {"report_breaks a ", 1, false, "", true},
      {"report_breaks a b", 1, false, "b", true},
  });
}

TEST(DeclarationCommands, LeaveTheCodeOfThePositionTyped) {
  // In this table autoList is true just for the codes 7, 8, 9, 10 and 34, where a class or file
  // name is due. Longer forms must win over their beginnings, so "procedure " leaves 24 but
  // "procedure set " 23. An open quote lets a file name hold a blank, and the value leaves the
  // quote out.
  expectStates({
      {"class Foo is a ", 8, true, "Foo", true},   // the class's own name stays
      {"class Foo is an B", 8, true, "Foo", true},
      {"class Foo is ", 0, false, "Foo", false},
      {"object oX is an ", 9, true, "", true},
      {"cd_popup_object oX is a ", 9, true, "", true},
      {"deferred_view Activate_x for object oX is a ", 9, true, "", true},
      {"import_class_protocol ", 10, true, "", true},
      {"procedure ", 24, false, "", true},
      {"procedure set ", 23, false, "", true},
      {"procedure foo for ", 7, true, "", true},
      {"procedure set foo overloaded for B", 7, true, "", true},
      {"procedure foo ", 28, false, "", true},
      {"procedure foo for cX integer i ", 28, false, "", true},
      {"procedure foo integer[ ] byref a ", 28, false, "", true},
      {"function ", 22, false, "", true},
      {"function foo overloaded for ", 7, true, "", true},
      {"function foo global integer x ", 28, false, "", true},
      {"function foo returns ", 28, false, "", true},   // an empty list before "returns"
      {"function foo integer x string y returns in", 28, false, "", true},
      {"function foo integer ", 28, false, "", false},  // the parameter name is expected
      {"external_function f 'k.dll' f integer x returns ", 28, false, "", true},
      {"property ", 28, false, "", true},
      {"register_function ", 14, false, "", true},
      {"register_function f integer a returns ", 28, false, "", true},
      {"register_procedure ", 16, false, "", true},
      {"register_procedure set ", 18, false, "", true},
      {"register_procedure set p ", 28, false, "", true},
      {"register_object ", 21, false, "", true},
      {"use ", 34, true, "", true},
      {"#include ", 34, true, "", true},
      {"use windows.pkg", 34, true, "windows.pkg", true},
      {"use \"my file.pkg", 34, true, "my file.pkg", true},
      {"mxcreate_menu a b c is a ", 9, true, "", true},
      {"function_return x", 1, false, "x", true},   // not taken by Function
  });
}

TEST(DatabaseCommands, LeaveTheCodeOfThePositionTyped) {
  // Optional clauses can be skipped but keep their order, as with callback and compression in
  // copy_db. Words that introduce a clause count only where the grammar expects them: after
  // "passing e f g" the word "result" leads to a receiver (2), but after "passing e f" it is taken
  // as the third argument, stays as the value, and the blank behind it is not matched.
  expectStates({
      {"open ", 35, true, "", true},
      {"open x as ", 35, true, "", true},
      {"declare_datafile ", 35, true, "", true},
      {"attach f1 f2 ", 5, true, "", true},
      {"relate f", 5, true, "f", true},
      {"clear ", 5, true, "", true},
      {"constrained_clear eq ", 5, true, "", true},
      {"save f ", 5, true, "", true},
      {"saverecord ", 5, true, "", true},
      {"find eq ", 5, true, "", true},
      {"find ", 0, false, "", false},   // no code for the mode
      {"constrain f.x eq ", 1, false, "", true},
      {"constrain f.x contains ", 1, false, "", true},
      {"constrain f.x as (", 6, false, "", true},
      {"constrain f.x as (a) x", 0, true, "f.x", false},  // nothing after the expression
      {"constrain f.x between 1 and ", 1, false, "", true},
      {"constrain f.x relates to ", 5, true, "", true},
      {"vconstrain ", 2, false, "", true},
      {"vconstrain f.x y z w ", 2, false, "", true},
      {"vconstrain f.x y z w v ", 2, false, "v", false},
      {"vconstrain f.x relates ", 2, false, "", true},
      {"vconstrain f.x as y ", 2, false, "as", false},
      {"get_attribute ", 32, false, "", true},
      {"get_attribute x to ", 2, false, "", true},
      {"get_attribute x of 1 to ", 1, false, "", true},  // to taken as the second index
      {"get_attribute x of 1 2 to ", 2, false, "", true},
      {"set_attribute ", 33, false, "", true},
      {"set_attribute x of 1 2 to ", 1, false, "", true},
      {"call_driver ", 1, false, "", true},
      {"call_driver a b function ", 1, false, "", true},
      {"call_driver a b function c callback ", 1, false, "", true},
      {"call_driver a b function c callback d passing e f ", 1, false, "", true},
      {"call_driver a b function c callback d passing e f g result ", 2, false, "", true},
      {"call_driver a b function c callback d passing e f result ", 1, false, "result", false},
      {"copy_db a to ", 1, false, "", true},
      {"copy_db a to b callback c compression ", 1, false, "", true},
      {"copy_db a to b compression ", 1, false, "", true},
      {"copy_records a to b ", 1, false, "", true},
      {"copy_records a to b 5 ", 0, false, "", false},
      {"copy_records a to b 5 using ", 1, false, "", true},
      {"copy_records a to b using u callback ", 1, false, "", true},
      {"create_field f at ", 1, false, "", true},
      {"field_map a b to ", 2, false, "", true},
      {"fill_field a b with ", 36, false, "", true},
      {"get_filenumber ", 5, true, "", true},
      {"get_fieldnumber f to ", 2, false, "", true},
      {"get_field_value a b to ", 2, false, "", true},
      {"set_field_value a b to ", 1, false, "", true},
      {"get_field_value a b to c length d offset e ", 1, false, "", true},
      {"get_field_value a b to c x", 1, false, "x", true},
      {"get_field_value a b to c x x", 1, false, "x", false},
      {"load_def x onto ", 1, false, "", true},
      {"unload_driver ", 1, false, "", true},
      {"login a b c d", 1, false, "d", true},
      {"login a b c d ", 1, false, "d", false},
      {"output_aux_file ", 37, false, "", true},
      {"output_aux_file a for b number c to ", 1, false, "", true},
      {"structure_end a b c ", 1, false, "", true},
      {"delete_db ", 1, false, "", true},  // not taken by Delete
  });
}

}  // namespace
