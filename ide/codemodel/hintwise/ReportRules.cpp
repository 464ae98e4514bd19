// Report commands: header, font, margin and line-check settings, the write
// commands that place text, lines, shapes and bitmaps on a page, and the
// report breaks. Every argument offers the value list (code 1). A command
// that takes at most n arguments accepts no blank after the n-th.
#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

void BuildReportRules(StatementRules& r) {
  using namespace sp;
  auto& op = r.operand;
  auto simple = [&](const char* kw) { return keyword(kw) >> blanksSet(r, 1) >> !op >> end_p; };
  auto two = [&](const char* kw) { return simple(kw) | (keyword(kw) >> blanks() >> op >> blanksSet(r, 1) >> !op >> end_p); };
  auto upto = [&](const char* kw, unsigned n) {
    return simple(kw) | (keyword(kw) >> (repeat_p(1, n)[blanks() >> (op | end_p)])[r.set(1)] >> end_p);
  };

  r.reportStatements =
      two("mxbeginheader") | simple("mxfont") | simple("mxfontsize") | upto("mxheaderframe", 4) |
      simple("mxheaderlinecheck") | two("mxheadermargin") | simple("mxheaderpos") | simple("mxheaderwrap") |
      simple("mxlinecheck") | simple("mxleftmargin") | simple("mxtopmargin") | simple("mxrightmargin") |
      simple("mxbottommargin") | upto("mxwrite", 3) | upto("mxwritebmp", 6) | upto("mxwriteellip", 9) |
      upto("mxwriteline", 7) | upto("mxwriteln", 3) | upto("mxwritelnpos", 5) | upto("mxwritepos", 5) |
      upto("mxwriterect", 9) | upto("mxwritexyline", 8) |
      (keyword("report_breaks") >> blanksSet(r, 1) >> ((op | end_p) % blanksSet(r, 1)) >> end_p);
}

}  // namespace impl
}  // namespace hintwise
