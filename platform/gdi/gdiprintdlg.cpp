// The print dialogs: recorded through the message sink, answered from a
// queue.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/gdi/winprint.h"
#include "platform/msgsink/msgsink.h"

namespace {
// Stands in for the common print and page setup dialogs without showing a window. Callers queue
// answers in advance; a dialog call that would open a window records its title and flags in the
// message sink, then takes the oldest answer. Both dialog functions pass that answer to fill(),
// which picks the printer, merges the caller's device mode and rewrites the caller's two global
// blocks. The queue is shared by all threads under one mutex, while the error code belongs to each
// thread.
struct ANSWER_T {
  bool ok = false;
  std::string printer;
  int from = 0, to = 0, copies = 1;
  bool collate = false, toFile = false;
};
// The mutex is allocated once and never deleted, so it stays usable while static objects are being
// destroyed at exit.
std::mutex& dialogLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::deque<ANSWER_T>& answers() {
  static auto* q = new std::deque<ANSWER_T>;
  return *q;
}
// Both dialogs reset this to 0 on entry. A FALSE return with 0 here therefore means the user
// cancelled, and any other value means a failure.
thread_local DWORD dialogError = 0;

// An empty queue gives a default answer whose ok is false, so an unprepared dialog behaves as if
// cancelled instead of blocking.
ANSWER_T takeAnswer() {
  std::lock_guard<std::mutex> g(dialogLock());
  if (answers().empty()) return ANSWER_T{};
  ANSWER_T a = answers().front();
  answers().pop_front();
  return a;
}

// The printer the caller's blocks name (device names, then device mode).
std::string namedPrinter(HGLOBAL devMode, HGLOBAL devNames) {
  std::string name;
  if (devNames && GlobalSize(devNames) >= sizeof(DEVNAMES)) {
    DWORD size = GlobalSize(devNames);
    auto* p = static_cast<const char*>(GlobalLock(devNames));
    if (p) {
      DEVNAMES dn;
      std::memcpy(&dn, p, sizeof dn);
      // The offset comes from the caller, so it is checked against the block size, and strnlen
      // stops at the block's end if the name has no terminator.
      if (dn.wDeviceOffset < size) name.assign(p + dn.wDeviceOffset, strnlen(p + dn.wDeviceOffset, size - dn.wDeviceOffset));
      GlobalUnlock(devNames);
    }
  }
  // The device mode is consulted only when the names block gave nothing. Its name field may be
  // filled to the last byte, hence the bounded length.
  if (name.empty() && devMode && GlobalSize(devMode) >= sizeof(DEVMODEA)) {
    if (auto* dm = static_cast<const DEVMODEA*>(GlobalLock(devMode))) {
      name.assign(reinterpret_cast<const char*>(dm->dmDeviceName), strnlen(reinterpret_cast<const char*>(dm->dmDeviceName), CCHDEVICENAME));
      GlobalUnlock(devMode);
    }
  }
  return name;
}

// `data` in the caller's block when it is big enough, else in a new one.
HGLOBAL putGlobal(HGLOBAL block, const void* data, size_t size) {
  // A block that is too small is freed and replaced, so the handle returned may differ from the
  // one passed in and the caller has to store it.
  if (block && GlobalSize(block) < size) {
    GlobalFree(block);
    block = 0;
  }
  if (!block) block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(size));
  if (!block) return 0;
  void* p = GlobalLock(block);
  if (!p) return 0;
  std::memcpy(p, data, size);
  GlobalUnlock(block);
  return block;
}

// Where a dialog's copies and collation go.
enum COPIES_T { COPIES_KEPT, COPIES_IN_MODE, COPIES_BY_PROGRAM };

// The answer's printer and device mode, put into the caller's blocks. The
// mode holds the copies when the printer makes them (COPIES_IN_MODE), or one
// uncollated copy when the program prints each copy itself.
bool fill(const ANSWER_T& a, COPIES_T copies, HGLOBAL* devMode, HGLOBAL* devNames, PRINTER_T* printer,
          DEVMODEA* mode) {
  // The answer's printer wins, then the one named in the caller's blocks, then the default
  // printer.
  std::string name = !a.printer.empty() ? a.printer : namedPrinter(*devMode, *devNames);
  if (name.empty()) name = platPrinterDefault();
  if (!platPrinterFind(name.c_str(), printer)) {
    dialogError = PDERR_PRINTERNOTFOUND;
    return false;
  }
  DEVMODEA dm = platPrinterMode(*printer);
  if (*devMode && GlobalSize(*devMode) >= sizeof(DEVMODEA)) {
    if (auto* in = static_cast<const DEVMODEA*>(GlobalLock(*devMode))) {
      bool same = strncasecmp(reinterpret_cast<const char*>(in->dmDeviceName), printer->name.c_str(), CCHDEVICENAME) == 0;
      // The caller's settings are merged only if its mode is for the chosen printer; after a
      // change of printer the new printer's own mode stands.
      if (same && in->dmSize >= sizeof(DEVMODEA) && platDevModeValid(*printer, *in)) platDevModeMerge(dm, *in);
      GlobalUnlock(*devMode);
    }
  }
  if (copies != COPIES_KEPT) {
    bool inMode = copies == COPIES_IN_MODE;
    // With a printer limit of 3, an answer of 5 copies gives 3, and 0 gives 1.
    dm.dmCopies = int16_t(inMode ? std::max(1, std::min(a.copies, printer->copies)) : 1);
    dm.dmCollate = inMode && a.collate ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
    dm.dmFields |= DM_COPIES | DM_COLLATE;
  }
  std::string names;
  names.append(printer->driver).push_back('\0');
  names.append(printer->name).push_back('\0');
  names.append(a.toFile ? std::string("FILE:") : printer->port).push_back('\0');
  DEVNAMES dn;
  dn.wDriverOffset = sizeof(DEVNAMES);
  // Offsets count bytes from the start of the block, each string taking its length plus a
  // terminator. With an 8-byte header and a 3-letter driver name, the device name starts at 8 + 3
  // + 1 = 12.
  dn.wDeviceOffset = WORD(dn.wDriverOffset + printer->driver.size() + 1);
  dn.wOutputOffset = WORD(dn.wDeviceOffset + printer->name.size() + 1);
  dn.wDefault = printer->name == platPrinterDefault() ? 1 : 0;
  std::string block(reinterpret_cast<const char*>(&dn), sizeof dn);
  block += names;
  // This must come after the old blocks have been read, since putGlobal may free them or overwrite
  // their contents.
  HGLOBAL m = putGlobal(*devMode, &dm, sizeof dm), n = putGlobal(*devNames, block.data(), block.size());
  if (!m || !n) {
    dialogError = CDERR_STRUCTSIZE;
    return false;
  }
  *devMode = m;
  *devNames = n;
  *mode = dm;
  return true;
}
}  // namespace

// The printer name is copied into the queue's own string. A null name becomes empty, which leaves
// the choice to the caller's blocks or the default printer.
void platPrintDialogQueueAnswer(const PRINT_DIALOG_ANSWER_T& answer) {
  ANSWER_T a;
  a.ok = answer.ok;
  a.printer = answer.printer ? answer.printer : "";
  a.from = answer.from;
  a.to = answer.to;
  a.copies = answer.copies;
  a.collate = answer.collate;
  a.toFile = answer.toFile;
  std::lock_guard<std::mutex> g(dialogLock());
  answers().push_back(a);
}

// Until another answer is queued, later dialogs return as cancelled.
void platPrintDialogQueueClear() {
  std::lock_guard<std::mutex> g(dialogLock());
  answers().clear();
}

DWORD CommDlgExtendedError() { return dialogError; }

BOOL PrintDlgA(PRINTDLGA* pd) {
  dialogError = 0;
  if (!pd || pd->lStructSize != sizeof(PRINTDLGA)) {
    dialogError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  ANSWER_T a;
  if (pd->Flags & PD_RETURNDEFAULT) {
    // No dialog: the default printer as it stands.
    a.ok = true;
    a.printer = platPrinterDefault();
  } else {
    bool setup = (pd->Flags & PD_PRINTSETUP) != 0;
    char text[128];
    // The text is made before any field is changed, so it shows what the program asked for.
    std::snprintf(text, sizeof text, "flags=0x%x from=%u to=%u copies=%u", unsigned(pd->Flags), pd->nFromPage,
                  pd->nToPage, pd->nCopies);
    platMessageRecord(setup ? "Print Setup" : "Print", text, 0);
    a = takeAnswer();
  }
  if (!a.ok) return FALSE;
  PRINTER_T printer;
  DEVMODEA dm;
  bool print = !(pd->Flags & (PD_PRINTSETUP | PD_RETURNDEFAULT));
  bool inMode = (pd->Flags & PD_USEDEVMODECOPIES) != 0;
  // Setup and return-default calls keep the mode's copy settings; only a real print dialog applies
  // the answer's copies.
  COPIES_T copies = !print ? COPIES_KEPT : inMode ? COPIES_IN_MODE : COPIES_BY_PROGRAM;
  if (!fill(a, copies, &pd->hDevMode, &pd->hDevNames, &printer, &dm)) return FALSE;
  if (print) {
    // A missing end of the range is taken from the program's limits: from 2, to 0 with nMaxPage 9
    // gives pages 2 to 9. With neither end set, the page fields and flags stay as they were.
    if (a.from > 0 || a.to > 0) {
      pd->Flags = (pd->Flags & ~PD_SELECTION) | PD_PAGENUMS;
      pd->nFromPage = WORD(a.from > 0 ? a.from : pd->nMinPage);
      pd->nToPage = WORD(a.to > 0 ? a.to : pd->nMaxPage);
    }
    // Copies the printer makes are in the mode; those the program makes in the structure.
    pd->nCopies = WORD(inMode ? 1 : std::max(1, a.copies));
    // Collation is reported in one place only, so it is not applied twice. For 3 collated copies,
    // the program's way gives nCopies 3 with PD_COLLATE and a mode of 1 copy; the printer's way
    // gives nCopies 1, no flag, and the count and collation in the mode.
    pd->Flags = a.collate && !inMode ? pd->Flags | PD_COLLATE : pd->Flags & ~PD_COLLATE;
    pd->Flags = a.toFile ? pd->Flags | PD_PRINTTOFILE : pd->Flags & ~PD_PRINTTOFILE;
  }
  pd->hDC = 0;
  if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) {
    // PD_RETURNDC takes precedence when both flags are set. The DC is created from the merged
    // mode, so it matches what hDevMode now holds.
    pd->hDC = (pd->Flags & PD_RETURNDC) ? CreateDCA(printer.driver.c_str(), printer.name.c_str(), nullptr, &dm)
                                        : CreateICA(printer.driver.c_str(), printer.name.c_str(), nullptr, &dm);
    if (!pd->hDC) {
      dialogError = PDERR_PRINTERNOTFOUND;
      return FALSE;
    }
  }
  return TRUE;
}

BOOL PageSetupDlgA(PAGESETUPDLGA* psd) {
  dialogError = 0;
  if (!psd || psd->lStructSize != sizeof(PAGESETUPDLGA)) {
    dialogError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  ANSWER_T a;
  if (psd->Flags & PSD_RETURNDEFAULT) {
    a.ok = true;
    a.printer = platPrinterDefault();
  } else {
    char text[128];
    std::snprintf(text, sizeof text, "flags=0x%x", unsigned(psd->Flags));
    platMessageRecord("Page Setup", text, 0);
    a = takeAnswer();
  }
  if (!a.ok) return FALSE;
  PRINTER_T printer;
  DEVMODEA dm;
  if (!fill(a, COPIES_KEPT, &psd->hDevMode, &psd->hDevNames, &printer, &dm)) return FALSE;
  int w = 0, h = 0;
  platDevModePaper(dm, &w, &h);
  bool inches = (psd->Flags & PSD_INTHOUSANDTHSOFINCHES) != 0;
  // Millimetres are the fallback unit, and the flag is set so that the caller can tell which unit
  // the sizes are in.
  if (!inches) psd->Flags |= PSD_INHUNDREDTHSOFMILLIMETERS;
  // Tenths of a millimetre into the dialog's unit.
  auto unit = [&](int tenths) { return inches ? LONG((int64_t(tenths) * 1000 + 127) / 254) : LONG(tenths * 10); };
  // A width of 2100 tenths (210 mm) becomes 21000 hundredths of a millimetre, or (2100000 + 127) /
  // 254 = 8268 thousandths of an inch.
  psd->ptPaperSize = POINT{unit(w), unit(h)};
  const int* u = printer.unprintable;
  psd->rtMinMargin = RECT{unit(u[0]), unit(u[1]), unit(u[2]), unit(u[3])};
  // Margins the caller supplied with PSD_MARGINS are left as given; otherwise they start at the
  // printer's minimum.
  if (!(psd->Flags & PSD_MARGINS)) psd->rtMargin = psd->rtMinMargin;
  return TRUE;
}
