// System commands: programs, files and their times and paths, directories,
// disks, the environment, dates, sounds, the transaction retry setting,
// printing and the start of the user interface. Codes: 1 a value, 2 a
// receiving variable.
#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

void BuildSystemRules(StatementRules& r) {
  using namespace sp;
  auto& op = r.operand;
  // One operand after blanks, taken only when blanks follow it: the last
  // operand of the line is left to the position that offers the list.
  auto leading = blanks() >> op >> eps_p(space_p);

  // keyword _c [op] END
  auto simple = [&](auto kw, int c) { return kw >> blanksSet(r, c) >> !op >> end_p; };
  // keyword _c1 [op] END | keyword (_ op){1..n} _c [op] END
  auto args = [&](auto kw, unsigned n, int c1, int c) {
    return simple(kw, c1) | (kw >> repeat_p(1, n)[leading] >> blanksSet(r, c) >> !op >> end_p);
  };
  // keyword _c1 [op] END | keyword _ op _ "to" _c [op] END
  auto to = [&](auto kw, int c1, int c) {
    return simple(kw, c1) | (kw >> blanks() >> op >> blanks() >> keyword("to") >> blanksSet(r, c) >> !op >> end_p);
  };
  auto toOnly = [&](auto kw, int c) { return kw >> blanks() >> keyword("to") >> blanksSet(r, c) >> !op >> end_p; };
  // keyword _1 [op] END | keyword _ op _ "to" (_ op){0..3} _c [op] END
  auto fileTime = [&](auto kw, int c) {
    return simple(kw, 1) | (kw >> blanks() >> op >> blanks() >> keyword("to") >> repeat_p(0, 3)[leading] >>
                            blanksSet(r, c) >> !op >> end_p);
  };
  auto mode = !(blanks() >> (keyword("wait") | keyword("background")));

  r.systemStatements =
      (keyword("runprogram") >> mode >> blanksSet(r, 1) >> !op >> end_p) |
      (keyword("runprogram") >> mode >> blanks() >> op >> blanksSet(r, 1) >> !op >> end_p) |
      to(keyword("copyfile") | keyword("renamefile"), 1, 1) | simple(keyword("erasefile"), 1) |
      fileTime(keyword("get_file_mod_time"), 2) | fileTime(keyword("set_file_mod_time"), 1) |
      args(keyword("file_exist"), 1, 1, 2) | toOnly(keyword("get_argument_size"), 2) |
      simple(keyword("set_argument_size"), 1) | toOnly(keyword("get_current_directory"), 2) |
      args(keyword("get_directory"), 1, 1, 2) | to(keyword("get_file_path"), 1, 2) |
      to(keyword("diskfree"), 1, 2) | to(keyword("get_date_attribute"), 1, 2) |
      to(keyword("set_date_attribute"), 1, 1) | to(keyword("get_environment"), 1, 2) |
      to(keyword("get_icon_count"), 1, 2) | toOnly(keyword("get_transaction_retry"), 2) |
      toOnly(keyword("set_transaction_retry"), 1) | toOnly(keyword("get_windows_directory"), 2) |
      args(keyword("getdskinfo"), 1, 1, 2) | simple(keyword("make_directory"), 1) |
      args(keyword("make_temp_file"), 1, 1, 1) | args(keyword("playwave"), 1, 1, 1) |
      simple(keyword("remove_directory"), 1) | simple(keyword("set_directory"), 1) | simple(keyword("sleep"), 1) |
      args(keyword("sysdate4") | keyword("sysdate"), 3, 2, 2) | args(keyword("valid_drive"), 1, 1, 2) |
      to(keyword("zerostring"), 1, 2) | to(keyword("print"), 1, 2) |
      to(keyword("print_wrap") | keyword("output_wrap"), 1, 2) | simple(keyword("start_ui"), 1);
}

}  // namespace impl
}  // namespace hintwise
