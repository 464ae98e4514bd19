// The print dialog of the report engines: the selected printer's name, the
// print range (all, the current page, or pages from ... to ...), copies
// with collation, print to file, OK and Cancel. Its captions and messages
// are read from "Quillsight.ini" in the folder of the running program,
// sections "Captions" and "Errors", with built-in texts for what the file
// does not hold.
//
// The form is a fixed-size window centred on the screen with child windows
// of the system's button, edit, static and up-down classes. Where a class's
// procedure is still the system's stand-in, the form gives its children the
// little they need (clicks reported, characters typed into edits) and keeps
// the radio, check and copies states itself.
#pragma once
#include <functional>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

// The captions and messages of the form.
struct QL_PRINT_TEXTS_T {
  std::string currentPrinter = "Current Printer", printToFile = "Print To File", printRange = "Print Range";
  std::string all = "All", currentPage = "Current Page", pages = "Pages", to = "to", copies = "Copies";
  std::string numberOfCopies = "Number of Copies", collate = "Collate", ok = "&OK", cancel = "&Cancel";
  std::string printSetup = "Print Setup";
  std::string pageFromError = "The \"Page From\" value needs to be a number between 1 and";
  std::string pageToError = "The \"Page To\" value needs to be a number between 1 and";
  std::string numberOfCopiesError = "The \"Number of Copies\" value needs to be a number between 1 and";
  std::string fromAfterToError = "The end page should be after the start page";
};
// The texts of "Quillsight.ini" in `folder` (the built-in ones where it has none).
QL_PRINT_TEXTS_T qlReadPrintTexts(const std::string& folder);
// The folder of the running program's executable.
std::string qlProgramFolder();

// The dialog's options, as the report program set them.
enum : unsigned {
  QL_FORM_NO_PAGE_RANGE = 1u << 0,
  QL_FORM_RANGE_PRESELECTED = 1u << 1,
  QL_FORM_HIDE_PRINT_TO_FILE = 1u << 2,
  QL_FORM_DISABLE_PRINT_TO_FILE = 1u << 3,
};

// What the form asks of the printer and gives back to it.
struct QL_PRINT_FORM_PRINTER_T {
  std::string name;
  int copies = 1;                       // in and out
  std::function<bool()> collate;        // the device mode's collate value
  std::function<void(bool)> setCollate;
};

// The controls' ids, for tests that drive the form.
enum QL_FORM_ID : int {
  QL_ID_PRINTER = 100, QL_ID_ALL, QL_ID_CURRENT, QL_ID_PAGES, QL_ID_FROM, QL_ID_TO, QL_ID_COPIES, QL_ID_UPDOWN,
  QL_ID_COLLATE, QL_ID_TO_FILE, QL_ID_RANGE_GROUP, QL_ID_COPIES_GROUP, QL_ID_TO_LABEL, QL_ID_PRINTER_LABEL,
  QL_ID_COPIES_LABEL,
};
constexpr const char* QL_PRINT_FORM_CLASS = "TfrmPrintSetupNoPrinterSelection";

class TfrmPrintSetupNoPrinterSelection {
 public:
  explicit TfrmPrintSetupNoPrinterSelection(QL_PRINT_TEXTS_T texts = qlReadPrintTexts(qlProgramFolder()));
  ~TfrmPrintSetupNoPrinterSelection();
  TfrmPrintSetupNoPrinterSelection(const TfrmPrintSetupNoPrinterSelection&) = delete;
  TfrmPrintSetupNoPrinterSelection& operator=(const TfrmPrintSetupNoPrinterSelection&) = delete;

  // Shows the form modally over owner (disabled meanwhile). Empty page
  // fields start as 1 and the highest page. On OK the copies and collation
  // go to the printer and *first, *last get the range (all: 1 to highest;
  // the current page: it twice); *printToFile the check box. False on Cancel.
  bool Execute(HWND owner, const std::string& caption, int currentPage, int highestPage, unsigned options,
               QL_PRINT_FORM_PRINTER_T& printer, bool* printToFile, int* first, int* last);

  // While shown: the form's window (0 otherwise) and what the form holds.
  HWND Window() const { return form_; }
  bool Checked(int id) const;

 private:
  static LRESULT formProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void create(HWND owner, const std::string& caption);
  void command(int id, int code);
  bool accept();
  void select(int radio);
  int startRadio() const { return (options_ & QL_FORM_RANGE_PRESELECTED) ? QL_ID_PAGES : QL_ID_ALL; }
  void setCheck(int id, bool on);
  int fieldNumber(int id, bool* ok) const;

  QL_PRINT_TEXTS_T texts_;
  HWND form_ = 0;
  HFONT bold_ = 0;
  bool done_ = false, ok_ = false, filling_ = false;
  int radio_ = QL_ID_ALL;
  bool collate_ = false, toFile_ = false;
  int currentPage_ = 0, highestPage_ = 0;
  unsigned options_ = 0;
  std::string fromText_, toText_;
  QL_PRINT_FORM_PRINTER_T* printer_ = nullptr;
};
