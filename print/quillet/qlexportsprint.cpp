// The exports of the printer, the print and the preview program, and the
// chart entries kept for programs of the older engine.
#include "platform/print/print.h"
#include "print/quillet/qlexportpriv.h"
#include "print/quillet/qlexports.h"

// ---- The preview program ----
// None is started yet: every export answers as when none is attached.

HANDLE PreviewDocument(int32_t, int32_t, int32_t) {
  // The answer is a null handle inside and outside the named states, so callers can't tell the two
  // apart.
  return HANDLE(qlGate(QL_IN_1 | QL_IN_2, [](TQLDocument&) { return 0; }));
}

int32_t ClosePreview() {
  return qlGate(QL_IN_ANY, [](TQLDocument&) { return QL_ANSWER_FALSE; });
}

int32_t ViewerWantsToClose() {
  return qlGate(QL_IN_ANY, [](TQLDocument&) { return 0; });
}

// Does not pass through the gate, so it answers -1 in every state and also without a document.
int32_t DisplayMessageBox(const char*, const char*) { return -1; }

int32_t SetReportTitle(const char* title) {
  const std::string t = qlText(title);
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) {
    // The print dialog and the print job take the title; no preview received it.
    d.SetTitle(t);
    // False although the title was stored: the answer speaks for the preview, so a caller must not
    // read it as a refused title.
    return QL_ANSWER_FALSE;
  });
}

int32_t SetProgressCaption(const char*) {
  return qlGate(QL_IN_ANY, [](TQLDocument&) { return QL_ANSWER_FALSE; });
}

HWND GetViewerWindow() {
  return HWND(qlGate(QL_IN_ANY, [](TQLDocument&) { return 0; }));
}

// ---- Printing ----

namespace {
// The largest value a signed 16-bit count can hold.
constexpr int32_t QL_MOST_COPIES = 32767;
}  // namespace

int32_t PrintDocument(int32_t) {
  // A document still being built is accepted as well as an ended one; before one is begun the gate
  // answers 0.
  return qlGate(QL_IN_1 | QL_IN_2, [](TQLDocument& d) { return qlAnswer(d.PrintDocument()); });
}

int32_t ArePrintersInstalled() {
  // Needs its own try block because it bypasses qlGate, which would answer 0 without a document. A
  // failure while listing the printers counts as none installed.
  try {
    return qlAnswer(!platPrinterList().empty());
  } catch (...) {
    return 0;
  }
}

int32_t ClearPrinter() {
  return qlGate(QL_IN_ANY, [](TQLDocument& d) { return qlAnswer(d.Printer().ClearPrinter()); });
}

int32_t SelectPrinter(const char* name) {
  const std::string n = qlText(name);
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.Printer().SelectPrinter(n.c_str())); });
}

int32_t GetCurrentDevice(char* buffer) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) {
    // The buffer's size is not passed on, so the caller must provide the full 32 bytes. A null
    // buffer is turned away before the engine would write to it.
    if (!buffer) return QL_ANSWER_FALSE;
    d.Printer().GetCurrentDevice(buffer);
    return QL_ANSWER_TRUE;
  });
}

int32_t ExecutePrinterSetupDialog(HWND parent) {
  // Refused from the moment a document is begun; ClearDocument brings back the state in which it
  // runs.
  return qlGate(QL_IN_0, [&](TQLDocument& d) { return qlAnswer(d.Printer().ExecutePrinterSetupDialog(parent)); });
}

int32_t ExecutePrintDialog(HWND parent) {
  // Refused while the document is being built, but open again once it has ended, so the user can
  // choose just before printing.
  return qlGate(QL_IN_0 | QL_IN_2, [&](TQLDocument& d) { return qlAnswer(d.ExecutePrintDialog(parent)); });
}

int32_t SetNumberOfPrintCopies(int32_t copies) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) {
    // No copy at all would print nothing and still answer true; the device
    // mode holds the count in 16 bits, where a larger one would wrap.
    if (copies < 1 || copies > QL_MOST_COPIES) return QL_ANSWER_FALSE;
    d.Printer().SetNumberOfPrintCopies(copies);
    return QL_ANSWER_TRUE;
  });
}

int32_t SetFirstPagePaperSource(int32_t code) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.Printer().SetFirstPagePaperSource(code)); });
}

int32_t SetSpecificPrintDialogFlag(int32_t code) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.Printer().SetSpecificPrintDialogFlag(code)); });
}

int32_t SetPrintDialogFlags(int32_t sum) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.Printer().SetPrintDialogFlags(sum)); });
}

int32_t GetPrintDialogFlags() {
  // Answers a sum, not a truth value: 0 can mean no flags set as well as a closed gate.
  return qlGate(QL_IN_ANY, [](TQLDocument& d) { return int32_t(d.Printer().GetPrintDialogFlags()); });
}

int32_t IsPrintDialogFlagSet(int32_t code) {
  return qlGate(QL_IN_ANY, [&](TQLDocument& d) { return qlAnswer(d.Printer().IsPrintDialogFlagSet(code)); });
}

int32_t SetUserDefinedPapersize(int32_t size) {
  // The cast keeps the bits when a length above 32767 makes the number negative. A4 is 2970 x
  // 65536 + 2100 = 194644020.
  return qlGate(QL_IN_ANY,
                [&](TQLDocument& d) { return qlAnswer(d.Printer().SetUserDefinedPapersize(uint32_t(size))); });
}

int32_t GetUserDefinedPapersize() {
  return qlGate(QL_IN_ANY, [](TQLDocument& d) { return int32_t(d.Printer().GetUserDefinedPapersize()); });
}

// ---- Charts ----

namespace {
// Shared by the chart entries that report success while a document is being built. Nothing is
// added to the document, and the arguments are dropped.
int32_t chartEntry() {
  return qlGate(QL_IN_1, [](TQLDocument&) { return QL_ANSWER_TRUE; });
}
}  // namespace

// Answers 0 in state 1 too, unlike the other chart entries, so it must not be routed through
// chartEntry.
int32_t CreateDiagram(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t AddDiagramEntry(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return chartEntry();
}
int32_t DrawDiagram(int32_t, int32_t, int32_t, int32_t) { return chartEntry(); }
int32_t LockDiagram(int32_t) { return chartEntry(); }
int32_t SetDiagramCaption(int32_t, int32_t) { return chartEntry(); }
int32_t SetDiagramXText(int32_t, int32_t) { return chartEntry(); }
int32_t SetDiagramYText(int32_t, int32_t, int32_t) { return chartEntry(); }
