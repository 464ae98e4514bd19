// The printer the document lays its pages out for: the selected printer of
// the printer list (WIN.INI "devices" in file order), its device mode and
// copies, an information DC on it and the metrics the layout needs, in the
// printer's device pixels; the option codes report programs use to set and
// ask the device mode; the first-page paper source and the print range the
// print dialog chose.
//
// Option codes are integers; several are combined by adding them:
//   0, 4            portrait, landscape
//   1, 2, 3         disable, hide print-to-file; print to file
//   10 ... 430      paper size (dmPaperSize)
//   1000 ... 8000   paper source (dmDefaultSource), steps of 500
//   10000 ... 40000 print quality (dmPrintQuality)
//   100000, 200000  no page range, page range preselected
//
// Every read or write of the device mode goes through its global block; a
// printer object without one selects its printer again and asks once more,
// and throws EQLError with the operation's text when there is still none.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/globalmem/globalmem.h"
#include "platform/gdi/wingdi.h"
#include "platform/print/print.h"

struct QL_PRINTER_METRICS_T {
  int dpiX = 0, dpiY = 0;
  int pageWidth = 0, pageHeight = 0;           // the printable area
  int physicalWidth = 0, physicalHeight = 0;   // the paper
  int offsetX = 0, offsetY = 0;                // the unprintable left and top strips
  int rightGap = 0, bottomGap = 0;             // the unprintable right and bottom strips
};

// The options of the print dialog a program can switch on.
enum QL_OPTION : unsigned {
  QL_OPT_NO_PAGE_RANGE = 1u << 0,
  QL_OPT_RANGE_PRESELECTED = 1u << 1,
  QL_OPT_PRINT_TO_FILE = 1u << 2,
  QL_OPT_HIDE_PRINT_TO_FILE = 1u << 3,
  QL_OPT_DISABLE_PRINT_TO_FILE = 1u << 4,
};

// The pages the print dialog chose.
struct QL_PRINT_RANGE_T {
  bool set = false;
  int first = 0, last = 0;
};

// The device-mode values of the option codes; 0 for a code that is not in
// the table (a paper code of 420 too).
int16_t qlPaperValue(int code);
int16_t qlBinValue(int code);
int16_t qlQualityValue(int code);
// The code table's order, for decoding and for answering a device mode.
extern const int QL_PAPER_CODES[43];     // 10, 20, ... 430
extern const int QL_BIN_CODES[15];       // 1000, 1500, ... 8000
extern const int QL_QUALITY_ANSWER[4];   // 40000, 10000, 30000, 20000

class TQLPrinter {
 public:
  TQLPrinter() = default;
  ~TQLPrinter();
  TQLPrinter(const TQLPrinter&) = delete;
  TQLPrinter& operator=(const TQLPrinter&) = delete;

  // Called at the end of UpdatePrinterInfo: the document recomputes its
  // margins, text area and measuring canvas.
  void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  // False when no printer is installed; else selects the default printer,
  // clears the first-page paper source, the options and the print range,
  // re-reads the printer and answers true.
  bool ClearPrinter();
  // The listed printer of that name (whole names, case ignored) with the
  // driver's default device mode; false, the printer kept, when not listed.
  bool SelectPrinter(const char* name);
  // Copies the selected printer's name into buffer (at most 32 bytes, the
  // terminating zero included; the list holds names of 31 characters at most).
  void GetCurrentDevice(char* buffer) const;
  // Re-reads the metrics from a new information DC under the device mode and
  // calls the change handler. A mode the driver refuses keeps the previous one.
  void UpdatePrinterInfo();

  // The platform's printer set-up dialog owned by parent; on OK the chosen
  // printer and device mode are taken. Whether the user chose OK.
  bool ExecutePrinterSetupDialog(HWND parent);

  bool SetFirstPagePaperSource(int code);
  void SetNumberOfPrintCopies(int n) { copies_ = n; }
  int Copies() const { return copies_; }
  bool SetSpecificPrintDialogFlag(int code);
  bool SetPrintDialogFlags(int sum);
  int GetPrintDialogFlags();
  bool IsPrintDialogFlagSet(int code);
  // Length (upper 16 bits) and width (lower), tenths of a millimetre.
  bool SetUserDefinedPapersize(uint32_t v);
  uint32_t GetUserDefinedPapersize();

  // The device mode's collate value (read without changing the block) and
  // written with its bit.
  bool Collate();
  void SetCollate(bool on);
  // A copy of the device mode, and one with the printer object's copies in it.
  DEVMODEA CurrentMode();
  DEVMODEA ModeForJob();
  // Writes the device mode's paper source (the print loop's first page).
  void SetDefaultSource(int16_t bin);
  // The paper source to print the first page of a range from (0: none).
  int FirstPagePaperSource() const { return firstSource_; }

  unsigned Options() const { return options_; }
  bool Option(unsigned o) const { return (options_ & o) != 0; }
  void SetOption(unsigned o) { options_ |= o; }
  const QL_PRINT_RANGE_T& PrintRange() const { return range_; }
  void SetPrintRange(int first, int last) { range_ = {true, first, last}; }
  void ClearPrintRange() { range_ = QL_PRINT_RANGE_T{}; }

  int Index() const { return index_; }
  int Orientation() const { return orientation_; }   // 0 portrait, 1 landscape
  const std::string& Device() const { return device_; }
  const std::string& Driver() const { return driver_; }
  const std::string& Port() const { return port_; }
  HDC InformationDC() const { return ic_; }
  const QL_PRINTER_METRICS_T& Metrics() const { return metrics_; }

 private:
  // The locked device mode; reselects the printer once when there is none.
  class ModeLock;
  bool selectIndex(int index, const DEVMODEA* mode);
  bool readMetrics(const DEVMODEA& mode);
  void applyCode(int code);
  void writeField(int16_t DEVMODEA::*field, int16_t value, DWORD bit);

  int index_ = -1;
  HGLOBAL mode_ = 0;
  int copies_ = 1;
  int orientation_ = 0;
  int firstSource_ = 0;
  unsigned options_ = 0;
  QL_PRINT_RANGE_T range_;
  std::string device_, driver_, port_;
  HDC ic_ = 0;
  QL_PRINTER_METRICS_T metrics_;
  std::function<void()> changed_;
  DEVMODEA lastMode_{};   // the last mode the driver took
  bool accepted_ = false;
};
