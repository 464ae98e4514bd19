// Print jobs on the DCs of the printers WIN.INI lists (platform/print), and
// the print dialogs.
//
// CreateDCA of a listed printer gives a DC that draws: each page is recorded
// between StartPage and EndPage and written at EndDoc, a "vxpdf" printer's
// job as one PDF (text as glyphs of the faces drawn with, at their recorded
// advances; rectangles, ellipses, lines and polygons of solid pens and
// brushes as paths; the rest of the drawing as pictures at the printer's
// resolution, only where it was drawn), a "vxpng"
// printer's job as one PNG a page ("-<page>.png" after the output name
// without its ".png"). The port "FILE:" takes DOCINFO's output name; any
// other port is the output name. Output is written under a temporary name
// beside it and renamed when the job ends; an aborted job, a DC deleted
// during a job and a process ending leave nothing. Copies and collation come
// from the device mode of each page.
//
// With VX_PRINT_LOG naming a file, each job call adds a line to it:
//   startdoc "<title>" <output>
//   page <n> paper=<p> bin=<b> orient=<o> copies=<c>
//   escape <n> <hex of the data>
//   enddoc | abortdoc
#pragma once
#include "platform/gdi/wingdi.h"
#include "platform/globalmem/globalmem.h"
#include "platform/print/print.h"

constexpr int SP_ERROR = -1, SP_APPABORT = -2, SP_USERABORT = -3, SP_OUTOFDISK = -4;
constexpr int QUERYESCSUPPORT = 8, PASSTHROUGH = 19;

typedef BOOL (*ABORTPROC)(HDC, int);
struct DOCINFOA {
  int cbSize;
  LPCSTR lpszDocName, lpszOutput, lpszDatatype;
  DWORD fwType;
};

int SetAbortProc(HDC dc, ABORTPROC proc);
// The job's id (above 0), or SP_ERROR: not a printer DC that draws, a job
// already running, no output name for "FILE:", or an output that cannot be
// created.
int StartDocA(HDC dc, const DOCINFOA* info);
int StartPage(HDC dc);
// Ends the page, then asks the abort procedure; its FALSE aborts the job
// (SP_APPABORT).
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
// QUERYESCSUPPORT (the escape asked about, an int) and PASSTHROUGH (a WORD
// count, then the bytes: they go into the job log only); 0 for the others.
int Escape(HDC dc, int escape, int inSize, LPCSTR in, LPVOID out);
// A new device mode for the next page (not during one): the DC or 0.
HDC ResetDCA(HDC dc, const DEVMODEA* mode);

// ---- The print dialogs ----
// Nothing is shown: each call is recorded through the message sink (caption
// "Print", "Print Setup" or "Page Setup"; text "flags=0x... from=F to=T
// copies=C"), and answered from a queue the tests fill; with the queue
// empty the answer is Cancel (CommDlgExtendedError 0).
constexpr DWORD PD_ALLPAGES = 0, PD_SELECTION = 0x1, PD_PAGENUMS = 0x2, PD_NOSELECTION = 0x4,
                PD_NOPAGENUMS = 0x8, PD_COLLATE = 0x10, PD_PRINTTOFILE = 0x20, PD_PRINTSETUP = 0x40,
                PD_RETURNDC = 0x100, PD_RETURNIC = 0x200, PD_RETURNDEFAULT = 0x400, PD_USEDEVMODECOPIES = 0x40000,
                PD_DISABLEPRINTTOFILE = 0x80000, PD_HIDEPRINTTOFILE = 0x100000;
constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x4, PSD_INHUNDREDTHSOFMILLIMETERS = 0x8, PSD_MARGINS = 0x2,
                PSD_RETURNDEFAULT = 0x400;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001, PDERR_PRINTERNOTFOUND = 0x100B;
#pragma pack(push, 1)
struct PRINTDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode, hDevNames;
  HDC hDC;
  DWORD Flags;
  WORD nFromPage, nToPage, nMinPage, nMaxPage, nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  void *lpfnPrintHook, *lpfnSetupHook;
  LPCSTR lpPrintTemplateName, lpSetupTemplateName;
  HGLOBAL hPrintTemplate, hSetupTemplate;
};
#pragma pack(pop)
struct PAGESETUPDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode, hDevNames;
  DWORD Flags;
  POINT ptPaperSize;
  RECT rtMinMargin, rtMargin;
  HINSTANCE hInstance;
  LPARAM lCustData;
  void *lpfnPageSetupHook, *lpfnPagePaintHook;
  LPCSTR lpPageSetupTemplateName;
  HGLOBAL hPageSetupTemplate;
};
struct DEVNAMES {
  WORD wDriverOffset, wDeviceOffset, wOutputOffset, wDefault;
};
// On OK: hDevMode and hDevNames (new global blocks, or the caller's
// refilled), the pages, copies and collation, the DC asked for. With
// PD_USEDEVMODECOPIES the printer makes the copies (dmCopies, dmCollate;
// nCopies 1); without it the program does (nCopies, PD_COLLATE; the mode
// one copy). The set-up dialog leaves copies as the mode has them.
BOOL PrintDlgA(PRINTDLGA* pd);
// On OK: hDevMode and hDevNames, the paper size and the least margins (in
// hundredths of millimetres unless PSD_INTHOUSANDTHSOFINCHES).
BOOL PageSetupDlgA(PAGESETUPDLGA* psd);
DWORD CommDlgExtendedError();

// The answer of the next dialog.
struct PRINT_DIALOG_ANSWER_T {
  bool ok = true;
  const char* printer = nullptr;   // null: the one the call names, else the default
  int from = 0, to = 0;            // 0: as the call has them
  int copies = 1;
  bool collate = false, toFile = false;
};
void platPrintDialogQueueAnswer(const PRINT_DIALOG_ANSWER_T& answer);
void platPrintDialogQueueClear();
