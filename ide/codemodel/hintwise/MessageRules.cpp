// Message commands: Get, Set, Send and the commands built on them (Forward,
// Delegate, Broadcast, On_Key, On_Item). Besides the context code they open
// the parameter block of the message whose arguments are typed: its name,
// kind (0 Get, 1 Set, 2 Send), where the arguments start, the argument at
// the caret and whether an of/to clause names the receiver.
// Codes: 1 an argument, 2 a receiving variable, 5 a field, 11/12/13 the
// message name of a Get/Set/Send, 20 the receiving object, 31 a key name.
#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

void BuildMessageRules(StatementRules& r) {
  using namespace sp;
  CHintwiseParser* p = &r.parser;
  auto captured = r.variableReference[r.setValue()];
  auto ofClause = keyword("of") >> blanks() >> r.operand;
  auto toClause = keyword("to") >> blanks() >> r.operand;
  auto outOfScope = ParserSetCurrentScope{p, false};
  auto listStart = ParserSetParameterBlockArgumentListStart{p};
  // The message name: an operand with a blank after it.
  auto head = [&](int kind) { return (r.operand >> eps_p(space_p))[ParserSetParameterBlockStart{p, kind, false}]; };
  auto receiverObject = blanksSet(r, 20, true) >> !r.operand >> end_p;

  r.messageArgument = (keyword("item") >> blanks() >> r.messageArgument) |
                      (keyword("file_field") >> (+space_p)[ParserSetArgCount{p, 2}] >> !r.operand >>
                       !end_p[r.set(5, true, false)]) |
                      (keyword("field") >> blanks() >> !r.operand >> !end_p[r.set(5, true, false)]) |
                      (r.operand - (keyword("of") | keyword("to")));

  r.messageArguments = (r.messageArgument | end_p) % (+space_p)[r.set(1)][ParserIncrementParameter{p}];

  // Get: the name, the object, the arguments, the receiving variable and
  // what follows it.
  auto getArguments = keyword("get") >> blanks() >> head(0) >> !(blanks() >> ofClause[outOfScope]);
  auto getTo = getArguments >> (+space_p)[listStart] >> !(r.messageArguments >> blanks()) >> keyword("to");
  r.getCommand = (keyword("get") >> blanksSet(r, 11) >> !r.operand >> end_p) |
                 (keyword("get") >> blanks() >> r.operand >> blanks() >> keyword("of") >> receiverObject) |
                 (getArguments >> (+space_p)[r.set(1)][listStart] >> r.messageArguments >> end_p) |
                 (getTo >> (+space_p)[r.set(2)][ParserSetReceivingArgument{p}] >> !captured >> end_p) |
                 (getTo >> blanks() >> r.variableReference >> (+space_p)[r.clear()][ParserIncrementParameter{p}] >>
                  end_p);

  // Set: the value after "to" continues the argument count.
  auto setArguments = keyword("set") >> blanks() >> head(1) >> !(blanks() >> ofClause[outOfScope]);
  r.setCommand = (keyword("set") >> blanksSet(r, 12) >> !r.operand >> end_p) |
                 (keyword("set") >> blanks() >> r.operand >> blanks() >> keyword("of") >> receiverObject) |
                 (setArguments >> (+space_p)[r.set(1)][listStart] >> r.messageArguments >> end_p) |
                 (setArguments >> (+space_p)[listStart] >> r.messageArguments >> blanks() >> keyword("to") >>
                  blanksSet(r, 1) >> r.messageArguments >> end_p);

  r.sendCommand = (keyword("send") >> blanksSet(r, 13) >> !r.operand >> end_p) |
                  (keyword("send") >> blanks() >> r.operand >> blanks() >> (keyword("to") | keyword("of")) >>
                   receiverObject) |
                  (keyword("send") >> blanks() >> head(2) >> !(blanks() >> (toClause | ofClause)[outOfScope]) >>
                   (+space_p)[r.set(1)][listStart] >> r.messageArguments >> end_p);

  auto message = r.getCommand | r.setCommand | r.sendCommand;
  auto keyJoint = *space_p >> ch_p('+') >> *space_p;

  r.messageStatements =
      r.getCommand | r.setCommand | r.sendCommand | (keyword("forward") >> blanks() >> message) |
      (keyword("delegate") >> blanks() >> message) |
      ((keyword("broadcast_focus") | keyword("broadcast")) >> blanks() >>
       !((keyword("recursive_up") | keyword("recursive")) >> blanks()) >> !(keyword("no_stop") >> blanks()) >>
       message) |
      (keyword("on_key") >> blanksSet(r, 31) >> ((r.operand | end_p) % keyJoint) >> end_p) |
      (keyword("on_key") >> blanks() >> (r.operand % keyJoint) >> blanks() >> r.sendCommand) |
      (keyword("on_item") >> blanks() >> (r.sendCommand | (r.operand >> blanks() >> r.sendCommand)));
}

}  // namespace impl
}  // namespace hintwise
