// The printer the document lays its pages out for: the selected printer's
// names, an information DC on it and the metrics the layout needs, in the
// printer's device pixels.
#pragma once
#include <string>

#include "platform/gdi/wingdi.h"

struct QL_PRINTER_METRICS_T {
  int dpiX = 0, dpiY = 0;
  int pageWidth = 0, pageHeight = 0;   // the printable area
  int offsetX = 0, offsetY = 0;        // the unprintable left and top strips
  int rightGap = 0, bottomGap = 0;     // the unprintable right and bottom strips
};

class TQLPrinter {
 public:
  TQLPrinter() = default;
  ~TQLPrinter();
  TQLPrinter(const TQLPrinter&) = delete;
  TQLPrinter& operator=(const TQLPrinter&) = delete;

  // Selects the default printer and reads its metrics; false when there is
  // none or its DC cannot be made (the metrics are then all 0).
  bool ClearPrinter();
  // Device modes, option codes, the print dialog and printing are not here
  // yet: the selected printer always prints with its stored mode.
  void ClearPrintRange();

  const std::string& Device() const { return device_; }
  const std::string& Driver() const { return driver_; }
  const std::string& Port() const { return port_; }
  HDC InformationDC() const { return ic_; }
  const QL_PRINTER_METRICS_T& Metrics() const { return metrics_; }

 private:
  std::string device_, driver_, port_;
  HDC ic_ = 0;
  QL_PRINTER_METRICS_T metrics_;
};
