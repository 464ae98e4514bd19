// The common controls beyond the standard ones: image lists and the
// up-down control, drawn unthemed through the drawing layer.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"

// Image lists.
struct IMAGELIST_T;
typedef IMAGELIST_T* HIMAGELIST;

enum : UINT {
  ILC_MASK = 0x1, ILC_COLOR = 0, ILC_COLORDDB = 0xFE, ILC_COLOR4 = 0x4, ILC_COLOR8 = 0x8, ILC_COLOR16 = 0x10,
  ILC_COLOR24 = 0x18, ILC_COLOR32 = 0x20,
};
enum : UINT {
  ILD_NORMAL = 0, ILD_TRANSPARENT = 0x1, ILD_MASK = 0x10, ILD_BLEND25 = 0x2, ILD_FOCUS = 0x2, ILD_BLEND50 = 0x4,
  ILD_SELECTED = 0x4, ILD_BLEND = 0x4,
};
constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Appends the images of `image` (its width cut in steps of the list's width);
// white pixels of `mask` are transparent. The index of the first, or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// As ImageList_Add, with the pixels of colour `mask` transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
// Replaces image `index` by the icon's picture (-1 appends). The index, or -1.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
// Removes image `index` (-1: all of them).
BOOL ImageList_Remove(HIMAGELIST list, int index);
int ImageList_GetImageCount(HIMAGELIST list);
// Grows with blank images or cuts the list to `count` images.
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
// `bk` and `fg` CLR_DEFAULT take the list's background and the highlight colour.
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg,
                      UINT style);
// A new icon of image `index`; the caller destroys it.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
// A list of the bitmap resource or file `name`, images `cx` wide.
HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow, COLORREF mask, UINT type,
                                UINT flags);
// The drag image, drawn on the screen's overlay; its pixels under it are put
// back as it moves and when it leaves.
BOOL ImageList_BeginDrag(HIMAGELIST list, int index, int dxHotspot, int dyHotspot);
BOOL ImageList_DragEnter(HWND lock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragLeave(HWND lock);
void ImageList_EndDrag();

// The up-down control.
#define UPDOWN_CLASSA "msctls_updown32"
enum : DWORD {
  UDS_WRAP = 0x1, UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_ALIGNLEFT = 0x8, UDS_AUTOBUDDY = 0x10,
  UDS_ARROWKEYS = 0x20, UDS_HORZ = 0x40, UDS_NOTHOUSANDS = 0x80,
};
enum : UINT {
  UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102, UDM_SETPOS = WM_USER + 103,
  UDM_GETPOS = WM_USER + 104, UDM_SETBUDDY = WM_USER + 105, UDM_GETBUDDY = WM_USER + 106,
  UDM_SETRANGE32 = WM_USER + 111, UDM_GETRANGE32 = WM_USER + 112,
};
constexpr UINT UDN_DELTAPOS = UINT(-722);
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};
static_assert(sizeof(NMUPDOWN) == 20, "NMUPDOWN is 20 bytes");

LRESULT ccUpDownProc(HWND h, UINT m, WPARAM wp, LPARAM lp);

// Registers the common controls' procedures and COMCTL32's exports.
void platComctlInstall();
void InitCommonControls();
struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// The header control.
#define WC_HEADERA "SysHeader32"
enum : DWORD { HDS_HORZ = 0, HDS_BUTTONS = 0x2, HDS_HIDDEN = 0x8, HDS_FULLDRAG = 0x80 };
enum : UINT {
  HDI_WIDTH = 0x1, HDI_HEIGHT = 0x1, HDI_TEXT = 0x2, HDI_FORMAT = 0x4, HDI_LPARAM = 0x8, HDI_BITMAP = 0x10,
  HDI_IMAGE = 0x20, HDI_ORDER = 0x80,
};
enum : int {
  HDF_LEFT = 0, HDF_RIGHT = 1, HDF_CENTER = 2, HDF_JUSTIFYMASK = 3, HDF_IMAGE = 0x800, HDF_BITMAP = 0x2000,
  HDF_STRING = 0x4000,
};
enum : UINT {
  HDM_FIRST = 0x1200, HDM_GETITEMCOUNT = HDM_FIRST + 0, HDM_INSERTITEMA = HDM_FIRST + 1,
  HDM_DELETEITEM = HDM_FIRST + 2, HDM_GETITEMA = HDM_FIRST + 3, HDM_SETITEMA = HDM_FIRST + 4,
  HDM_LAYOUT = HDM_FIRST + 5, HDM_HITTEST = HDM_FIRST + 6, HDM_GETITEMRECT = HDM_FIRST + 7,
  HDM_SETIMAGELIST = HDM_FIRST + 8, HDM_GETIMAGELIST = HDM_FIRST + 9, HDM_ORDERTOINDEX = HDM_FIRST + 15,
};
constexpr UINT HDN_ITEMCHANGINGA = UINT(-300), HDN_ITEMCHANGEDA = UINT(-301), HDN_ITEMCLICKA = UINT(-302),
               HDN_ITEMDBLCLICKA = UINT(-303), HDN_DIVIDERDBLCLICKA = UINT(-305), HDN_BEGINTRACKA = UINT(-306),
               HDN_ENDTRACKA = UINT(-307), HDN_TRACKA = UINT(-308);
enum : UINT { HHT_NOWHERE = 0x1, HHT_ONHEADER = 0x2, HHT_ONDIVIDER = 0x4, HHT_TOLEFT = 0x800, HHT_TORIGHT = 0x400 };
struct HDITEMA {
  UINT mask;
  int cxy;
  LPSTR pszText;
  HBITMAP hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  int iOrder;
};
static_assert(sizeof(HDITEMA) == 36, "HDITEMA is 36 bytes up to its order");
struct HDLAYOUT {
  RECT* prc;
  WINDOWPOS* pwpos;
};
struct HDHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
};
struct NMHEADERA {
  NMHDR hdr;
  int iItem;
  int iButton;
  HDITEMA* pitem;
};
static_assert(sizeof(NMHEADERA) == 24, "NMHEADERA is 24 bytes");

LRESULT ccHeaderProc(HWND h, UINT m, WPARAM wp, LPARAM lp);

// The tab control.
#define WC_TABCONTROLA "SysTabControl32"
enum : DWORD { TCS_TOOLTIPS = 0x4000, TCS_MULTILINE = 0x200, TCS_BUTTONS = 0x100 };
enum : UINT {
  TCM_FIRST = 0x1300, TCM_GETIMAGELIST = TCM_FIRST + 2, TCM_SETIMAGELIST = TCM_FIRST + 3,
  TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_GETITEMA = TCM_FIRST + 5, TCM_SETITEMA = TCM_FIRST + 6,
  TCM_INSERTITEMA = TCM_FIRST + 7, TCM_DELETEITEM = TCM_FIRST + 8, TCM_DELETEALLITEMS = TCM_FIRST + 9,
  TCM_GETITEMRECT = TCM_FIRST + 10, TCM_GETCURSEL = TCM_FIRST + 11, TCM_SETCURSEL = TCM_FIRST + 12,
  TCM_HITTEST = TCM_FIRST + 13, TCM_ADJUSTRECT = TCM_FIRST + 40, TCM_GETTOOLTIPS = TCM_FIRST + 45,
  TCM_SETTOOLTIPS = TCM_FIRST + 46,
};
enum : UINT { TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8 };
enum : UINT { TCHT_NOWHERE = 0x1, TCHT_ONITEMICON = 0x2, TCHT_ONITEMLABEL = 0x4, TCHT_ONITEM = 0x6 };
constexpr UINT TCN_KEYDOWN = UINT(-550), TCN_SELCHANGE = UINT(-551), TCN_SELCHANGING = UINT(-552);
struct TCITEMA {
  UINT mask;
  DWORD dwState, dwStateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
static_assert(sizeof(TCITEMA) == 28, "TCITEMA is 28 bytes");
struct TCHITTESTINFO {
  POINT pt;
  UINT flags;
};

LRESULT ccTabProc(HWND h, UINT m, WPARAM wp, LPARAM lp);

// Tool tips.
#define TOOLTIPS_CLASSA "tooltips_class32"
enum : UINT {
  TTM_ACTIVATE = WM_USER + 1, TTM_SETDELAYTIME = WM_USER + 3, TTM_ADDTOOLA = WM_USER + 4, TTM_DELTOOLA = WM_USER + 5,
  TTM_RELAYEVENT = WM_USER + 7, TTM_UPDATETIPTEXTA = WM_USER + 12, TTM_GETTOOLCOUNT = WM_USER + 13,
};
enum : UINT { TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3 };
enum : UINT { TTF_IDISHWND = 0x1, TTF_CENTERTIP = 0x2, TTF_SUBCLASS = 0x10 };
constexpr UINT TTN_GETDISPINFOA = UINT(-520), TTN_NEEDTEXTA = UINT(-520), TTN_SHOW = UINT(-521),
               TTN_POP = UINT(-522), TTN_GETDISPINFOW = UINT(-530), TTN_NEEDTEXTW = UINT(-530);
inline LPSTR const LPSTR_TEXTCALLBACKA = reinterpret_cast<LPSTR>(intptr_t(-1));
struct TOOLINFOA {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT uId;
  RECT rect;
  HINSTANCE hinst;
  LPSTR lpszText;
  LPARAM lParam;
};
static_assert(sizeof(TOOLINFOA) == 44, "TOOLINFOA is 44 bytes");
struct NMTTDISPINFOA {
  NMHDR hdr;
  LPSTR lpszText;
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
struct NMTTDISPINFOW {
  NMHDR hdr;
  uint16_t* lpszText;
  uint16_t szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
static_assert(sizeof(NMTTDISPINFOA) == 108 && sizeof(NMTTDISPINFOW) == 188, "tip text records");

LRESULT ccToolTipProc(HWND h, UINT m, WPARAM wp, LPARAM lp);

// The tool bar.
#define TOOLBARCLASSNAMEA "ToolbarWindow32"
enum : DWORD { TBSTYLE_TOOLTIPS = 0x100, CCS_ADJUSTABLE = 0x20 };
enum : BYTE { TBSTYLE_BUTTON = 0, TBSTYLE_SEP = 1, TBSTYLE_CHECK = 2, TBSTYLE_GROUP = 4, TBSTYLE_CHECKGROUP = 6 };
enum : BYTE { TBSTATE_CHECKED = 1, TBSTATE_PRESSED = 2, TBSTATE_ENABLED = 4, TBSTATE_HIDDEN = 8 };
enum : UINT {
  TB_ENABLEBUTTON = WM_USER + 1, TB_CHECKBUTTON = WM_USER + 2, TB_SETSTATE = WM_USER + 17,
  TB_GETSTATE = WM_USER + 18, TB_ADDBITMAP = WM_USER + 19, TB_ADDBUTTONSA = WM_USER + 20,
  TB_INSERTBUTTONA = WM_USER + 21, TB_DELETEBUTTON = WM_USER + 22, TB_GETBUTTON = WM_USER + 23,
  TB_BUTTONCOUNT = WM_USER + 24, TB_COMMANDTOINDEX = WM_USER + 25, TB_CUSTOMIZE = WM_USER + 27,
  TB_ADDSTRINGA = WM_USER + 28, TB_GETITEMRECT = WM_USER + 29, TB_BUTTONSTRUCTSIZE = WM_USER + 30,
  TB_SETBUTTONSIZE = WM_USER + 31, TB_SETBITMAPSIZE = WM_USER + 32, TB_AUTOSIZE = WM_USER + 33,
  TB_GETTOOLTIPS = WM_USER + 35,
};
constexpr HINSTANCE HINST_COMMCTRL = HINSTANCE(0xFFFFFFFFu);
enum : UINT { IDB_STD_SMALL_COLOR = 0, IDB_STD_LARGE_COLOR = 1, IDB_VIEW_SMALL_COLOR = 4, IDB_VIEW_LARGE_COLOR = 5 };
constexpr UINT TBN_GETBUTTONINFOA = UINT(-700), TBN_BEGINADJUST = UINT(-703), TBN_ENDADJUST = UINT(-704),
               TBN_QUERYINSERT = UINT(-706), TBN_QUERYDELETE = UINT(-707), TBN_TOOLBARCHANGE = UINT(-708);
struct TBBUTTON {
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[2];
  DWORD dwData;
  int iString;
};
static_assert(sizeof(TBBUTTON) == 20, "TBBUTTON is 20 bytes");
struct TBADDBITMAP {
  HINSTANCE hInst;
  UINT nID;
};
struct NMTOOLBARA {
  NMHDR hdr;
  int iItem;
  TBBUTTON tbButton;
  int cchText;
  LPSTR pszText;
};
static_assert(sizeof(NMTOOLBARA) == 44, "NMTOOLBARA is 44 bytes");

LRESULT ccToolbarProc(HWND h, UINT m, WPARAM wp, LPARAM lp);
// A strip of the built-in tool-bar images (IDB_...), drawn by this library.
// The built-in tool-bar strip `id` (IDB_*) as a packed DIB, empty for no
// such strip; kept in COMCTL32 as the bitmap CC_STRIP_RESOURCE + id.
std::vector<uint8_t> ccStandardStripDib(UINT id);
constexpr UINT CC_STRIP_RESOURCE = 120;
