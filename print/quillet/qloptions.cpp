// The option codes' device-mode values.
#include "print/quillet/qlprinter.h"

// 10, 20, ... 430: the paper code tenfold, with the table's exceptions.
const int QL_PAPER_CODES[43] = {10,  20,  30,  40,  50,  60,  70,  80,  90,  100, 110, 120, 130, 140, 150,
                                160, 170, 180, 190, 200, 210, 220, 230, 240, 250, 260, 270, 280, 290, 300,
                                310, 320, 330, 340, 350, 360, 370, 380, 390, 400, 410, 420, 430};
const int QL_BIN_CODES[15] = {1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500,
                              5000, 5500, 6000, 6500, 7000, 7500, 8000};
// GetPrintDialogFlags tries these in this order and stops at the first code whose qlQualityValue
// equals the mode's dmPrintQuality.
const int QL_QUALITY_ANSWER[4] = {40000, 10000, 30000, 20000};

// A paper value is mostly a tenth of its code, so 90 gives 9, but 280, 290 and 300 are rotated to
// 29, 30 and 28.
int16_t qlPaperValue(int code) {
  if (code % 10 != 0 || code < 10 || code > 430) return 0;
  switch (code) {
    case 280: return 29;
    case 290: return 30;
    case 300: return 28;
    case 420: return 0;
    case 430: return DMPAPER_USER;
  }
  return int16_t(code / 10);
}

// The index is the number of 500 steps above 1000, so 4500 gives index 7 and bin 1. Codes 5000 and
// 7500 give bin 1 too, so a search by bin finds 4500 first.
int16_t qlBinValue(int code) {
  static const int16_t BINS[15] = {7, 2, 14, 4, 5, 3, 6, 1, 1, 9, 11, 8, 10, 1, 15};
  if (code < 1000 || code > 8000 || code % 500 != 0) return 0;
  return BINS[(code - 1000) / 500];
}

int16_t qlQualityValue(int code) {
  switch (code) {
    case 10000: return DMRES_HIGH;
    case 20000: return DMRES_MEDIUM;
    case 30000: return DMRES_LOW;
    case 40000: return DMRES_DRAFT;
  }
  return 0;
}
