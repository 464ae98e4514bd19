// Printers. Every printer is a file printer listed in WIN.INI (the profile
// directory of VX_PROFILE_DIR): section "devices" holds "Name=driver,port",
// section "windows" the default as "Device=Name,driver,port". The drivers are
// "vxpdf" (one PDF a job) and "vxpng" (one PNG a page). Names longer than 31
// characters are not listed.
//
// Section "printer Name" holds what the printer can do -- Dpi (300),
// Unprintable "left,top,right,bottom" in 0.1 mm (42 each), Paper (9), Bins
// ("7,1,4"), Copies (the most, 99) -- and the printer's stored device mode,
// the keys named after the DEVMODEA fields (dmOrientation, dmPaperSize,
// dmPaperLength, dmPaperWidth, dmDefaultSource, dmPrintQuality, dmCopies,
// dmCollate).
#pragma once
#include <string>
#include <vector>

#include "platform/user/winuser.h"
#include "platform/wintypes/wintypes.h"

constexpr DWORD ERROR_INVALID_LEVEL = 124, ERROR_INVALID_PRINTER_NAME = 1801;

// ---- The device mode, laid out as programs expect it (156 bytes) ----
constexpr int CCHDEVICENAME = 32, CCHFORMNAME = 32;
#pragma pack(push, 1)
struct DEVMODEA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion, dmDriverVersion, dmSize, dmDriverExtra;
  DWORD dmFields;
  int16_t dmOrientation, dmPaperSize, dmPaperLength, dmPaperWidth, dmScale, dmCopies, dmDefaultSource, dmPrintQuality;
  int16_t dmColor, dmDuplex, dmYResolution, dmTTOption, dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel, dmPelsWidth, dmPelsHeight, dmDisplayFlags, dmDisplayFrequency;
  DWORD dmICMMethod, dmICMIntent, dmMediaType, dmDitherType, dmReserved1, dmReserved2, dmPanningWidth, dmPanningHeight;
};
#pragma pack(pop)
static_assert(sizeof(DEVMODEA) == 156);
typedef DEVMODEA* LPDEVMODEA;

constexpr DWORD DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8, DM_SCALE = 0x10,
                DM_COPIES = 0x100, DM_DEFAULTSOURCE = 0x200, DM_PRINTQUALITY = 0x400, DM_COLOR = 0x800,
                DM_DUPLEX = 0x1000, DM_YRESOLUTION = 0x2000, DM_TTOPTION = 0x4000, DM_COLLATE = 0x8000;
constexpr int16_t DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
constexpr int16_t DMPAPER_LETTER = 1, DMPAPER_A4 = 9, DMPAPER_USER = 256;
constexpr int16_t DMBIN_UPPER = 1, DMBIN_MANUAL = 4, DMBIN_AUTO = 7;
constexpr int16_t DMRES_DRAFT = -1, DMRES_LOW = -2, DMRES_MEDIUM = -3, DMRES_HIGH = -4;
constexpr int16_t DMCOLLATE_FALSE = 0, DMCOLLATE_TRUE = 1;
constexpr WORD DM_SPECVERSION = 0x0401;

// DocumentPropertiesA's modes.
constexpr DWORD DM_UPDATE = 1, DM_COPY = 2, DM_PROMPT = 4, DM_MODIFY = 8;
constexpr DWORD DM_IN_BUFFER = DM_MODIFY, DM_OUT_BUFFER = DM_COPY;

// DeviceCapabilitiesA's questions.
constexpr WORD DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_BINS = 6, DC_COPIES = 18;

// ---- Printer information ----
constexpr DWORD PRINTER_ENUM_DEFAULT = 0x1, PRINTER_ENUM_LOCAL = 0x2;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x4, PRINTER_ATTRIBUTE_LOCAL = 0x40;
constexpr DWORD PRINTER_ENUM_ICON8 = 0x00800000;
struct PRINTER_INFO_1A {
  DWORD Flags;
  LPSTR pDescription, pName, pComment;
};
struct PRINTER_INFO_2A {
  LPSTR pServerName, pPrinterName, pShareName, pPortName, pDriverName, pComment, pLocation;
  LPDEVMODEA pDevMode;
  LPSTR pSepFile, pPrintProcessor, pDatatype, pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes, Priority, DefaultPriority, StartTime, UntilTime, Status, cJobs, AveragePPM;
};
struct PRINTER_INFO_4A {
  LPSTR pPrinterName, pServerName;
  DWORD Attributes;
};
struct PRINTER_INFO_5A {
  LPSTR pPrinterName, pPortName;
  DWORD Attributes, DeviceNotSelectedTimeout, TransmissionRetryTimeout;
};

// ---- The printer list ----
struct PRINTER_T {
  std::string name, driver, port;
  int dpi = 300;
  int unprintable[4] = {42, 42, 42, 42};   // left, top, right, bottom in 0.1 mm
  int paper = DMPAPER_A4;
  std::vector<int> bins{DMBIN_AUTO, DMBIN_UPPER, DMBIN_MANUAL};
  int copies = 99;
};
// The listed printers in the file's order; the default printer's name.
std::vector<PRINTER_T> platPrinterList();
std::string platPrinterDefault();
// A listed printer by name (without regard to case); false when not listed.
bool platPrinterFind(const char* name, PRINTER_T* out);
// A paper's width and height in 0.1 mm; false for a paper without a size.
bool platPaperSize(int paper, int* width, int* height);
// The size of the paper a device mode names, swapped in landscape; false when
// it has none.
bool platDevModePaper(const DEVMODEA& dm, int* width, int* height);
// The printer's stored device mode (its defaults where nothing is stored).
DEVMODEA platPrinterMode(const PRINTER_T& p);
// Checks a device mode's set fields against the printer: known paper (or a
// user size or paper 0 with both lengths), listed bin, a quality above zero or of
// DMRES_*, copies within the most.
bool platDevModeValid(const PRINTER_T& p, const DEVMODEA& dm);
// Copies the set fields of `in` over `mode`.
void platDevModeMerge(DEVMODEA& mode, const DEVMODEA& in);

// ---- The calls programs make ----
BOOL EnumPrintersA(DWORD flags, LPSTR name, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned);
BOOL GetDefaultPrinterA(LPSTR buffer, DWORD* size);
struct PRINTER_DEFAULTSA {
  LPSTR pDatatype;
  LPDEVMODEA pDevMode;
  DWORD DesiredAccess;
};
BOOL OpenPrinterA(LPSTR name, HANDLE* printer, PRINTER_DEFAULTSA* defaults);
BOOL ClosePrinter(HANDLE printer);
BOOL GetPrinterA(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
// Level 2 stores the device mode as the printer's default; command 0 only.
BOOL SetPrinterA(HANDLE printer, DWORD level, BYTE* info, DWORD command);
// Mode 0: the size of the device mode. DM_OUT_BUFFER fills `out` with the
// stored mode, merged with `in` under DM_IN_BUFFER; answers IDOK (1), or a
// negative number for a bad printer or device mode.
LONG DocumentPropertiesA(HWND hwnd, HANDLE printer, LPSTR device, LPDEVMODEA out, LPDEVMODEA in, DWORD mode);
// DC_PAPERS: WORDs, DC_PAPERSIZE: POINTs in 0.1 mm, DC_BINS: WORDs, DC_COPIES:
// the most. Answers the count (or -1 for an unlisted printer).
int DeviceCapabilitiesA(LPCSTR device, LPCSTR port, WORD capability, LPSTR output, const DEVMODEA* dm);

// ---- A printer's page, as its DCs answer GetDeviceCaps ----
// In device pixels at the printer's Dpi, except the sizes in mm. The
// unprintable margins stay at the page's edges as it is seen, in either
// orientation.
struct PRINTER_PAGE_T {
  int dpi = 0;
  int physicalWidth = 0, physicalHeight = 0;   // the paper
  int offsetX = 0, offsetY = 0;                // the unprintable left and top
  int horzRes = 0, vertRes = 0;                // the printable area
  int horzSize = 0, vertSize = 0;              // the printable area in mm
};
// The page of a printer under a device mode; false (ERROR_INVALID_PARAMETER)
// when the mode's paper has no size or leaves nothing printable.
bool platPrinterPage(const PRINTER_T& p, const DEVMODEA& dm, PRINTER_PAGE_T* page);
// The printer's mode for a new DC: the stored mode with a caller's mode
// (when given) over it. False when the caller's mode is short
// (ERROR_INVALID_PARAMETER) or names what the printer cannot do.
bool platPrinterModeFor(const PRINTER_T& p, const DEVMODEA* in, DEVMODEA* out);
