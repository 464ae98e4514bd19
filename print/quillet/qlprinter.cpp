// The selected printer and its metrics.
#include "print/quillet/qlprinter.h"

#include "platform/print/print.h"

TQLPrinter::~TQLPrinter() {
  if (ic_) DeleteDC(ic_);
}

bool TQLPrinter::ClearPrinter() {
  if (ic_) DeleteDC(ic_);
  ic_ = 0;
  metrics_ = QL_PRINTER_METRICS_T{};
  PRINTER_T p;
  if (!platPrinterFind(platPrinterDefault().c_str(), &p)) return false;
  device_ = p.name;
  driver_ = p.driver;
  port_ = p.port;
  ic_ = CreateICA(driver_.c_str(), device_.c_str(), port_.c_str(), nullptr);
  if (!ic_) return false;
  QL_PRINTER_METRICS_T& m = metrics_;
  m.dpiX = GetDeviceCaps(ic_, LOGPIXELSX);
  m.dpiY = GetDeviceCaps(ic_, LOGPIXELSY);
  m.pageWidth = GetDeviceCaps(ic_, HORZRES);
  m.pageHeight = GetDeviceCaps(ic_, VERTRES);
  m.offsetX = GetDeviceCaps(ic_, PHYSICALOFFSETX);
  m.offsetY = GetDeviceCaps(ic_, PHYSICALOFFSETY);
  m.rightGap = GetDeviceCaps(ic_, PHYSICALWIDTH) - m.pageWidth - m.offsetX;
  m.bottomGap = GetDeviceCaps(ic_, PHYSICALHEIGHT) - m.pageHeight - m.offsetY;
  return true;
}

void TQLPrinter::ClearPrintRange() {
  // No print range is kept yet: printing comes with the printer settings.
}
