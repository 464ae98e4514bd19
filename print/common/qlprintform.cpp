// The print dialog form and its texts.
#include "print/common/qlprintform.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "platform/profile/profile.h"
#include "platform/user/userinput.h"

namespace {
// Button and edit styles, notifications and messages of the system classes.
constexpr DWORD STYLE_PUSH = 0x0, STYLE_DEFPUSH = 0x1, STYLE_CHECK = 0x3, STYLE_GROUPBOX = 0x7, STYLE_RADIO = 0x9;
constexpr DWORD STYLE_EDIT_NUMBER = 0x2000, STYLE_READONLY = 0x800;
constexpr WORD NOTIFY_CLICKED = 0, NOTIFY_CHANGE = 0x300;
constexpr UINT BUTTON_SETCHECK = 0xF1;
constexpr UINT UPDOWN_SETRANGE = WM_USER + 101, UPDOWN_SETBUDDY = WM_USER + 105;
// The same limit feeds the up-down control's range and the check in accept(), so the arrows cannot
// reach a number that OK would refuse.
constexpr int MOST_COPIES = 99;
constexpr int FORM_WIDTH = 360, FORM_HEIGHT = 300;

// This window property leads from the form's window back to its object. create() sets it and
// formProc looks it up for each message.
const char* const FORM_PROP = "QlPrintForm";

// True when the system class's procedure is still the stand-in.
bool standIn(const char* cls) {
  WNDCLASSA wc{};
  return GetClassInfoA(0, cls, &wc) && wc.lpfnWndProc == DefWindowProcA;
}

void notifyParent(HWND hwnd, WORD code) {
  // The control's id goes in the low word and the notification in the high word, as formProc takes
  // them apart. The message is sent, not posted, so command() has finished by the time this
  // returns.
  SendMessageA(GetParent(hwnd), WM_COMMAND, MAKELONG(WORD(GetDlgCtrlID(hwnd)), code), LPARAM(hwnd));
}

// A stand-in button: a click tells the form.
LRESULT buttonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
    // The click is reported on release; the press before it only moves the focus.
    case WM_LBUTTONUP: notifyParent(hwnd, NOTIFY_CLICKED); return 0;
    case WM_GETDLGCODE: return DLGC_BUTTON;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A stand-in edit: typed characters go into its text (backspace takes the
// last one off), and the form is told of each change.
LRESULT editProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
    // Asking for characters makes IsDialogMessageA pass typed keys on to the field instead of
    // searching the form for a matching mnemonic.
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL;
    case WM_CHAR: {
      char buf[64] = {};
      // The buffer holds 63 characters and the terminator, and the length test below stops text
      // from growing past that. Letters are let in here as well; wholeNumber turns them down when
      // the field is read.
      GetWindowTextA(hwnd, buf, sizeof buf);
      std::string text = buf;
      if (wParam == '\b') {
        // Backspace in an empty field changes nothing, so no change is reported and the "Pages"
        // choice is not triggered.
        if (text.empty()) return 0;
        text.pop_back();
      } else if (wParam >= ' ' && wParam < 0x7F && text.size() < sizeof buf - 1) {
        text += char(wParam);
      } else {
        return 0;
      }
      // The new text is set before the parent is told, so a handler that reads the field sees the
      // changed value.
      SetWindowTextA(hwnd, text.c_str());
      notifyParent(hwnd, NOTIFY_CHANGE);
      return 0;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::string windowText(HWND hwnd) {
  // Text past 255 characters is cut off.
  char buf[256] = {};
  GetWindowTextA(hwnd, buf, sizeof buf);
  return buf;
}

// A whole number written with digits only (blanks around it allowed).
bool wholeNumber(const std::string& s, long* out) {
  // For " 12 " the first and last non-blank positions are 1 and 2, which gives the two characters
  // "12". A blank between digits stays inside the piece and fails the digit test. *out is written
  // only on success, so callers can preset a fallback.
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  if (a == std::string::npos) return false;
  std::string t = s.substr(a, b - a + 1);
  // Nine digits reach at most 999,999,999, which fits a 32-bit long and int. A tenth digit could
  // overflow, so longer input is refused even when it is only leading zeros.
  if (t.size() > 9) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  *out = std::strtol(t.c_str(), nullptr, 10);
  return true;
}
}  // namespace

std::string qlProgramFolder() {
  char path[4096] = {};
  DWORD n = GetModuleFileNameA(0, path, sizeof path);
  // The string is built from the returned length. A failed call returns 0 and gives an empty path,
  // which has no slash and so ends as ".".
  std::string p(path, n);
  // Both separators are accepted: "/opt/app/prog" gives "/opt/app". A program directly under the
  // root gives an empty folder, and appending "/Quillsight.ini" to that still forms a valid path.
  size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

QL_PRINT_TEXTS_T qlReadPrintTexts(const std::string& folder) {
  QL_PRINT_TEXTS_T t;
  std::string file = folder + "/Quillsight.ini";
  // Without a readable file the built-in texts that t was constructed with are returned as they
  // are.
  if (access(file.c_str(), R_OK) != 0) return t;
  // The field's present value is passed as the default, so a key missing from the file leaves the
  // built-in text in place. Values longer than 1023 characters are cut.
  auto read = [&file](const char* section, const char* key, std::string& value) {
    char buf[1024] = {};
    GetPrivateProfileStringA(section, key, value.c_str(), buf, sizeof buf, file.c_str());
    value = buf;
  };
  // Each row ties an ini key to the member it fills, and the array decides the section it is read
  // from. A new text needs a row here, or the file can never override it.
  const struct {
    const char* key;
    std::string QL_PRINT_TEXTS_T::*field;
  } captions[] = {
      {"CurrentPrinter", &QL_PRINT_TEXTS_T::currentPrinter}, {"PrintToFile", &QL_PRINT_TEXTS_T::printToFile},
      {"PrintRange", &QL_PRINT_TEXTS_T::printRange},         {"All", &QL_PRINT_TEXTS_T::all},
      {"CurrentPage", &QL_PRINT_TEXTS_T::currentPage},       {"Pages", &QL_PRINT_TEXTS_T::pages},
      {"To", &QL_PRINT_TEXTS_T::to},                         {"Copies", &QL_PRINT_TEXTS_T::copies},
      {"NumberOfCopies", &QL_PRINT_TEXTS_T::numberOfCopies}, {"Collate", &QL_PRINT_TEXTS_T::collate},
      {"OK", &QL_PRINT_TEXTS_T::ok},                         {"Cancel", &QL_PRINT_TEXTS_T::cancel},
      {"PrintSetup", &QL_PRINT_TEXTS_T::printSetup},
  },
    errors[] = {
        {"PageFromError", &QL_PRINT_TEXTS_T::pageFromError},
        {"PageToError", &QL_PRINT_TEXTS_T::pageToError},
        {"NumberOfCopiesError", &QL_PRINT_TEXTS_T::numberOfCopiesError},
        {"FromAfterToError", &QL_PRINT_TEXTS_T::fromAfterToError},
    };
  for (const auto& c : captions) read("Captions", c.key, t.*c.field);
  for (const auto& e : errors) read("Errors", e.key, t.*e.field);
  return t;
}

TfrmPrintSetupNoPrinterSelection::TfrmPrintSetupNoPrinterSelection(QL_PRINT_TEXTS_T texts)
    : texts_(std::move(texts)) {}

TfrmPrintSetupNoPrinterSelection::~TfrmPrintSetupNoPrinterSelection() {
  // Execute clears both handles on its normal way out, so this matters when it is left by an
  // exception. The window goes before the font that its name field uses.
  if (form_) DestroyWindow(form_);
  if (bold_) DeleteObject(bold_);
}

bool TfrmPrintSetupNoPrinterSelection::Checked(int id) const {
  switch (id) {
    case QL_ID_ALL: case QL_ID_CURRENT: case QL_ID_PAGES: return radio_ == id;
    case QL_ID_COLLATE: return collate_;
    case QL_ID_TO_FILE: return toFile_;
  }
  return false;
}

void TfrmPrintSetupNoPrinterSelection::create(HWND owner, const std::string& caption) {
  WNDCLASSA wc{};
  // The window class is registered once; later forms find it and skip this.
  if (!GetClassInfoA(0, QL_PRINT_FORM_CLASS, &wc)) {
    wc.lpfnWndProc = formProc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = QL_PRINT_FORM_CLASS;
    RegisterClassA(&wc);
  }
  int sw = 0, sh = 0;
  platUserScreenSize(&sw, &sh);
  // On a 1024 by 768 screen the form lands at (332, 234). Messages sent while the window is being
  // created arrive before the property is set, so formProc hands them to DefWindowProcA.
  form_ = CreateWindowExA(WS_EX_DLGMODALFRAME, QL_PRINT_FORM_CLASS, caption.c_str(),
                          WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, (sw - FORM_WIDTH) / 2,
                          (sh - FORM_HEIGHT) / 2, FORM_WIDTH, FORM_HEIGHT, owner, 0, 0, nullptr);
  if (!form_) return;
  SetPropA(form_, FORM_PROP, HANDLE(reinterpret_cast<uintptr_t>(this)));
  const bool buttonStandIn = standIn("button"), editStandIn = standIn("edit");
  auto child = [this, buttonStandIn, editStandIn](const char* cls, const std::string& text, DWORD style, int id,
                                                  int x, int y, int w, int h) {
    HWND c = CreateWindowExA(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, form_, HMENU(id), 0,
                             nullptr);
    // The low four bits of the style are the button kind: a check box with WS_TABSTOP still gives
    // 3. Group boxes are left out, so a click on a frame sends no notification.
    if (!strcmp(cls, "button") && buttonStandIn && (style & 0xF) != STYLE_GROUPBOX)
      SetWindowLongA(c, GWL_WNDPROC, LONG(reinterpret_cast<uintptr_t>(&buttonProc)));
    if (!strcmp(cls, "edit") && editStandIn) SetWindowLongA(c, GWL_WNDPROC, LONG(reinterpret_cast<uintptr_t>(&editProc)));
    return c;
  };
  const QL_PRINT_TEXTS_T& t = texts_;
  child("static", t.currentPrinter, 0, QL_ID_PRINTER_LABEL, 10, 8, 330, 16);
  HWND name = child("edit", printer_->name, STYLE_READONLY, QL_ID_PRINTER, 10, 26, 330, 20);
  // The read-only name field takes no typing even while the edit is a
  // stand-in; the system's edit keeps it read-only and shows its font itself.
  if (editStandIn) SetWindowLongA(name, GWL_WNDPROC, LONG(reinterpret_cast<uintptr_t>(&DefWindowProcA)));
  // WM_SETFONT does not pass ownership to the control, so the font is kept in bold_ and deleted
  // after the window is gone.
  bold_ = CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SendMessageA(name, WM_SETFONT, WPARAM(bold_), 0);
  child("button", t.printRange, STYLE_GROUPBOX, QL_ID_RANGE_GROUP, 10, 54, 330, 96);
  // WS_GROUP here and on the "from" field encloses the three radio buttons, so the arrow keys move
  // among just these.
  child("button", t.all, STYLE_RADIO | WS_GROUP | WS_TABSTOP, QL_ID_ALL, 20, 72, 150, 20);
  child("button", t.currentPage, STYLE_RADIO, QL_ID_CURRENT, 20, 96, 150, 20);
  child("button", t.pages, STYLE_RADIO, QL_ID_PAGES, 20, 120, 80, 20);
  child("edit", fromText_, STYLE_EDIT_NUMBER | WS_TABSTOP | WS_GROUP, QL_ID_FROM, 104, 120, 60, 20);
  child("static", t.to, 0, QL_ID_TO_LABEL, 170, 122, 30, 16);
  child("edit", toText_, STYLE_EDIT_NUMBER | WS_TABSTOP, QL_ID_TO, 204, 120, 60, 20);
  child("button", t.copies, STYLE_GROUPBOX, QL_ID_COPIES_GROUP, 10, 156, 330, 56);
  child("static", t.numberOfCopies, 0, QL_ID_COPIES_LABEL, 20, 178, 120, 16);
  HWND copies = child("edit", std::to_string(printer_->copies), STYLE_EDIT_NUMBER | WS_TABSTOP | WS_GROUP,
                      QL_ID_COPIES, 144, 176, 50, 20);
  HWND updown = child("msctls_updown32", "", 0, QL_ID_UPDOWN, 194, 176, 16, 20);
  // The buddy is the copies field, which is the control the arrows count up and down.
  SendMessageA(updown, UPDOWN_SETBUDDY, WPARAM(copies), 0);
  // The low word is the upper end and the high word the lower end, so this sets 1 to 99.
  SendMessageA(updown, UPDOWN_SETRANGE, 0, MAKELONG(MOST_COPIES, 1));
  child("button", t.collate, STYLE_CHECK | WS_TABSTOP, QL_ID_COLLATE, 230, 176, 100, 20);
  child("button", t.printToFile, STYLE_CHECK | WS_TABSTOP, QL_ID_TO_FILE, 10, 220, 150, 20);
  child("button", t.ok, STYLE_DEFPUSH | WS_TABSTOP | WS_GROUP, IDOK, 180, 240, 75, 24);
  child("button", t.cancel, STYLE_PUSH | WS_TABSTOP, IDCANCEL, 265, 240, 75, 24);
  // The group frames lie under the controls they hold, so that clicks reach those.
  for (int id : {QL_ID_RANGE_GROUP, QL_ID_COPIES_GROUP})
    SetWindowPos(GetDlgItem(form_, id), HWND_BOTTOM_VALUE, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TfrmPrintSetupNoPrinterSelection::setCheck(int id, bool on) {
  // The field is updated along with the control because Checked() and Execute read the field.
  if (id == QL_ID_COLLATE) collate_ = on;
  if (id == QL_ID_TO_FILE) toFile_ = on;
  SendDlgItemMessageA(form_, id, BUTTON_SETCHECK, on ? 1 : 0, 0);
}

void TfrmPrintSetupNoPrinterSelection::select(int radio) {
  radio_ = radio;
  // All three buttons are written each time, which clears the previous choice without relying on
  // the system's automatic radio behaviour.
  for (int id : {QL_ID_ALL, QL_ID_CURRENT, QL_ID_PAGES}) SendDlgItemMessageA(form_, id, BUTTON_SETCHECK, id == radio, 0);
}

bool TfrmPrintSetupNoPrinterSelection::Execute(HWND owner, const std::string& caption, int currentPage,
                                               int highestPage, unsigned options, QL_PRINT_FORM_PRINTER_T& printer,
                                               bool* printToFile, int* first, int* last) {
  // The form keeps a pointer to the caller's printer while it is shown; accept() writes through
  // it, and it is cleared before returning.
  printer_ = &printer;
  currentPage_ = currentPage;
  highestPage_ = highestPage;
  options_ = options;
  done_ = ok_ = false;
  // Page texts from an earlier accepted run of the same object are kept and shown again; only
  // empty ones get defaults.
  if (fromText_.empty()) fromText_ = "1";
  if (toText_.empty()) toText_ = std::to_string(highestPage);
  // While this is set, edit changes and activation messages caused by building the form do not
  // alter the selected radio button.
  filling_ = true;
  create(owner, caption.empty() ? texts_.printSetup : caption);
  if (!form_) {
    filling_ = false;
    printer_ = nullptr;
    return false;
  }
  // Calling an empty std::function would throw, so a printer without a collate getter starts
  // unchecked.
  setCheck(QL_ID_COLLATE, printer.collate ? printer.collate() : false);
  const bool range = !(options & QL_FORM_NO_PAGE_RANGE);
  // "All" stays enabled, so a form without page ranges still has a usable choice.
  for (int id : {QL_ID_FROM, QL_ID_TO, QL_ID_PAGES, QL_ID_CURRENT}) EnableWindow(GetDlgItem(form_, id), range);
  select(startRadio());
  setCheck(QL_ID_TO_FILE, printToFile && *printToFile);
  HWND toFile = GetDlgItem(form_, QL_ID_TO_FILE);
  if (options & QL_FORM_HIDE_PRINT_TO_FILE) ShowWindow(toFile, SW_HIDE);
  if (options & QL_FORM_DISABLE_PRINT_TO_FILE) EnableWindow(toFile, FALSE);
  // This is cleared before the window is shown, so that the activation that follows can set the
  // starting radio button.
  filling_ = false;

  // An owner that was already disabled, for example by another modal window, is left so
  // afterwards.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  ShowWindow(form_, SW_SHOW);
  SetActiveWindow(form_);
  SetFocus(GetDlgItem(form_, IDOK));
  MSG msg;
  // The loop ends when command() or WM_CLOSE sets done_, or when something else destroys the
  // window.
  while (!done_ && IsWindow(form_)) {
    if (!GetMessageA(&msg, 0, 0, 0)) {
      // The program is quitting: the form closes as cancelled and the
      // program's own loop still gets the quit.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    // This handles Tab, Enter, Escape and the arrow keys; a message it has consumed must not be
    // dispatched again.
    if (IsDialogMessageA(form_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // The owner is enabled before the form is destroyed, because Windows would otherwise activate
  // some other window in its place.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  // The fields are read while the window still exists. accept() has already checked them, so the
  // number conversions below succeed.
  if (ok_) {
    long copies = 1;
    wholeNumber(windowText(GetDlgItem(form_, QL_ID_COPIES)), &copies);
    printer.copies = int(copies);
    if (printer.setCollate) printer.setCollate(collate_);
    fromText_ = windowText(GetDlgItem(form_, QL_ID_FROM));
    toText_ = windowText(GetDlgItem(form_, QL_ID_TO));
    if (first && last) {
      if (radio_ == QL_ID_ALL) {
        *first = 1;
        *last = highestPage;
      } else if (radio_ == QL_ID_CURRENT) {
        *first = *last = currentPage;
      } else {
        // With "Pages" chosen and 3 and 7 typed, the caller gets 3 and 7; with "Current Page" on
        // page 5 it gets 5 and 5. The flag is not looked at because accept() tested the same
        // fields.
        bool ok = false;
        *first = fieldNumber(QL_ID_FROM, &ok);
        *last = fieldNumber(QL_ID_TO, &ok);
      }
    }
    if (printToFile) *printToFile = toFile_;
  }
  if (IsWindow(form_)) DestroyWindow(form_);
  form_ = 0;
  if (bold_) DeleteObject(bold_);
  bold_ = 0;
  printer_ = nullptr;
  return ok_;
}

int TfrmPrintSetupNoPrinterSelection::fieldNumber(int id, bool* ok) const {
  // A field that is not a number gives 0, and *ok tells this apart from a typed 0.
  long v = 0;
  *ok = wholeNumber(windowText(GetDlgItem(form_, id)), &v);
  return int(v);
}

// Step 3: the range and the copies are checked before OK is taken.
bool TfrmPrintSetupNoPrinterSelection::accept() {
  // The box carries the form's own caption, and the focus then goes to the named field. Returning
  // false lets each check end accept() in one statement.
  auto refuse = [this](const std::string& text, int focus) {
    MessageBoxA(form_, text.c_str(), windowText(form_).c_str(), MB_ICONERROR);
    SetFocus(GetDlgItem(form_, focus));
    return false;
  };
  // The leading space joins the number to a message that ends in "and", giving for example
  // "between 1 and 12".
  const std::string highest = " " + std::to_string(highestPage_);
  // The page fields count only when "Pages" is chosen, so leftover text in them cannot block the
  // other choices.
  if (radio_ == QL_ID_PAGES) {
    bool ok = false;
    int from = fieldNumber(QL_ID_FROM, &ok);
    if (!ok || from < 1 || from > highestPage_) return refuse(texts_.pageFromError + highest, QL_ID_FROM);
    int to = fieldNumber(QL_ID_TO, &ok);
    if (!ok || to < 1 || to > highestPage_) return refuse(texts_.pageToError + highest, QL_ID_TO);
    // Both ends are within bounds by now, so only their order is left: with 12 pages, 8 to 5 is
    // refused here, while 5 to 5 passes as a single page.
    if (to < from) return refuse(texts_.fromAfterToError, QL_ID_TO);
  }
  bool ok = false;
  int copies = fieldNumber(QL_ID_COPIES, &ok);
  // The copies are checked for every range choice; 0, 100 and an empty field are refused.
  if (!ok || copies < 1 || copies > MOST_COPIES)
    return refuse(texts_.numberOfCopiesError + " " + std::to_string(MOST_COPIES), QL_ID_COPIES);
  printer_->copies = copies;
  return true;
}

void TfrmPrintSetupNoPrinterSelection::command(int id, int code) {
  switch (id) {
    case IDOK:
      // Enter arrives from IsDialogMessageA with a code of 0, the same as a click. A refused form
      // stays open because done_ is left unset.
      if (code == NOTIFY_CLICKED && accept()) {
        ok_ = true;
        done_ = true;
      }
      return;
    case IDCANCEL:
      // ok_ stays false, so Execute returns false and leaves the caller's outputs unwritten.
      if (code == NOTIFY_CLICKED) done_ = true;
      return;
    case QL_ID_ALL: case QL_ID_CURRENT: case QL_ID_PAGES:
      // A click reported for a disabled control is ignored, which keeps the options set in Execute
      // in force.
      if (code == NOTIFY_CLICKED && IsWindowEnabled(GetDlgItem(form_, id))) select(id);
      return;
    case QL_ID_COLLATE: case QL_ID_TO_FILE:
      if (code == NOTIFY_CLICKED && IsWindowEnabled(GetDlgItem(form_, id))) setCheck(id, !Checked(id));
      return;
    case QL_ID_FROM: case QL_ID_TO:
      // Typing a page number implies a page range, so the radio button follows the edit.
      if (code == NOTIFY_CHANGE && !filling_ && !(options_ & QL_FORM_NO_PAGE_RANGE)) select(QL_ID_PAGES);
      return;
  }
}

LRESULT TfrmPrintSetupNoPrinterSelection::formProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TfrmPrintSetupNoPrinterSelection*>(uintptr_t(GetPropA(hwnd, FORM_PROP)));
  if (self) {
    switch (message) {
      case WM_COMMAND: self->command(LOWORD(wParam), HIWORD(wParam)); return 0;
      case WM_ACTIVATE:
        // The range starts at "All" each time the form comes to the front,
        // at "Pages" when the program preselected the range.
        if (LOWORD(wParam) != WA_INACTIVE && !self->filling_) self->select(self->startRadio());
        break;
      // Returning here keeps DefWindowProcA from destroying the window; Execute leaves its loop
      // and destroys it itself.
      case WM_CLOSE: self->done_ = true; return 0;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}
