// The printer selection of a document: names, device mode, the print
// dialog's data, the combined print code and the dialogs.
#include "print/quillpress/qpprinter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/globalmem/globalmem.h"

namespace {
// Codes 1000, 1500, ... 8000 in order.
const int16_t BINS[] = {DMBIN_AUTO, 2, 14, DMBIN_MANUAL, 5, 3, 6, DMBIN_UPPER,
                        DMBIN_UPPER, 9, 11, 8, 10, DMBIN_UPPER, 15};

// One code is a sum with at most one value of each kind, and each kind's step is larger than
// everything below it can add up to: file option and orientation reach 7 against a paper step of
// 10, paper adds at most 430 against a bin step of 500. That is why taking the largest value that
// fits, from the top down, recovers the parts. The largest full sum is 200000 + 40000 + 8000 + 430
// + 4 + 3 = 248437.
enum : int32_t {
  CODE_PAGENUMS = 200000,
  CODE_NOPAGENUMS = 100000,
  CODE_LANDSCAPE = 4,
  CODE_TOFILE = 3,
  CODE_HIDEFILE = 2,
  CODE_DISABLEFILE = 1,
};

// The part values in the order the part test walks them.
const std::vector<int32_t>& partWalk() {
  // Built once on first use. The order must stay strictly descending, because the part test
  // subtracts each value that fits as it goes. The closing 0 fits whatever remains, which is how
  // asking for portrait succeeds on a nonzero code.
  static const std::vector<int32_t> walk = [] {
    std::vector<int32_t> w = {200000, 100000, 40000, 30000, 20000, 10000};
    for (int32_t v = 8000; v >= 1000; v -= 500) w.push_back(v);
    for (int32_t v = 430; v >= 10; v -= 10) w.push_back(v);
    for (int32_t v : {4, 3, 2, 1, 0}) w.push_back(v);
    return w;
  }();
  return walk;
}

// The kinds of parts; a value of no kind is no part.
enum PART_KIND_T { KIND_NONE, KIND_FILE, KIND_ORIENTATION, KIND_PAPER, KIND_BIN, KIND_QUALITY, KIND_RANGE };
// 0 belongs to the orientation kind, so setting part 0 means portrait and takes landscape away.
// Values between the steps, such as 15 or 1250, are no part.
PART_KIND_T partKind(int32_t v) {
  if (v >= 1 && v <= 3) return KIND_FILE;
  if (v == 0 || v == 4) return KIND_ORIENTATION;
  if (v >= 10 && v <= 430 && v % 10 == 0) return KIND_PAPER;
  if (v >= 1000 && v <= 8000 && v % 500 == 0) return KIND_BIN;
  if (v >= 10000 && v <= 40000 && v % 10000 == 0) return KIND_QUALITY;
  if (v == CODE_NOPAGENUMS || v == CODE_PAGENUMS) return KIND_RANGE;
  return KIND_NONE;
}

// The flag may be a mask of several bits; they are then set or cleared together.
void setFlag(DWORD& flags, DWORD flag, bool on) { flags = on ? flags | flag : flags & ~flag; }
}  // namespace

// The selection is reset before the lookup, so a failure leaves empty names and hasDevMode false
// rather than remains of the former printer. Page range, copies and dialog flags go back to their
// defaults as well.
bool qpPrinterDefault(QP_PRINTER_T* printer) {
  *printer = QP_PRINTER_T{};
  PRINTER_T p;
  std::string name = platPrinterDefault();
  if (name.empty() || !platPrinterFind(name.c_str(), &p)) return false;
  printer->driver = p.driver;
  printer->device = p.name;
  printer->port = p.port;
  printer->devMode = platPrinterMode(p);
  printer->hasDevMode = true;
  return true;
}

// The code is turned into a table index: 2500 gives (2500 - 1000) / 500 = 3, the manual bin.
int16_t qpPaperBin(int32_t code) {
  if (code < 1000 || code > 8000 || code % 500 != 0) return 0;
  return BINS[(code - 1000) / 500];
}

// The upper bin stands in the table three times, at 4500, 5000 and 7500. The plain search would
// answer the first, so it is handled ahead of the loop to read back as 7500.
int32_t qpBinCode(int16_t bin) {
  if (bin == DMBIN_UPPER) return 7500;
  for (size_t i = 0; i < sizeof BINS / sizeof BINS[0]; ++i)
    if (BINS[i] == bin) return int32_t(1000 + 500 * i);
  return 0;
}

// Papers 28, 29 and 30 have their codes rotated to 300, 280 and 290. qpCodePaper undoes exactly
// this rotation, so the two switches must be changed together.
int32_t qpPaperCode(int16_t paper) {
  switch (paper) {
    case 28: return 300;
    case 29: return 280;
    case 30: return 290;
    case DMPAPER_USER: return 430;
    default: return paper >= 1 && paper <= 41 ? paper * 10 : 0;
  }
}

// Two thresholds select paper 41: 410 through the division and 420 through its own case. Such a
// paper reads back as 410, so 420 set is not 420 read.
int16_t qpCodePaper(int32_t threshold) {
  switch (threshold) {
    case 430: return DMPAPER_USER;
    case 420: return 41;
    case 300: return 28;
    case 290: return 30;
    case 280: return 29;
    default: return int16_t(threshold / 10);
  }
}

bool qpPaperSize(const QP_PRINTER_T& printer, int* width, int* height) {
  return platDevModePaper(printer.devMode, width, height);
}

// ---- The combined print code ----
int32_t qpPrintCodeGet(const QP_PRINTER_T& printer) {
  const DEVMODEA& dm = printer.devMode;
  const DWORD f = dm.dmFields, flags = printer.dialogFlags;
  int32_t code = 0;
  if (f & DM_PRINTQUALITY) {
    switch (dm.dmPrintQuality) {
      case DMRES_HIGH: code += 10000; break;
      case DMRES_MEDIUM: code += 20000; break;
      case DMRES_LOW: code += 30000; break;
      case DMRES_DRAFT: code += 40000; break;
      default: break;
    }
  }
  if (f & DM_DEFAULTSOURCE) code += qpBinCode(dm.dmDefaultSource);
  if (f & DM_PAPERSIZE) code += qpPaperCode(dm.dmPaperSize);
  if ((f & DM_ORIENTATION) && dm.dmOrientation == DMORIENT_LANDSCAPE) code += CODE_LANDSCAPE;
  // The flags can be set side by side, but only one value may enter the sum: 3 and 1 together
  // would read as landscape. Checked wins over disabled, and disabled over hidden.
  if (flags & PD_PRINTTOFILE) code += CODE_TOFILE;
  else if (flags & PD_DISABLEPRINTTOFILE) code += CODE_DISABLEFILE;
  else if (flags & PD_HIDEPRINTTOFILE) code += CODE_HIDEFILE;
  if (flags & PD_NOPAGENUMS) code += CODE_NOPAGENUMS;
  else if (flags & PD_PAGENUMS) code += CODE_PAGENUMS;
  return code;
}

// Each step takes the largest value that fits and passes the rest on. 11094 gives high quality
// (1094 left), bin code 1000 (94 left), paper 90 (4 left) and landscape (0 left). A quality, bin,
// paper or file part missing from the code leaves that setting as it was.
int32_t qpPrintCodeSet(QP_PRINTER_T& printer, int32_t code) {
  DEVMODEA& dm = printer.devMode;
  DWORD& flags = printer.dialogFlags;
  if (code >= CODE_PAGENUMS) {
    setFlag(flags, PD_NOPAGENUMS, false);
    setFlag(flags, PD_PAGENUMS, true);
    code -= CODE_PAGENUMS;
  } else if (code >= CODE_NOPAGENUMS) {
    setFlag(flags, PD_NOPAGENUMS, true);
    code -= CODE_NOPAGENUMS;
  } else if (flags & PD_NOPAGENUMS) {
    setFlag(flags, PD_NOPAGENUMS, false);
  } else {
    setFlag(flags, PD_PAGENUMS, false);
  }
  static const int16_t QUALITIES[] = {DMRES_HIGH, DMRES_MEDIUM, DMRES_LOW, DMRES_DRAFT};
  for (int32_t q = 4; q >= 1; --q)
    if (code >= q * 10000) {
      dm.dmPrintQuality = QUALITIES[q - 1];
      dm.dmFields |= DM_PRINTQUALITY;
      code -= q * 10000;
      break;
    }
  for (int32_t b = 8000; b >= 1000; b -= 500)
    if (code >= b) {
      dm.dmDefaultSource = qpPaperBin(b);
      dm.dmFields |= DM_DEFAULTSOURCE;
      code -= b;
      break;
    }
  for (int32_t t = 430; t >= 10; t -= 10)
    if (code >= t) {
      dm.dmPaperSize = qpCodePaper(t);
      dm.dmFields |= DM_PAPERSIZE;
      code -= t;
      break;
    }
  // Portrait adds nothing to a code, so the absence of landscape has to be written as portrait;
  // this part is therefore set on every call.
  if (code >= CODE_LANDSCAPE) {
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    code -= CODE_LANDSCAPE;
  } else {
    dm.dmOrientation = DMORIENT_PORTRAIT;
  }
  dm.dmFields |= DM_ORIENTATION;
  // The three file flags exclude each other here: setting one clears the other two, so that the
  // code reads back unambiguously.
  if (code >= CODE_TOFILE) {
    setFlag(flags, PD_PRINTTOFILE, true);
    setFlag(flags, PD_DISABLEPRINTTOFILE | PD_HIDEPRINTTOFILE, false);
    code -= CODE_TOFILE;
  } else if (code == CODE_HIDEFILE) {
    setFlag(flags, PD_HIDEPRINTTOFILE, true);
    setFlag(flags, PD_PRINTTOFILE | PD_DISABLEPRINTTOFILE, false);
    code = 0;
  } else if (code == CODE_DISABLEFILE) {
    setFlag(flags, PD_DISABLEPRINTTOFILE, true);
    setFlag(flags, PD_PRINTTOFILE | PD_HIDEPRINTTOFILE, false);
    code = 0;
  }
  // A rest shows that the number was no proper sum. For 8, landscape takes 4 and print to file 3,
  // which leaves 1 and answers 0, with both settings already applied.
  return code == 0 ? 1 : 0;
}

// The code is taken apart as in setting, until the asked value is the one that fits. With 11094,
// asking 90 succeeds after 10000 and 1000 are gone, while asking 80 fails because 90 was
// subtracted before it.
int32_t qpPrintCodeHas(const QP_PRINTER_T& printer, int32_t part) {
  int32_t code = qpPrintCodeGet(printer);
  // Without this test the closing 0 of the walk would match, and asking 0 would answer 1 for an
  // empty code.
  if (code == 0) return 0;
  for (int32_t v : partWalk()) {
    if (code < v) continue;
    if (v == part) return 1;
    code -= v;
  }
  return 0;
}

// Works by arithmetic on the whole code, which is then set again. With 11094 and part 2500, the
// present bin 1000 is found and 11094 - 1000 + 2500 = 12594 is applied, so quality, paper and
// orientation pass through unchanged.
int32_t qpPrintCodeSetPart(QP_PRINTER_T& printer, int32_t part) {
  PART_KIND_T kind = partKind(part);
  if (kind == KIND_NONE) return 0;
  int32_t code = qpPrintCodeGet(printer);
  int32_t present = 0;
  // Orientation is read from the device mode directly, since portrait is 0 and leaves nothing in
  // the code to find. Part 0 on 11094 thus subtracts 4 and sets 11090.
  if (kind == KIND_ORIENTATION) {
    if ((printer.devMode.dmFields & DM_ORIENTATION) && printer.devMode.dmOrientation == DMORIENT_LANDSCAPE)
      present = CODE_LANDSCAPE;
  } else {
    std::vector<int32_t> values(partWalk().rbegin(), partWalk().rend());   // ascending
    for (int32_t v : values)
      if (v != 0 && partKind(v) == kind && qpPrintCodeHas(printer, v)) {
        present = v;
        break;
      }
  }
  return qpPrintCodeSet(printer, code - present + part);
}

// ---- Selection, DCs and dialogs ----
void qpPrinterSelect(QP_PRINTER_T& printer, const std::string& driver, const std::string& device,
                     const std::string& port, bool setDeviceName) {
  printer.driver = driver;
  printer.device = device;
  printer.port = port;
  PRINTER_T listed;
  // A selection that already has a device mode keeps it, even when the device changes. If the new
  // device is not listed, the selection stays without a mode and DCs are made with none.
  if (!printer.hasDevMode && platPrinterFind(device.c_str(), &listed)) {
    // A selection that had no printer takes the new one's stored mode.
    printer.devMode = platPrinterMode(listed);
    printer.hasDevMode = true;
  }
  if (setDeviceName) {
    // Clearing first keeps the tail of a longer former name from showing behind a shorter new one.
    std::memset(printer.devMode.dmDeviceName, 0, sizeof printer.devMode.dmDeviceName);
    std::memcpy(printer.devMode.dmDeviceName, device.data(),
                std::min(device.size(), sizeof printer.devMode.dmDeviceName));
  }
}

// The caller owns the DC and must delete it. Without a device mode a null pointer is passed, which
// leaves the settings to the driver's defaults.
HDC qpPrinterDc(const QP_PRINTER_T& printer, bool info) {
  if (printer.device.empty()) return 0;
  const DEVMODEA* mode = printer.hasDevMode ? &printer.devMode : nullptr;
  return info ? CreateICA(printer.driver.c_str(), printer.device.c_str(), printer.port.c_str(), mode)
              : CreateDCA(printer.driver.c_str(), printer.device.c_str(), printer.port.c_str(), mode);
}

namespace {
// The print dialog takes its device mode and names as movable global blocks, not as pointers. The
// block belongs to the caller; 0 means that no memory was available.
HGLOBAL globalCopy(const void* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(size));
  if (!block) return 0;
  if (void* p = GlobalLock(block)) {
    std::memcpy(p, data, size);
    GlobalUnlock(block);
  }
  return block;
}

// The offsets count from the start of the block, and each string takes one more byte for its
// terminator. With the 8-byte header, a driver name of 8 characters starts at 8, the device at 17,
// and after a device name of 10 characters the port at 28.
HGLOBAL devNamesBlock(const QP_PRINTER_T& printer) {
  DEVNAMES dn{};
  dn.wDriverOffset = sizeof(DEVNAMES);
  dn.wDeviceOffset = WORD(dn.wDriverOffset + printer.driver.size() + 1);
  dn.wOutputOffset = WORD(dn.wDeviceOffset + printer.device.size() + 1);
  std::string block(reinterpret_cast<const char*>(&dn), sizeof dn);
  for (const std::string* s : {&printer.driver, &printer.device, &printer.port}) block.append(*s).push_back('\0');
  return globalCopy(block.data(), block.size());
}

// The dialog's page fields have 16 bits, so QP_LAST_PAGE becomes 65535 and a negative page 0.
WORD pageWord(int32_t page) { return WORD(std::clamp<int32_t>(page, 0, 0xFFFF)); }
}  // namespace

// Frees both blocks whether or not they could be used, and zeroes the handles so that they cannot
// be freed twice.
void qpPrinterTakeDialog(QP_PRINTER_T& printer, PRINTDLGA& pd) {
  if (pd.hDevNames) {
    DWORD size = GlobalSize(pd.hDevNames);
    if (auto* names = static_cast<const char*>(GlobalLock(pd.hDevNames))) {
      DEVNAMES dn;
      if (size >= sizeof dn) {
        std::memcpy(&dn, names, sizeof dn);
        // An offset beyond the block gives an empty string, and a string without a terminator ends
        // with the block.
        auto at = [&](WORD offset) {
          return offset < size ? std::string(names + offset, strnlen(names + offset, size - offset)) : std::string();
        };
        printer.driver = at(dn.wDriverOffset);
        printer.device = at(dn.wDeviceOffset);
        printer.port = at(dn.wOutputOffset);
      }
      GlobalUnlock(pd.hDevNames);
    }
    GlobalFree(pd.hDevNames);
    pd.hDevNames = 0;
  }
  if (pd.hDevMode) {
    // Only the fixed structure is copied; driver data that follows it in the block is not kept. A
    // shorter block leaves the present mode alone.
    if (GlobalSize(pd.hDevMode) >= sizeof(DEVMODEA))
      if (auto* mode = static_cast<const DEVMODEA*>(GlobalLock(pd.hDevMode))) {
        std::memcpy(&printer.devMode, mode, sizeof printer.devMode);
        printer.hasDevMode = true;
        GlobalUnlock(pd.hDevMode);
      }
    GlobalFree(pd.hDevMode);
    pd.hDevMode = 0;
  }
}

bool qpPrinterDialog(QP_PRINTER_T& printer, HWND parent, bool setup) {
  setFlag(printer.dialogFlags, PD_PRINTSETUP, setup);
  printer.dialogFlags |= PD_NOSELECTION | PD_USEDEVMODECOPIES;
  printer.minPage = 1;
  printer.maxPage = QP_LAST_PAGE;
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = parent;
  pd.hDevMode = printer.hasDevMode ? globalCopy(&printer.devMode, sizeof printer.devMode) : 0;
  pd.hDevNames = printer.device.empty() ? 0 : devNamesBlock(printer);
  // The return flags are masked because nobody here would delete a returned DC, and
  // PD_RETURNDEFAULT requires both handles to be null.
  pd.Flags = printer.dialogFlags & ~(PD_RETURNDC | PD_RETURNIC | PD_RETURNDEFAULT);
  pd.nFromPage = pageWord(printer.fromPage);
  pd.nToPage = pageWord(printer.toPage);
  pd.nMinPage = pageWord(printer.minPage);
  pd.nMaxPage = pageWord(printer.maxPage);
  pd.nCopies = WORD(std::clamp<int32_t>(printer.copies, 1, 0xFFFF));
  bool ok = PrintDlgA(&pd) != FALSE;
  if (ok) {
    printer.dialogFlags = pd.Flags;
    // The set-up dialog has no page range or copies to answer with, so the stored ones are kept.
    if (!setup) {
      printer.fromPage = pd.nFromPage;
      printer.toPage = pd.nToPage;
      printer.copies = pd.nCopies;
    }
    qpPrinterTakeDialog(printer, pd);
  } else {
    // On a confirmed dialog qpPrinterTakeDialog frees the blocks; on this path they are still
    // ours. The handles are read from pd again because the dialog may have replaced them.
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
  }
  printer.dialogFlags |= PD_COLLATE;
  return ok;
}
