// The document's printer selection: driver, device and port names, the
// printer's device mode, and the print dialog's data (flags, page range,
// copies). A new one stands on the system's default printer.
#pragma once
#include <cstdint>
#include <string>

#include "platform/print/print.h"

struct QP_PRINTER_T {
  std::string driver, device, port;
  DEVMODEA devMode{};
  bool hasDevMode = false;      // false when no printer is installed
  DWORD dialogFlags = 0;
  int32_t fromPage = 0, toPage = 0, minPage = 0, maxPage = 0;
  int32_t copies = 1;
};

// Selects the default printer with its stored device mode; false (and no
// names, no device mode) when no printer is listed.
bool qpPrinterDefault(QP_PRINTER_T* printer);

// The device-mode paper bin of a bin code (1000 to 8000 in steps of 500);
// 0 for a code outside the table.
int16_t qpPaperBin(int32_t code);
