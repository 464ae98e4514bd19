// The selected printer, its device mode and metrics.
#include "print/quillet/qlprinter.h"

#include <strings.h>

#include <cstring>

#include "platform/gdi/winprint.h"
#include "print/quillet/qlerrors.h"

namespace {
const char* const SET_FAILED = "Could not set printer attributes";
const char* const BIN_FAILED = "Could not get default bin";
const char* const COLLATE_FAILED = "Could not set printer Collate attribute";
const char* const READ_FAILED = "Could not retrieve printer attributes";

// The codes of the table; those between its steps name nothing.
bool isPaperCode(int code) { return code >= 10 && code <= 430 && code % 10 == 0; }
bool isBinCode(int code) { return code >= 1000 && code <= 8000 && code % 500 == 0; }
bool isQualityCode(int code) { return code >= 10000 && code <= 40000 && code % 10000 == 0; }
}  // namespace

class TQLPrinter::ModeLock {
 public:
  // A printer that was selected once but has no block gets the driver's default mode through
  // selectIndex. When the constructor throws, the destructor does not run, which is right because
  // nothing was locked.
  ModeLock(TQLPrinter& p, const char* failText) : p_(p) {
    if (!p.mode_ && p.index_ >= 0) p.selectIndex(p.index_, nullptr);
    if (p.mode_) dm_ = static_cast<DEVMODEA*>(GlobalLock(p.mode_));
    if (!dm_) throw EQLError(failText);
  }
  // This unlocks the block the printer holds by now, not one remembered from the constructor. So
  // selectIndex, which replaces the block, must not run while a lock is alive.
  ~ModeLock() { GlobalUnlock(p_.mode_); }
  ModeLock(const ModeLock&) = delete;
  ModeLock& operator=(const ModeLock&) = delete;
  DEVMODEA& operator*() const { return *dm_; }
  DEVMODEA* operator->() const { return dm_; }

 private:
  TQLPrinter& p_;
  DEVMODEA* dm_ = nullptr;
};

TQLPrinter::~TQLPrinter() {
  if (ic_) DeleteDC(ic_);
  if (mode_) GlobalFree(mode_);
}

// Selects printer `index` of the list with `mode`, or the driver's default
// mode when null; false (nothing changed) for an index not in the list or a
// driver that gives no mode.
bool TQLPrinter::selectIndex(int index, const DEVMODEA* mode) {
  std::vector<PRINTER_T> list = platPrinterList();
  if (index < 0 || size_t(index) >= list.size()) return false;
  const PRINTER_T& p = list[size_t(index)];
  DEVMODEA dm{};
  if (mode) {
    // The copy is taken before the old block is freed below, so `mode` may even point into that
    // block.
    dm = *mode;
  } else {
    // Asked by name: the document is made while the library loads, before
    // the printer handles' table is.
    std::string name = p.name;
    if (DocumentPropertiesA(0, 0, name.data(), &dm, nullptr, DM_OUT_BUFFER) < 0) return false;
  }
  // The new block is complete before the old one is released and the members change. A failed
  // allocation therefore leaves the previous printer selected with its mode intact.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(DEVMODEA));
  if (!block) return false;
  void* to = GlobalLock(block);
  memcpy(to, &dm, sizeof dm);
  GlobalUnlock(block);
  if (mode_) GlobalFree(mode_);
  mode_ = block;
  index_ = index;
  device_ = p.name;
  driver_ = p.driver;
  port_ = p.port;
  return true;
}

// Opens the new information DC before deleting the old one, so a refused mode leaves the DC, the
// metrics and the orientation as they were. UpdatePrinterInfo relies on that when it falls back to
// the last mode.
bool TQLPrinter::readMetrics(const DEVMODEA& mode) {
  HDC ic = CreateICA(driver_.c_str(), device_.c_str(), port_.c_str(), &mode);
  if (!ic) return false;
  if (ic_) DeleteDC(ic_);
  ic_ = ic;
  QL_PRINTER_METRICS_T& m = metrics_;
  m.dpiX = GetDeviceCaps(ic_, LOGPIXELSX);
  m.dpiY = GetDeviceCaps(ic_, LOGPIXELSY);
  m.pageWidth = GetDeviceCaps(ic_, HORZRES);
  m.pageHeight = GetDeviceCaps(ic_, VERTRES);
  m.physicalWidth = GetDeviceCaps(ic_, PHYSICALWIDTH);
  m.physicalHeight = GetDeviceCaps(ic_, PHYSICALHEIGHT);
  m.offsetX = GetDeviceCaps(ic_, PHYSICALOFFSETX);
  m.offsetY = GetDeviceCaps(ic_, PHYSICALOFFSETY);
  // What is left of the paper after the printable area and the left strip: 2480 pixels of paper,
  // 2380 printable and an offset of 50 leave a gap of 50.
  m.rightGap = m.physicalWidth - m.pageWidth - m.offsetX;
  m.bottomGap = m.physicalHeight - m.pageHeight - m.offsetY;
  orientation_ = mode.dmOrientation == DMORIENT_LANDSCAPE ? 1 : 0;
  return true;
}

void TQLPrinter::UpdatePrinterInfo() {
  if (index_ < 0) return;
  DEVMODEA mode;
  {
    // The mode is copied out and the lock dropped at the end of this block, so no lock is held
    // while the driver is asked or the change handler runs.
    ModeLock dm(*this, READ_FAILED);
    mode = *dm;
  }
  // lastMode_ counts only while accepted_ is set. ClearPrinter and SelectPrinter reset the flag
  // first, so a mode taken by the previous printer is not written into the block of the new one.
  if (!readMetrics(mode)) {
    // The driver refuses the mode: the last one it took stays.
    if (accepted_) {
      ModeLock dm(*this, SET_FAILED);
      *dm = lastMode_;
    }
  } else {
    lastMode_ = mode;
    accepted_ = true;
  }
  // The handler is called after a refused mode too; the metrics it then reads are the earlier
  // ones.
  if (changed_) changed_();
}

bool TQLPrinter::ClearPrinter() {
  std::vector<PRINTER_T> list = platPrinterList();
  if (list.empty()) return false;
  std::string name = platPrinterDefault();
  // The first printer in the list stands in when the default name is not listed.
  int index = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (strcasecmp(list[i].name.c_str(), name.c_str()) == 0) index = int(i);
  // Selecting comes before the resets, so when it fails the options, the first-page source and the
  // print range are still those of the previous printer.
  if (!selectIndex(index, nullptr)) return false;
  accepted_ = false;
  firstSource_ = 0;
  options_ = 0;
  ClearPrintRange();
  UpdatePrinterInfo();
  return true;
}

bool TQLPrinter::SelectPrinter(const char* name) {
  if (!name || !*name) return false;
  std::vector<PRINTER_T> list = platPrinterList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (strcasecmp(list[i].name.c_str(), name) != 0) continue;
    if (!selectIndex(int(i), nullptr)) return false;
    // The options, first-page source, print range and copies survive a change of printer here;
    // ClearPrinter resets the first three.
    accepted_ = false;
    UpdatePrinterInfo();
    return true;
  }
  return false;
}

void TQLPrinter::GetCurrentDevice(char* buffer) const {
  if (!buffer) return;
  // 31 characters and the zero fill the 32 bytes the caller must provide; a longer name is cut.
  size_t n = std::min<size_t>(device_.size(), 31);
  memcpy(buffer, device_.data(), n);
  buffer[n] = 0;
}

bool TQLPrinter::ExecutePrinterSetupDialog(HWND parent) {
  if (index_ < 0) return false;
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = parent;
  pd.Flags = PD_PRINTSETUP;
  // The dialog starts from a copy of the mode: Cancel leaves ours alone.
  DEVMODEA mode;
  {
    ModeLock dm(*this, READ_FAILED);
    mode = *dm;
  }
  // This block belongs to the dialog structure, not to the printer. The dialog may replace the
  // handle, so the one found in pd afterwards is the one read and freed.
  pd.hDevMode = GlobalAlloc(GMEM_MOVEABLE, sizeof(DEVMODEA));
  if (pd.hDevMode) {
    memcpy(GlobalLock(pd.hDevMode), &mode, sizeof mode);
    GlobalUnlock(pd.hDevMode);
  }
  bool ok = PrintDlgA(&pd) != FALSE;
  if (ok) {
    // The current device is kept as the choice when the dialog hands back no names.
    std::string chosen = device_;
    if (pd.hDevNames) {
      const char* names = static_cast<const char*>(GlobalLock(pd.hDevNames));
      // The offset counts characters from the start of the DEVNAMES block, so adding it to the
      // block's address gives the device name. It is copied into a string before the unlock.
      if (names) chosen = names + reinterpret_cast<const DEVNAMES*>(names)->wDeviceOffset;
      GlobalUnlock(pd.hDevNames);
    }
    const DEVMODEA* picked = pd.hDevMode ? static_cast<const DEVMODEA*>(GlobalLock(pd.hDevMode)) : nullptr;
    std::vector<PRINTER_T> list = platPrinterList();
    // A chosen name that is not in the list selects nothing. Without a mode from the dialog,
    // selectIndex takes the driver's default.
    for (size_t i = 0; i < list.size(); ++i)
      if (strcasecmp(list[i].name.c_str(), chosen.c_str()) == 0) selectIndex(int(i), picked);
    if (picked) GlobalUnlock(pd.hDevMode);
    UpdatePrinterInfo();
  }
  // Freed on Cancel as well, since the block was allocated before the dialog opened.
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  return ok;
}

// The bit in dmFields tells the driver that the member holds a value to use. Nothing is re-read
// here, so a caller can write several fields and then call UpdatePrinterInfo once.
void TQLPrinter::writeField(int16_t DEVMODEA::*field, int16_t value, DWORD bit) {
  ModeLock dm(*this, SET_FAILED);
  (*dm).*field = value;
  dm->dmFields |= bit;
}

// The device mode is not touched; PrintDocument switches to this source for the first page it
// prints. A code outside the bin table gives 0, which means no separate source.
bool TQLPrinter::SetFirstPagePaperSource(int code) {
  firstSource_ = qlBinValue(code);
  return true;
}

// One code, without re-reading the printer.
void TQLPrinter::applyCode(int code) {
  // The orientation, paper, source and quality codes write the device mode, while the dialog codes
  // only add option bits, which stay until ClearPrinter. A code that is none of these is ignored.
  switch (code) {
    case 0: writeField(&DEVMODEA::dmOrientation, DMORIENT_PORTRAIT, DM_ORIENTATION); return;
    case 4: writeField(&DEVMODEA::dmOrientation, DMORIENT_LANDSCAPE, DM_ORIENTATION); return;
    case 1: SetOption(QL_OPT_DISABLE_PRINT_TO_FILE); return;
    case 2: SetOption(QL_OPT_HIDE_PRINT_TO_FILE); return;
    case 3: SetOption(QL_OPT_PRINT_TO_FILE); return;
    case 100000: SetOption(QL_OPT_NO_PAGE_RANGE); return;
    case 200000: SetOption(QL_OPT_RANGE_PRESELECTED); return;
  }
  if (isPaperCode(code)) writeField(&DEVMODEA::dmPaperSize, qlPaperValue(code), DM_PAPERSIZE);
  else if (isBinCode(code)) writeField(&DEVMODEA::dmDefaultSource, qlBinValue(code), DM_DEFAULTSOURCE);
  else if (isQualityCode(code)) writeField(&DEVMODEA::dmPrintQuality, qlQualityValue(code), DM_PRINTQUALITY);
}

bool TQLPrinter::SetSpecificPrintDialogFlag(int code) {
  applyCode(code);
  UpdatePrinterInfo();
  return true;
}

// Takes the sum apart from the largest codes down. For example 101094 applies 100000, then 1000,
// then 90, and the remaining 4 means landscape. A band without a code in the sum leaves its field
// alone, but orientation is always written, as 0 is portrait.
bool TQLPrinter::SetPrintDialogFlags(int sum) {
  int r = sum;
  if (r >= 200000) {
    applyCode(200000);
    r -= 200000;
  }
  if (r >= 100000) {
    applyCode(100000);
    r -= 100000;
  }
  // The largest code of each band that is not above what is left.
  auto band = [&r, this](int high, int low, int step) {
    for (int c = high; c >= low; c -= step)
      if (r >= c) {
        applyCode(c);
        r -= c;
        return;
      }
  };
  band(40000, 10000, 10000);
  band(8000, 1000, 500);
  // 430 is tested apart and the band starts at 410, because 420 names no paper.
  if (r >= 430) {
    applyCode(430);
    r -= 430;
  } else {
    band(410, 10, 10);
  }
  // A valid rest is 0 to 7: 4 for landscape plus 0 to 3 for print-to-file. A rest of 7 is
  // landscape with code 3, and a rest of 2 is portrait with code 2.
  bool landscape = r > 3;
  applyCode(landscape ? 4 : 0);
  int c = landscape ? r - 4 : r;
  if (c >= 3) {
    applyCode(3);
    c -= 3;
  }
  if (c >= 2) {
    applyCode(2);
    c -= 2;
  }
  if (c >= 1) applyCode(1);
  UpdatePrinterInfo();
  return true;
}

// Builds a sum that SetPrintDialogFlags can take apart again. Landscape with paper 9, source 7 and
// high quality gives 4 + 90 + 1000 + 10000 = 11094. A value that matches no code adds nothing.
int TQLPrinter::GetPrintDialogFlags() {
  DEVMODEA mode;
  {
    ModeLock dm(*this, BIN_FAILED);
    mode = *dm;
  }
  int sum = mode.dmOrientation == DMORIENT_LANDSCAPE ? 4 : 0;
  for (int code : QL_QUALITY_ANSWER)
    if (qlQualityValue(code) == mode.dmPrintQuality) {
      sum += code;
      break;
    }
  // Several codes share source 1, and the first match, 4500, is the one answered.
  for (int code : QL_BIN_CODES)
    if (qlBinValue(code) == mode.dmDefaultSource) {
      sum += code;
      break;
    }
  // 420 names no paper: answered, it would read back as 410 with the rest
  // taken for landscape and the print-to-file options.
  for (int code : QL_PAPER_CODES)
    if (qlPaperValue(code) != 0 && qlPaperValue(code) == mode.dmPaperSize) {
      sum += code;
      break;
    }
  if (Option(QL_OPT_NO_PAGE_RANGE)) sum += 100000;
  if (Option(QL_OPT_RANGE_PRESELECTED)) sum += 200000;
  if (Option(QL_OPT_PRINT_TO_FILE)) sum += 3;
  if (Option(QL_OPT_HIDE_PRINT_TO_FILE)) sum += 2;
  if (Option(QL_OPT_DISABLE_PRINT_TO_FILE)) sum += 1;
  return sum;
}

// Orientation is answered from the last mode the driver took, the dialog options from their bits,
// and paper, source and quality from the device mode block itself.
bool TQLPrinter::IsPrintDialogFlagSet(int code) {
  switch (code) {
    case 0: return orientation_ == 0;
    case 4: return orientation_ == 1;
    case 1: return Option(QL_OPT_DISABLE_PRINT_TO_FILE);
    case 2: return Option(QL_OPT_HIDE_PRINT_TO_FILE);
    case 3: return Option(QL_OPT_PRINT_TO_FILE);
    case 100000: return Option(QL_OPT_NO_PAGE_RANGE);
    case 200000: return Option(QL_OPT_RANGE_PRESELECTED);
  }
  if (isPaperCode(code)) {
    ModeLock dm(*this, READ_FAILED);
    return dm->dmPaperSize == qlPaperValue(code);
  }
  if (isBinCode(code)) {
    ModeLock dm(*this, BIN_FAILED);
    return dm->dmDefaultSource == qlBinValue(code);
  }
  if (isQualityCode(code)) {
    ModeLock dm(*this, READ_FAILED);
    return dm->dmPrintQuality == qlQualityValue(code);
  }
  return false;
}

// For 297 by 210 mm the value is 0x0B9A0834: length 2970 above, width 2100 below. Paper size 0
// leaves the two measures to define the sheet, and the printer is re-read only after all three are
// written.
bool TQLPrinter::SetUserDefinedPapersize(uint32_t v) {
  writeField(&DEVMODEA::dmPaperSize, 0, DM_PAPERSIZE);
  writeField(&DEVMODEA::dmPaperLength, int16_t(v >> 16), DM_PAPERLENGTH);
  writeField(&DEVMODEA::dmPaperWidth, int16_t(v & 0xFFFF), DM_PAPERWIDTH);
  UpdatePrinterInfo();
  return true;
}

uint32_t TQLPrinter::GetUserDefinedPapersize() {
  ModeLock dm(*this, READ_FAILED);
  if (dm->dmPaperLength == 0 || dm->dmPaperWidth == 0) return 0;
  // The casts to unsigned keep a measure above 32767 from being sign-extended, which would spoil
  // the upper half of the sum.
  return (uint32_t(uint16_t(dm->dmPaperLength)) << 16) + uint16_t(dm->dmPaperWidth);
}

bool TQLPrinter::Collate() {
  ModeLock dm(*this, COLLATE_FAILED);
  return dm->dmCollate == DMCOLLATE_TRUE;
}

void TQLPrinter::SetCollate(bool on) {
  ModeLock dm(*this, COLLATE_FAILED);
  dm->dmCollate = on ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
  dm->dmFields |= DM_COLLATE;
}

DEVMODEA TQLPrinter::CurrentMode() {
  ModeLock dm(*this, READ_FAILED);
  return *dm;
}

// The copies go into the returned copy only, so the stored device mode keeps its own count.
DEVMODEA TQLPrinter::ModeForJob() {
  DEVMODEA mode = CurrentMode();
  mode.dmCopies = int16_t(copies_);
  mode.dmFields |= DM_COPIES;
  return mode;
}

// Does not call UpdatePrinterInfo, so the layout is not recomputed while PrintDocument switches
// sources; that loop resets its own DC instead.
void TQLPrinter::SetDefaultSource(int16_t bin) { writeField(&DEVMODEA::dmDefaultSource, bin, DM_DEFAULTSOURCE); }
