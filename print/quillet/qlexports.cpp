// The exports that build the document: its life, units, margins, the font,
// the line items and the header sections.
#include "print/quillet/qlexports.h"

#include "print/quillet/qlexportpriv.h"

// ---- The document ----

int32_t NewDocument(int32_t livePreview) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.NewDocument(qlFlag(livePreview))); });
}

int32_t EndDocument() {
  // A second call finds the document out of state 1, so the gate answers 0 and the ended document
  // is left as it is.
  return qlGate(QL_IN_1, [](TQLDocument& d) { return qlAnswer(d.EndDocument()); });
}

int32_t ClearDocument() {
  return qlGate(QL_IN_ANY, [](TQLDocument& d) {
    d.ClearDocument();
    // The engine's ClearDocument gives no answer to pass on, so true here means the gate let the
    // call through and nothing was thrown.
    return QL_ANSWER_TRUE;
  });
}

int32_t GetDocumentStatus() {
  // A 0 is ambiguous here: it is the state before a document is begun, and also the gate's answer
  // when there is no document object at all.
  return qlGate(QL_IN_ANY, [](TQLDocument& d) { return int32_t(d.GetDocumentStatus()); });
}

int32_t CreatePage(int32_t columns) {
  // True is 1 here, not the -1 that qlAnswer would give, so this export must not be switched to
  // qlAnswer along with its neighbours.
  return qlGate(QL_IN_1, [&](TQLDocument& d) { return d.CreatePage(columns) ? 1 : 0; });
}

int32_t ConfirmLines(int32_t lines) {
  return qlGate(QL_IN_1, [&](TQLDocument& d) { return qlAnswer(d.ConfirmLines(lines)); });
}

// ---- Units, margins and the font ----

int32_t SetMetrics(int32_t unit) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.SetMetrics(unit)); });
}

int32_t GetMetrics() {
  return qlGate(QL_IN_ANY, [](TQLDocument& d) { return d.GetMetrics() == QL_INCH ? 1 : 0; });
}

int32_t SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.SetMargins(left, top, right, bottom)); });
}

int32_t SetAbsoluteMargins(int32_t top, int32_t bottom, int32_t allPages) {
  return qlGate(QL_IN_ANY,
                [&](TQLDocument& d) { return qlAnswer(d.SetAbsoluteMargins(top, bottom, qlFlag(allPages))); });
}

int32_t SetFontName(const char* face) {
  // The copy turns a null face into an empty text, so the engine gets a valid pointer either way.
  // It is a local of this function and outlives the call made through the gate.
  const std::string name = qlText(face);
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.SetFontName(name.c_str())); });
}

int32_t SetFontHeight(int32_t points) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.SetFontHeight(points)); });
}

int32_t SetFontColor(int32_t printColor) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) {
    // The cast keeps the bit pattern. Full blue arrives as the negative -16777216 and becomes
    // 0xFF000000 again, the value RGBToQuillpressColor computed before its own cast.
    d.SetFontColor(uint32_t(printColor));
    return QL_ANSWER_TRUE;
  });
}

namespace {
// The setter is a template argument, so the four exports below share one gate and one flag
// conversion. A setter used here must take a bool and return nothing.
template <void (TQLDocument::*SET)(bool)>
int32_t fontFlag(int32_t on) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) {
    (d.*SET)(qlFlag(on));
    return QL_ANSWER_TRUE;
  });
}
}  // namespace

int32_t SetFontBold(int32_t on) { return fontFlag<&TQLDocument::SetFontBold>(on); }
int32_t SetFontItalic(int32_t on) { return fontFlag<&TQLDocument::SetFontItalic>(on); }
int32_t SetFontUnderline(int32_t on) { return fontFlag<&TQLDocument::SetFontUnderline>(on); }
int32_t SetFontStrikeout(int32_t on) { return fontFlag<&TQLDocument::SetFontStrikeout>(on); }

int32_t SetFontStyle(int32_t style) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) {
    // Flags and colour travel in one value: a print colour leaves its low 8 bits free, so they can
    // be added. Bold in full red is 255 x 256 + 16 = 65296.
    d.SetFontStyle(uint32_t(style));
    return QL_ANSWER_TRUE;
  });
}

int32_t SetAlign(int32_t align) {
  return qlGate(QL_IN_1, [&](TQLDocument& d) {
    // The value is compared as a whole, not tested bit by bit as the style sum is: 6 (2 + 4) gives
    // left here, not centre. Unlike the font setters around it, this export needs a document being
    // built.
    d.SetAlign(align == 2 ? QL_ALIGN_CENTRE : align == 4 ? QL_ALIGN_RIGHT : QL_ALIGN_LEFT);
    return QL_ANSWER_TRUE;
  });
}

int32_t RGBToQuillpressColor(int32_t red, int32_t green, int32_t blue) {
  // The document is not used, but the gate still applies: without one, every colour comes out as
  // 0.
  return qlGate(QL_IN_ANY, [&](TQLDocument&) {
    // Wraps as the 32-bit products do; a component above 255 runs into the next.
    uint32_t rgb = uint32_t(red) + uint32_t(green) * 256u + uint32_t(blue) * 65536u;
    // The arithmetic is unsigned, so overflow wraps instead of being undefined. Red 1, green 2,
    // blue 3 give 197121, and x 256 that is 50462976; whatever stood above bit 23 is shifted out.
    return int32_t(rgb * 256u);
  });
}

// ---- Line items ----

int32_t WriteText(const char* text, int32_t endOfLine, int32_t column, int32_t decimals, int32_t width) {
  // Copied before the gate runs, so the body works on this text and not on the caller's buffer.
  // The lambda may hold it by reference because the gate calls the body before it returns.
  const std::string t = qlText(text);
  return qlGate(QL_IN_1,
                [&](TQLDocument& d) { return qlAnswer(d.AddText(t, qlFlag(endOfLine), column, decimals, width)); });
}

int32_t WriteTextAtPosition(const char* text, int32_t endOfLine, int32_t x, int32_t decimals, int32_t width) {
  const std::string t = qlText(text);
  return qlGate(QL_IN_1,
                [&](TQLDocument& d) { return qlAnswer(d.AddTextAt(t, qlFlag(endOfLine), x, decimals, width)); });
}

int32_t DrawRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor, int32_t fillColor,
                      int32_t filled, int32_t penWidth, int32_t advance, int32_t everyPage) {
  return qlGate(QL_IN_1, [&](TQLDocument& d) {
    // The colours go over as unsigned bit patterns, while sizes and pen width stay signed. The
    // argument order must match AddRectangle exactly: the neighbouring integers would convert
    // silently if two were swapped.
    return qlAnswer(d.AddRectangle(x, y, width, height, uint32_t(penColor), uint32_t(fillColor), qlFlag(filled),
                                   penWidth, qlFlag(advance), qlFlag(everyPage)));
  });
}

int32_t DrawEllipse(int32_t x, int32_t y, int32_t width, int32_t height, int32_t penColor, int32_t fillColor,
                    int32_t filled, int32_t penWidth, int32_t advance, int32_t everyPage) {
  return qlGate(QL_IN_1, [&](TQLDocument& d) {
    return qlAnswer(d.AddEllipse(x, y, width, height, uint32_t(penColor), uint32_t(fillColor), qlFlag(filled),
                                 penWidth, qlFlag(advance), qlFlag(everyPage)));
  });
}

int32_t DrawLine(int32_t x, int32_t y, int32_t length, int32_t vertical, int32_t color, int32_t penWidth,
                 int32_t advance) {
  return qlGate(QL_IN_1, [&](TQLDocument& d) {
    return qlAnswer(d.AddLine(x, y, length, qlFlag(vertical), uint32_t(color), penWidth, qlFlag(advance)));
  });
}

int32_t DrawXYLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t color, int32_t penWidth, int32_t advance,
                   int32_t everyPage) {
  return qlGate(QL_IN_1, [&](TQLDocument& d) {
    // Takes two end points, where DrawLine takes a start, a length and a direction flag.
    return qlAnswer(
        d.AddXYLine(x1, y1, x2, y2, uint32_t(color), penWidth, qlFlag(advance), qlFlag(everyPage)));
  });
}

int32_t DrawBitmap(const char* fileName, int32_t x, int32_t y, int32_t width, int32_t height, int32_t advance) {
  const std::string name = qlText(fileName);
  return qlGate(QL_IN_1,
                [&](TQLDocument& d) { return qlAnswer(d.AddPicture(name, x, y, width, height, qlFlag(advance))); });
}

// ---- Header and footer sections ----

int32_t BeginHeader(int32_t type, int32_t level) {
  // Opens the section that the setters below act on until EndHeader closes it. With no section
  // open, those setters and EndHeader answer 0.
  return qlGate(QL_IN_1, [&](TQLDocument& d) { return qlAnswer(d.Headers().BeginHeader(d, type, level)); });
}

int32_t EndHeader() {
  return qlGate(QL_IN_1, [](TQLDocument& d) { return qlAnswer(d.Headers().EndHeader(d)); });
}

int32_t SetHeaderPlacement(int32_t placement) {
  // A value outside 0 to 2 also brings up a message box, provided a section is open.
  return qlGate(QL_IN_1, [&](TQLDocument& d) { return qlAnswer(d.Headers().SetPlacement(placement)); });
}

int32_t SetHeaderFrame(int32_t kind, int32_t penColor, int32_t penWidth, int32_t fillColor, int32_t filled) {
  return qlGate(QL_IN_1, [&](TQLDocument& d) {
    return qlAnswer(
        d.Headers().SetFrame(d, kind, uint32_t(penColor), penWidth, uint32_t(fillColor), qlFlag(filled)));
  });
}

int32_t SetHeaderMargin(int32_t which, int32_t value) {
  return qlGate(QL_IN_1, [&](TQLDocument& d) { return qlAnswer(d.Headers().SetMargin(d, which, value)); });
}

int32_t SetHeaderWrap(int32_t repeat) {
  return qlGate(QL_IN_1, [&](TQLDocument& d) { return qlAnswer(d.Headers().SetWrap(qlFlag(repeat))); });
}

int32_t SetExtraLineCheck(int32_t lines) {
  // The count is turned into a height with the font set at the time of this call, so a later font
  // change does not alter the check.
  return qlGate(QL_IN_1, [&](TQLDocument& d) { return qlAnswer(d.Headers().SetExtraLineCheck(d, lines)); });
}

int32_t WriteHeader(int32_t type, int32_t level) {
  // True means the section was found, not that it was drawn: type 11 on page 1 is skipped and
  // still answers -1.
  return qlGate(QL_IN_1, [&](TQLDocument& d) { return qlAnswer(d.Headers().WriteHeader(d, type, level)); });
}
