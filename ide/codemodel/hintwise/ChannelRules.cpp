// Channel input and output commands: reading and writing sequential
// channels, opening and closing them, their position and size. Codes: 1 a
// value, 2 a receiving variable.
#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

void BuildChannelRules(StatementRules& r) {
  using namespace sp;
  auto& op = r.operand;
  auto channel = keyword("channel");
  // First item with code c, the later ones with code 1.
  auto items = [&](int c) { return blanksSet(r, c) >> ((op | end_p) % blanksSet(r, 1)) >> end_p; };
  auto openOrClose = [&](auto kw) {
    return (kw >> !(blanks() >> channel) >> blanksSet(r, 1) >> !op >> end_p) |
           (kw >> blanks() >> channel >> blanks() >> op >> blanksSet(r, 1) >> !op >> end_p);
  };
  auto valueTo = [&](auto kw, int c) {
    return (kw >> blanksSet(r, 1) >> !op >> end_p) |
           (kw >> blanks() >> op >> blanks() >> keyword("to") >> blanksSet(r, c) >> !op >> end_p);
  };
  auto toOnly = [&](auto kw) { return kw >> blanks() >> keyword("to") >> blanksSet(r, 2) >> !op >> end_p; };
  auto blockRead = keyword("read_block") | keyword("read_hex");

  r.channelStatements =
      ((keyword("readln") | keyword("read")) >> !(blanks() >> channel) >> items(2)) |
      (blockRead >> !(blanks() >> channel >> !(blanks() >> op)) >> blanksSet(r, 2) >> !op >> end_p) |
      (blockRead >> !(blanks() >> channel >> blanks() >> op) >> blanks() >> op >> blanksSet(r, 2) >> !op >> end_p) |
      ((keyword("write_hex") | keyword("writeln") | keyword("write") | keyword("showln") | keyword("show")) >>
       !(blanks() >> channel) >> items(1)) |
      openOrClose(keyword("direct_input") | keyword("direct_output") | keyword("append_output")) |
      openOrClose(keyword("close_input") | keyword("close_output")) |
      valueTo(keyword("get_channel_position"), 2) | valueTo(keyword("set_channel_position"), 1) |
      valueTo(keyword("get_channel_size"), 2) | toOnly(keyword("get_current_input_channel")) |
      toOnly(keyword("get_current_output_channel"));
}

}  // namespace impl
}  // namespace hintwise
