// The printer selection of a new document and the paper bin codes.
#include "print/quillpress/qpprinter.h"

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

int16_t qpPaperBin(int32_t code) {
  // Codes 1000, 1500, ... 8000 in order.
  static const int16_t BINS[] = {DMBIN_AUTO, 2, 14, DMBIN_MANUAL, 5, 3, 6, DMBIN_UPPER,
                                 DMBIN_UPPER, 9, 11, 8, 10, DMBIN_UPPER, 15};
  if (code < 1000 || code > 8000 || code % 500 != 0) return 0;
  return BINS[(code - 1000) / 500];
}
