/*
 * Supplies the expectation table that a test walks row by row: put the document in a state, run
 * the row's preparing calls, make the call and compare its answer with the entry for that state.
 * Arguments are held as raw 32-bit words, so negative numbers are cast to uint32_t and pointers go
 * through qlWord. The table is built on the first request and shared by later ones, which is why a
 * row may hold only addresses that outlive the building of the table, such as string literals and
 * the static device buffer.
 */
#include "print/quillet/tests/qlexportcases.h"

namespace {
// The answer for success or yes is -1, with all bits set, and not 1. A plain 1 in the table is a
// real value, such as the page number from CreatePage or the status of a document being built.
constexpr int32_t T = -1;
// The two sides are packed into one word, 2970 in the high half and 2100 in the low half: 2970 *
// 65536 + 2100 = 194644020. The high half is below 32768, so the word stays positive when the
// getter's row casts it to int32_t.
constexpr uint32_t A4_USER = 2970u * 65536u + 2100u;
// Rows for calls that need an open section copy this into their prepare list. In states 0 and 2
// this call is itself refused with 0, so those rows then test the export with no section open.
const QL_CALL_T OPEN_SECTION{"BeginHeader", {6, 0}};
}  // namespace

char* qlDeviceBuffer() {
  // Static storage keeps the address valid after it has been stored as a word in the table.
  // Callers share this one buffer, so a later device name overwrites an earlier one.
  static char buffer[64];
  return buffer;
}

const std::vector<QL_EXPORT_CASE_T>& qlExportCases() {
  // The three answers are indexed by state, so their order matters. The colour row shows how a
  // value is derived: 1 * 256 + 2 * 65536 + 3 * 16777216 = 50462976. A getter row sets its value
  // in prepare, because entering a state resets settings; 1094 is the flag word read back after
  // flag 4 was set, and it contains that bit.
  static const std::vector<QL_EXPORT_CASE_T> cases = {
      // The document.
      {{"NewDocument", {0}}, {T, T, T}, {}},
      {{"EndDocument", {}}, {0, T, 0}, {}},
      {{"ClearDocument", {}}, {T, T, T}, {}},
      {{"GetDocumentStatus", {}}, {0, 1, 2}, {}},
      {{"CreatePage", {1}}, {0, 1, 0}, {}},
      {{"ConfirmLines", {1}}, {0, T, 0}, {}},
      // Units, margins and the font.
      {{"SetMetrics", {1}}, {T, T, T}, {}},
      {{"GetMetrics", {}}, {1, 1, 1}, {{"SetMetrics", {1}}}},
      {{"SetMargins", {100, 100, 100, 100}}, {T, T, T}, {}},
      {{"SetAbsoluteMargins", {100, 100, 0}}, {T, T, T}, {}},
      {{"SetFontName", {qlWord("Courier New")}}, {T, T, T}, {}},
      {{"SetFontHeight", {10}}, {T, T, T}, {}},
      {{"SetFontColor", {0xFF00}}, {T, T, T}, {}},
      {{"SetFontBold", {1}}, {T, T, T}, {}},
      {{"SetFontItalic", {1}}, {T, T, T}, {}},
      {{"SetFontUnderline", {1}}, {T, T, T}, {}},
      {{"SetFontStrikeout", {1}}, {T, T, T}, {}},
      {{"SetFontStyle", {16}}, {T, T, T}, {}},
      {{"SetAlign", {2}}, {0, T, 0}, {}},
      {{"RGBToQuillpressColor", {1, 2, 3}}, {50462976, 50462976, 50462976}, {}},
      // Line items.
      {{"WriteText", {qlWord("text"), 1, 0, uint32_t(-1), 0}}, {0, T, 0}, {}},
      {{"WriteTextAtPosition", {qlWord("text"), 1, 100, uint32_t(-1), 0}}, {0, T, 0}, {}},
      {{"DrawRectangle", {0, 0, 100, 100, 0, 0, 0, 1, 0, 0}}, {0, T, 0}, {}},
      {{"DrawEllipse", {0, 0, 100, 100, 0, 0, 0, 1, 0, 0}}, {0, T, 0}, {}},
      {{"DrawLine", {0, 0, 100, 0, 0, 1, 0}}, {0, T, 0}, {}},
      {{"DrawXYLine", {0, 0, 100, 100, 0, 1, 0, 0}}, {0, T, 0}, {}},
      {{"DrawBitmap", {qlWord("logo.bmp"), 0, 0, 100, 100, 0}}, {0, T, 0}, {}},
      // Header and footer sections.
      {{"BeginHeader", {6, 0}}, {0, T, 0}, {}},
      {{"EndHeader", {}}, {0, T, 0}, {OPEN_SECTION}},
      {{"SetHeaderPlacement", {1}}, {0, T, 0}, {OPEN_SECTION}},
      {{"SetHeaderFrame", {0, 0, 1, 0, 0}}, {0, T, 0}, {OPEN_SECTION}},
      {{"SetHeaderMargin", {0, 10}}, {0, T, 0}, {OPEN_SECTION}},
      {{"SetHeaderWrap", {1}}, {0, T, 0}, {OPEN_SECTION}},
      {{"SetExtraLineCheck", {1}}, {0, T, 0}, {OPEN_SECTION}},
      {{"WriteHeader", {6, 0}},
       {0, T, 0},
       {OPEN_SECTION, {"WriteText", {qlWord("section"), 1, 0, uint32_t(-1), 0}}, {"EndHeader", {}}}},
      // The preview program (none is started).
      {{"PreviewDocument", {0, 0, 0}}, {0, 0, 0}, {}},
      {{"ClosePreview", {}}, {0, 0, 0}, {}},
      {{"ViewerWantsToClose", {}}, {0, 0, 0}, {}},
      {{"DisplayMessageBox", {qlWord("Caption"), qlWord("Go on?")}}, {-1, -1, -1}, {}},
      {{"SetReportTitle", {qlWord("Title")}}, {0, 0, 0}, {}},
      {{"SetProgressCaption", {qlWord("Working")}}, {0, 0, 0}, {}},
      {{"GetViewerWindow", {}}, {0, 0, 0}, {}},
      // Printing: while a document is built its finished pages print.
      {{"PrintDocument", {0}}, {0, T, T}, {{"CreatePage", {1}}}},
      {{"ArePrintersInstalled", {}}, {T, T, T}, {}},
      {{"ClearPrinter", {}}, {T, T, T}, {}},
      {{"SelectPrinter", {qlWord("Office")}}, {T, T, T}, {}},
      {{"GetCurrentDevice", {qlWord(qlDeviceBuffer())}}, {T, T, T}, {}},
      {{"ExecutePrinterSetupDialog", {0}}, {T, 0, 0}, {}, QL_SETUP_DIALOG},
      {{"ExecutePrintDialog", {0}}, {T, 0, T}, {}, QL_PRINT_DIALOG},
      {{"SetNumberOfPrintCopies", {2}}, {T, T, T}, {}},
      {{"SetFirstPagePaperSource", {1000}}, {T, T, T}, {}},
      {{"SetSpecificPrintDialogFlag", {4}}, {T, T, T}, {}},
      {{"SetPrintDialogFlags", {4}}, {T, T, T}, {}},
      {{"GetPrintDialogFlags", {}}, {1094, 1094, 1094}, {{"SetSpecificPrintDialogFlag", {4}}}},
      {{"IsPrintDialogFlagSet", {4}}, {T, T, T}, {{"SetSpecificPrintDialogFlag", {4}}}},
      {{"SetUserDefinedPapersize", {A4_USER}}, {T, T, T}, {}},
      {{"GetUserDefinedPapersize", {}},
       {int32_t(A4_USER), int32_t(A4_USER), int32_t(A4_USER)},
       {{"SetUserDefinedPapersize", {A4_USER}}}},
      // Charts: no effect.
      {{"CreateDiagram", {1, 2, 3, 4, 5}}, {0, 0, 0}, {}},
      {{"AddDiagramEntry", {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0, T, 0}, {}},
      {{"DrawDiagram", {1, 2, 3, 4}}, {0, T, 0}, {}},
      {{"LockDiagram", {1}}, {0, T, 0}, {}},
      {{"SetDiagramCaption", {1, 2}}, {0, T, 0}, {}},
      {{"SetDiagramXText", {1, 2}}, {0, T, 0}, {}},
      {{"SetDiagramYText", {1, 2, 3}}, {0, T, 0}, {}},
  };
  return cases;
}
