// Screen forms: the program image's pages and windows, the screen-page
// buffer that holds the windows' contents, value transfers between the value
// register and a selected window, page drawing and printing, the items that
// menus and lists show in a page's windows, and the list of displayed
// text-mode objects.
#pragma once
#include <cstdint>

struct sfcbtype;
struct OBJECT_T;

enum : int32_t {
  FORM_KIND_DATE = 128, FORM_KIND_REAL_AS_TYPED = 129, FORM_KIND_TEXT = 255,
  FORM_STATE_SHOWN = 0x80, FORM_STATE_MARKED = 0x40,   // the window's state byte
  FORM_PAGE_CONTINUED = 0x02,                          // page flags: continued page
  FORM_ERR_WINDOW = 12, FORM_ERR_REQUIRED = 13, FORM_ERR_NUMBER_TEXT = 14,
  FORM_ERR_NOT_IN_LIST = 15, FORM_ERR_RANGE = 17,
  FORM_NO_POSITION = 255,                              // page row or column: whole screen
  FORM_COLOUR_DEFAULT = 255,
};

// Window flag bits (word 8 of the window record).
enum : uint32_t {
  FORM_CHECK_MASK = 3, FORM_CHECK_TOTAL = 1, FORM_CHECK_LIST = 2, FORM_CHECK_RANGE = 3,
  FORM_REQUIRED = 0x4, FORM_BLANK_WHEN_ZERO = 0x10, FORM_CHECK_STORED = 0x20000,
  FORM_HOLDS_REAL = 0x80000000u,
};

#pragma pack(push, 1)
// A page record of the program image (record n of the page segment is page n).
struct SCREEN_PAGE_T {
  uint16_t text;          // text block in the image, or offset in the buffer when resident
  uint16_t length;        // text length (0: no text)
  uint16_t height, first, last;   // rows; first and last window number
  uint8_t flags;          // bit 0 resident; bits 2-7 users of a page text window, in steps of 4
  uint8_t column, row;    // screen place (255: whole screen)
  uint8_t windowColour, pageColour;   // 255: the defaults
  uint8_t width;
};
// A window record of the program image (indexed by window number; 0 is the
// GUI entry context's scratch record).
struct FORM_FIELD_T {
  uint32_t cells;         // offset of the cells in the screen-page buffer
  uint32_t check;         // 1-based data-area offset of the check record
  uint32_t flags;
  int16_t page;
  uint8_t itemFlags;      // bit 0 centred
  uint8_t colour;         // 255: the page's window colour
  uint8_t row, column, length, kind;
  uint8_t type;           // bits 0-5 value type; bit 7 shown; 6 and 7 entry to complete
  uint8_t spare[3];       // byte 21 low bits: the print fill character index
};
#pragma pack(pop)
static_assert(sizeof(SCREEN_PAGE_T) == 16 && sizeof(FORM_FIELD_T) == 24, "image record sizes");

// The selected window as the entry and print commands use it.
struct FORM_WINDOW_T {
  int32_t number;       // window number (system integer 7)
  int32_t width;        // length in characters
  int32_t kind;         // 0-127 decimals, 128 date, 129 real as typed, 255 text
  uint32_t flags;       // flags word: the low byte is the edit flags, bit 2 the option bit
  int32_t fillIndex;    // 0 to 7: the print fill character of the program header
  int32_t totalOffset;  // 1-based data-area offset of the check record (0: none)
  int32_t page;         // page number of the window
  uint8_t* cells;       // the window's place in the screen-page buffer (width bytes)
  uint8_t* state;       // type byte: FORM_STATE_SHOWN, FORM_STATE_MARKED
};

// Current-page registers and the form switches.
struct FORM_STATE_T {
  int32_t pageRow, pageColumn;     // screen place of the current page
  int32_t pageColour, windowColour;
  int32_t rowReached;              // row reached while the page text is written
  int32_t defaultWindowColour;     // global default window colour (1 until set)
  int32_t checking;                // value checks on (the value type), 0 off
  uint32_t entryMode;              // data-entry mode word (option byte in bits 8-15)
  uint8_t editing;                 // an edit of an item value is running
  uint8_t colourCapture;           // windows take the current text colour
};
extern FORM_STATE_T formState;

// ---- Start-up --------------------------------------------------------------
// Clears the checks and entry flags, takes the settings' data-entry option
// byte and installs the window transfers into the value hooks.
void formInitScreen();

// ---- Windows and values -------------------------------------------------------
// Selects the window numbered by the last decoded operand's value. A number
// outside 1 .. system integer 29 becomes 0, which without a GUI entry context
// posts 12 (and stays selected); system integer 7 takes the number.
void formSelectField();
// The selected window; false when none is selected.
bool formCurrentWindow(FORM_WINDOW_T* out);
// Window record n, or null outside the window segment.
FORM_FIELD_T* formField(int32_t n);
// Page record n (1 up), or null.
SCREEN_PAGE_T* formPage(int32_t n);
// The register's text padded with blanks or cut to the window length, drawn
// when the window's page is current, copied into the cells; marks it shown.
void formShowText();
// formShowText with the text's own length; formShowField draws the text as
// it stands and stores nothing.
void formShowString();
void formShowField();
// The register's NUMBER or real as the window shows it (decimals by kind,
// dates with a two-digit year below 10 characters, blanks for a zero in a
// blank-when-zero window), then formShowText.
void formShowNumber();
void formShowReal();
// The cells into the register's text without trailing blanks and fill.
void formReadText();
// The cells as a NUMBER or a real. Kinds above 128 (NUMBER) and 255 (real)
// are read as restricted expressions: literal arithmetic only (4381
// otherwise). A masked window keeps only the characters of a number; an
// invalid number text reads 0 with error 14.
void formReadNumber();
void formReadReal();
// Removes trailing blanks and fill characters from the register's text.
void formTrimText();
// Cursor to the selected window's place + n, without the page offset.
void formCursorInWindow(int32_t n);
// Puts a GUI form object's edited text into the selected window with the
// window's checks (15 check list, 13 required, 17 range); a failed check
// goes to the program's error-trap line. Answers 1 when a check failed.
int32_t formStoreValue(const char* text);

// ---- Pages -------------------------------------------------------------------
// Makes page n current and draws it unless it is current and on screen.
void formSelectPage(int32_t page);
// Draws the current page at its place (row or column 255: the screen is
// cleared in the page colour) unless it is on screen or has no text.
void formDrawPage();
// Prints page n with its windows' contents to the channel (line feeds become
// line ends, NULs are left out); system integer 10 grows by its height.
void formPrintPage(sfcbtype* channel, int32_t page);
// Makes the page of a group or page current and on screen, drawing nothing.
void formSelectPageQuiet(int32_t groupOrPage);
// Draws page index i (page i + 1) at (0, 0) of the selected text window.
void formShowPageInWindow(int32_t pageIndex);
// Bytes 13 and 14 of the page of a group or page; a 0 colour leaves its byte.
void formGetPageColors(int32_t g, int32_t* windowColour, int32_t* pageColour);
void formSetPageColors(int32_t g, int32_t windowColour, int32_t pageColour);
void formGetPageSize(int32_t g, int32_t* height, int32_t* width);

// ---- Items: the n-th window (from 1) of a group (g < 0) or page (g > 0) ------
int32_t formWindowIndex(int32_t g);
int32_t formGroupItemCount(int32_t g);
// Window number of an item (0 for the GUI entry context); a group beyond the
// group table is error 12.
int32_t formItemField(int32_t g, int32_t item);
int32_t formItemColor(int32_t g, int32_t item);
void formSetItemColor(int32_t g, int32_t item, int32_t colour);
void formChangeItemFlags(int32_t g, int32_t item, uint32_t bits, int32_t mode);
int32_t formJustifyItem(int32_t g, int32_t item, int32_t apply, int32_t centred);
void formItemPosition(int32_t g, int32_t item, int32_t* row, int32_t* column);
// Tells a menu or list how its items are laid out (messages 417 and 127).
void formShowItems(OBJECT_T* object);
// Shows an item's value formatted for its window; a negative item without a
// text is filled with the fill character.
void formShowItemValue(int32_t g, int32_t item, const char* text, int32_t colour, int32_t force,
                       const uint32_t* itemFlags);
// Shows the value for entry and takes it back (there is no keyboard edit);
// answers the last key of the data entry.
int32_t formEditItemValue(int32_t g, int32_t item, const char* text, int32_t entryColour, int32_t normalColour);

// ---- Page-bound text windows (an object's creation value names its group or page)
struct TEXT_WINDOW_T;
// Gives the object a text window for its page, shared with the other objects
// on that page (the page counts its users in steps of 4 in byte 10).
void formOpenPageWindow(OBJECT_T* object);
// The last user of a page's window closes it.
void formClosePageWindow(OBJECT_T* object);
TEXT_WINDOW_T* formFindPageWindow(OBJECT_T* object);
// Before an object's window is closed or the object destroyed: the object
// stops using its page's window, and forgets it while another object uses it.
void formReleasePageWindow(OBJECT_T* object);
void formGetObjectPosition(OBJECT_T* object, int32_t* row, int32_t* column);
void formMoveObject(OBJECT_T* object, int32_t rowDelta, int32_t columnDelta);
void formRelocateObject(OBJECT_T* object, int32_t rowDelta, int32_t columnDelta, TEXT_WINDOW_T* window);
// Screen place of the first item and the column after it; answers the rows
// from the first item to the last.
int32_t formObjectExtent(OBJECT_T* object, int32_t* row, int32_t* column);
void formCloseObjectWindow(TEXT_WINDOW_T* window);

// ---- Displayed text-mode objects (objUi.displayed: ids in display order,
// newest last, negated while hidden) -------------------------------------------
void formDisplayAdd(OBJECT_T* object);
int32_t formDisplayFind(int32_t id);     // index of the entry, or -1
void formDisplayRemove(OBJECT_T* object, int32_t notify);
void formDisplayDropLast();
void formDisplayToFront(int32_t id, int32_t selectOnly);
void formDisplaySetHidden(OBJECT_T* object, int32_t shown);

// The base handler's page, display-list and navigation messages; false for
// a message it does not handle.
bool formObjectMessage(OBJECT_T* object, int32_t message, int32_t a1, int32_t a2, int32_t* answer);
// An object's location as message 5 answers it; a page that stands for the
// whole screen counts as row or column 0.
void formObjectLocation(OBJECT_T* object, int32_t* row, int32_t* column);
