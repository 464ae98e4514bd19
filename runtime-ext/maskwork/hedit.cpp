// The masked-entry window classes "HEdit" and "HEdit_SS": a single-line
// editor that draws its text itself and keeps, beside the text, a stored
// value of one of the library's types, with its range, prompt or spin button
// and the notifications to its owner. This file holds the classes, the state
// record, the creation text (type, storage, range, mask), committing and
// showing the value, painting and the message table; typing is in
// heditkeys.cpp.
#include "hedit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "heditweak.h"
#include "platform/comctl/commctrl.h"
#include "platform/user/controls/winctl.h"
#include "runtime/include/value.h"

// Message 1070 sets it and rebuilds the caret only in the control that received the message, if
// that has the focus. Only type 's' draws a different caret for it, in heditMakeCaret.
int heditOverwrite = 0;  // shared by every control of the process

namespace {
const char* const MASKED_CLASSES[] = {"HEdit", "HEdit_SS"};
constexpr UINT CLASS_STYLE = 0x400B;  // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_GLOBALCLASS
constexpr UINT CLOCK_TIMER = 1;
constexpr int BUTTON_ID = 1;
// It stays -1 until MaskworkRegisterClasses has read how many extra bytes the system's "edit"
// class uses; heditRecord answers null while it is negative.
int recordOffset = -1;  // where the window's extra bytes keep the record

// heditWindowProc maps WM_USER + 1 .. + 29 onto this numbering by subtracting 848, so 1025 arrives
// in the handler as 177, EM_SETSEL_.
enum : UINT {
  EM_GETSEL_ = 176, EM_SETSEL_ = 177, EM_GETRECT_ = 178, EM_SETRECT_ = 179, EM_SETRECTNP_ = 180,
  EM_GETMODIFY_ = 184, EM_SETMODIFY_ = 185, EM_LIMITTEXT_ = 197, EM_CANUNDO_ = 198, EM_UNDO_ = 199,
};

bool isDateType(char t) { return t == 'a' || t == 'd' || t == 't' || t == 'k'; }
bool isNumberType(char t) { return t == 'c' || t == 'n' || t == 'z'; }
// Consulted only for the "|low;high|" part of the creation text; the messages that set a limit go
// by valueKey instead.
bool hasRange(char t) { return t == 'a' || t == 'c' || t == 'd' || t == 'n' || t == 't'; }

// Case does not matter, since a lower-cased copy is compared. An unknown name gives CLR_INVALID,
// on which splitColourCodes leaves the brackets in the mask as ordinary text.
COLORREF colourByName(const std::string& name) {
  static const struct { const char* name; COLORREF c; } table[] = {
      {"black", RGB(0, 0, 0)},     {"blue", RGB(0, 0, 255)},      {"cyan", RGB(0, 255, 255)},
      {"green", RGB(0, 255, 0)},   {"magenta", RGB(255, 0, 255)}, {"red", RGB(255, 0, 0)},
      {"white", RGB(255, 255, 255)}, {"yellow", RGB(255, 255, 0)},
  };
  std::string n;
  for (char c : name) n += char(std::tolower(uint8_t(c)));
  for (auto& t : table)
    if (n == t.name) return t.c;
  return CLR_INVALID;
}

// Takes "[colour]" out of the start of the positive and the negative section.
void splitColourCodes(std::string& mask, COLORREF* positive, COLORREF* negative) {
  // With "#;[Red]-#" the '#' ends the start of the first section, the ';' opens the negative one,
  // "[Red]" goes to the negative colour and "#;-#" remains as the mask.
  std::string out;
  bool negativeSection = false, sectionStart = true;
  for (size_t i = 0; i < mask.size(); ++i) {
    char c = mask[i];
    // An escaped character is copied together with its backslash, so "\[" never starts a colour
    // code and "\;" never opens the negative section.
    if (c == '\\' && i + 1 < mask.size()) {
      out += c, out += mask[++i], sectionStart = false;
      continue;
    }
    if (c == '[' && sectionStart) {
      size_t close = mask.find(']', i);
      if (close != std::string::npos) {
        COLORREF col = colourByName(mask.substr(i + 1, close - i - 1));
        if (col != CLR_INVALID) {
          *(negativeSection ? negative : positive) = col;
          // sectionStart stays true here, so a second colour code directly behind the first is
          // taken as well and replaces its colour.
          i = close;
          continue;
        }
      }
    }
    // Only the first ';' opens a section that can carry a colour; later ones are copied like other
    // characters.
    if (c == ';' && !negativeSection) negativeSection = true, sectionStart = true;
    else sectionStart = false;
    out += c;
  }
  mask = out;
}

// Days since 30 December 1899 (and the fraction of the day) of a date value.
bool dateKey(const HEDIT_T* e, const void* value, double* key) {
  DATETIME_PARTS r{};
  if (!mwValueToDateTime(value, e->storage, &r)) return false;
  double days = 0;
  // Type 't' counts the time of day alone, so 06:00 gives 0.25. For the other date types 31
  // December 1899 at 06:00 gives 1 + 0.25 = 1.25.
  if (e->type != 't' && r.month && r.day) days = DateToJulian(r.year, r.month, r.day) - DateToJulian(1899, 12, 30);
  else if (e->type != 't') return false;  // an empty date has no place in a range
  days += (r.hour * 3600.0 + r.minute * 60.0 + r.second) / 86400.0;
  *key = days;
  return true;
}

// The inverse of valueKey: turns a number on the common scale back into the bytes of the control's
// storage type. Clamping and reading out a limit both go through it.
bool keyToValue(const HEDIT_T* e, double key, void* value) {
  if (isNumberType(e->type)) return mwNumberToValue(key, e->storage, value);
  DATETIME_PARTS r{};
  // Rounding down, not towards zero, keeps the fraction positive before the base date: -0.75 gives
  // day -1 and 0.25, which is 06:00 on 29 December 1899.
  double whole = std::floor(key);
  int secs = int(std::lround((key - whole) * 86400.0));
  // For type 't' the date fields stay zero, as its key carries no day.
  if (e->type != 't') {
    int y, m, d;
    JulianToDate(int32_t(whole) + DateToJulian(1899, 12, 30), &y, &m, &d);
    r.year = int16_t(y), r.month = uint8_t(m), r.day = uint8_t(d);
  }
  // 3725 seconds give 3725 / 3600 = 1 hour, 62 % 60 = 2 minutes and 5 seconds.
  r.hour = uint8_t(secs / 3600), r.minute = uint8_t(secs / 60 % 60), r.second = uint8_t(secs % 60);
  return mwDateTimeToValue(&r, e->storage, value);
}

// Puts numbers and dates on one double scale, so that limits need a single comparison for both. It
// fails for the text types, for 'b' and for an empty date; callers then skip the range check.
bool valueKey(const HEDIT_T* e, const void* value, double* key) {
  if (isNumberType(e->type)) return mwNumberFromValue(value, e->storage, key);
  if (isDateType(e->type)) return dateKey(e, value, key);
  return false;
}

// Copies the stored value to the memory the owner bound with message 1136. No size is passed
// along, so that memory must hold the whole text with its terminator, or valueSize bytes, and must
// live as long as the binding does.
void storeBound(HEDIT_T* e) {
  if (!e->bound) return;
  if (heditTextType(e)) std::strcpy(static_cast<char*>(e->bound), e->value.data());
  else std::memcpy(e->bound, e->value.data(), size_t(e->valueSize));
}

// Puts a value outside the limits on the limit (no notification).
void clampValue(HEDIT_T* e) {
  double key;
  // Bit 1 of limits says that minimum is set, bit 2 that maximum is. The limits themselves are
  // allowed values, and a value without a key, such as an empty date, is left as it is.
  if (!e->limits || !valueKey(e, e->value.data(), &key)) return;
  if ((e->limits & 2) && key > e->maximum) keyToValue(e, e->maximum, e->value.data());
  else if ((e->limits & 1) && key < e->minimum) keyToValue(e, e->minimum, e->value.data());
}

// Buffers only grow here; a caller that wants a smaller size recorded sets bufferSize to 0 first.
// Only the text types widen the value, with zero bytes that also end the string; the others keep
// exactly valueSize bytes.
void ensureBuffers(HEDIT_T* e, int size) {
  if (size <= e->bufferSize) return;
  e->bufferSize = size;
  e->text.reserve(size_t(size));
  if (heditTextType(e)) e->value.resize(size_t(size), 0);
}

// Separates the empty-value text: after the mask's own ';' for the types
// whose masks have sections, else after the first.
void setMaskText(HEDIT_T* e, const std::string& full) {
  // For type 'n', "#;-#;none" passes the first ';' (skip goes from 1 to 0) and is cut at the
  // second: mask "#;-#", empty text "none". For type 'd' the first ';' already cuts.
  int skip = (e->type == 'b' || e->type == 'c' || e->type == 'n') ? 1 : 0;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < full.size(); ++i) {
    // The character after a backslash is stepped over, so an escaped ';' does not cut. The
    // backslashes stay in the mask for the formatter.
    if (full[i] == '\\') {
      ++i;
      continue;
    }
    if (full[i] == ';' && skip-- == 0) {
      cut = i;
      break;
    }
  }
  e->mask = cut == std::string::npos ? full : full.substr(0, cut);
  e->emptyText = cut == std::string::npos ? std::string() : full.substr(cut + 1);
}

// A number of a range holds digits, a sign and the locale's separators only
// (the number reader takes anything and reads no digit as 0).
bool rangePartReadable(const HEDIT_T* e, const std::string& part) {
  // Dates are not looked at here; for them the result of ParseData alone decides.
  if (!isNumberType(e->type)) return true;
  bool digit = false;
  for (char c : part) {
    if (std::isdigit(uint8_t(c))) digit = true;
    else if (c != '-' && c != '+' && c != ' ' && c != '.' && c != maskLocale.decimal && c != maskLocale.thousand)
      return false;
  }
  // A part such as "-" has only allowed characters but no digit, and is turned down so that it
  // does not become a limit of 0.
  return digit;
}

// Sets the control up from its creation text, and again when WM_SETTEXT brings a text that starts
// with '%'. Reads in fixed order the type and storage letters, the range, the colours and then the
// mask or initial text; each step starts where the one before stopped. Limits, colours, value and
// selection are replaced, and the caller has to show the value afterwards.
void readCreationText(HEDIT_T* e, const char* text) {
  const char* p = text ? text : "";
  // These stay in force for a null text, a text without '%' and a pair of letters that do not
  // belong together.
  e->type = 's', e->storage = 's';
  e->limits = 0;
  e->flags &= uint16_t(~HE_FIXED);
  if (*p == '%') {
    // The storage letter is read only when a type letter exists, so a lone "%" is not read past
    // its terminator.
    char t = p[1], s = t ? p[2] : 0;
    if (IsTypeLetter(t) && IsSubtypeLetter(t, s)) e->type = t, e->storage = s;
    // The three characters are skipped even when the letters were not accepted; the minimum with
    // the length stops at the terminator of a shorter text.
    p += std::min<size_t>(3, std::strlen(p));
    // A second group of three characters that starts with '%' is skipped without being used.
    if (*p == '%') p += std::min<size_t>(3, std::strlen(p));
  }
  if (e->type == 'z') e->style |= HES_EDITRIGHT;
  e->valueSize = ValueSize(e->type, e->storage);
  std::vector<char> range(size_t(std::max(e->valueSize, 8)), 0);
  // With "|0;100|#" the minimum becomes 0, the maximum 100, limits 3, and p ends at "#". When the
  // ';' or the closing '|' is missing, p does not move and the whole text counts as mask.
  if (hasRange(e->type) && *p == '|') {
    const char* semi = std::strchr(p + 1, ';');
    const char* close = semi ? std::strchr(semi + 1, '|') : nullptr;
    if (semi && close) {
      std::string lo(p + 1, semi), hi(semi + 1, close);
      const char* dm = DefaultMask(e->type, e->storage);
      for (int which = 0; which < 2; ++which) {
        const std::string& part = which ? hi : lo;
        // An empty side means no limit there: "|;100|" sets only the maximum, and limits is 2.
        if (part.empty()) continue;
        // Both sides are parsed into the same buffer, so what the low side left is cleared first.
        std::fill(range.begin(), range.end(), 0);
        double key;
        if (!rangePartReadable(e, part)) continue;
        // ParseData reports success with 0. The type's default mask is used because the control's
        // own mask comes later in the text.
        if (ParseData(range.data(), e->type, e->storage, dm, part.c_str(), 0) == 0 && valueKey(e, range.data(), &key)) {
          (which ? e->maximum : e->minimum) = key;
          e->limits |= which ? 2 : 1;
        }
      }
      p = close + 1;
    }
  }
  std::string rest = p;
  e->textColor = GetSysColor ? GetSysColor(COLOR_WINDOWTEXT) : 0;
  // Both colours start out equal, so a mask without colour codes draws negative values like the
  // others.
  e->negativeColor = e->textColor;
  splitColourCodes(rest, &e->textColor, &e->negativeColor);
  std::string initial;
  if (e->type == 's') {
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(uint8_t(rest[digits]))) ++digits;
    e->mask.clear(), e->emptyText.clear();
    // Leading digits are a length only after a '%' prefix: "%ss20Hello" gives a maximum of 20 and
    // the text "Hello", whereas a plain "20 items" is kept whole as the text.
    if (digits && text && *text == '%') {
      long n = std::strtol(rest.substr(0, digits).c_str(), nullptr, 10);
      // A written length of 0 becomes 1, and one above the capacity of a string value is lowered
      // to it.
      e->maxLength = int(std::clamp<long>(n, 1, VAL_STRING_CAPACITY));
      e->flags |= HE_FIXED;
      initial = rest.substr(digits);
    } else {
      initial = rest;
    }
    if (initial.size() > size_t(VAL_STRING_CAPACITY)) initial.resize(VAL_STRING_CAPACITY);  // the longest a value holds
  } else {
    setMaskText(e, rest);
    if (e->mask.empty()) e->mask = DefaultMask(e->type, e->storage);
  }
  // For "%ss20Hello" this gives max(0 + 32, 21) = 32, and the next line raises it to 5 + 33 = 38.
  // The maximum length stays 20 because it is fixed.
  int size = std::max(int(e->mask.size()) + 32, (e->flags & HE_FIXED) ? e->maxLength + 1 : 0);
  if (e->type == 's') size = std::max(size, int(initial.size()) + 33);
  // With 0 here ensureBuffers takes the new size even if the control had a larger buffer before.
  e->bufferSize = 0;
  e->value.assign(heditTextType(e) ? 0 : size_t(e->valueSize), 0);
  ensureBuffers(e, size);
  // Without a fixed length the buffer sets the maximum, less one byte for the terminator.
  if (!(e->flags & HE_FIXED)) e->maxLength = e->bufferSize - 1;
  if (heditTextType(e)) {
    e->value.assign(size_t(e->bufferSize), 0);
    if (e->type == 's') {
      if (int(initial.size()) > e->maxLength) initial.resize(size_t(e->maxLength));
      std::memcpy(e->value.data(), initial.data(), initial.size());
    }
  }
  // The zeroed starting value can lie outside the range just read, so it is moved to the nearer
  // limit before it is first shown.
  clampValue(e);
  // The initial text does not count as typing: with HE_CHANGED left set, the next heditCommit
  // would parse whatever text was there.
  e->flags &= uint16_t(~(HE_CHANGED | HE_NO_VALUE));
  e->anchor = e->caret = 0;
  e->firstVisible = 0;
}

// Each caller has to hand the context back with ReleaseDC. The font is chosen as in paint, so
// measured positions agree with the drawn text.
HDC measureDc(HEDIT_T* e) {
  HDC dc = GetDC(e->window);
  SelectObject(dc, e->font ? e->font : GetStockObject(SYSTEM_FONT));
  return dc;
}

// The text as drawn: the password character for every character when asked.
std::string shownText(const HEDIT_T* e) {
  // One character is shown for each character of the text, so caret and selection positions count
  // in both strings alike.
  if ((e->style & HES_PASSWORD) && !e->text.empty()) return std::string(e->text.size(), e->passwordChar);
  return e->text;
}

// Measures the characters from "from" up to but not including "to"; an empty or reversed span is 0
// wide.
int textWidth(HDC dc, const std::string& s, size_t from, size_t to) {
  if (to <= from) return 0;
  SIZE sz{};
  GetTextExtentPoint32A(dc, s.c_str() + from, int(to - from), &sz);
  return sz.cx;
}

// Right-aligned and centred text is not scrolled to the caret; heditScrollToCaret puts its first
// visible character back to 0.
bool scrolls(const HEDIT_T* e) { return (e->style & HES_SCROLLS) && !(e->flags & (HE_RIGHT | HE_CENTRE)); }

// Where the visible text starts (x) in the formatting rectangle.
int textLeft(HEDIT_T* e, HDC dc, const std::string& s) {
  // With a rectangle from 1 to 101 and text 30 wide, right-aligned text starts at 71, centred at 1
  // + 70 / 2 = 36 and left-aligned at 1. Text wider than the rectangle gets a start left of it,
  // and paint clips it.
  int w = textWidth(dc, s, size_t(e->firstVisible), s.size());
  int room = e->format.right - e->format.left;
  if (e->flags & HE_RIGHT) return e->format.right - w;
  if (e->flags & HE_CENTRE) return e->format.left + (room - w) / 2;
  return e->format.left;
}

}  // namespace

// Keeps the caret inside the rectangle, a third of it at a time.
void heditScrollToCaret(HEDIT_T* e) {
  if (!scrolls(e)) {
    e->firstVisible = 0;
    return;
  }
  int before = e->firstVisible;
  HDC dc = measureDc(e);
  std::string s = shownText(e);
  int room = e->format.right - e->format.left;
  // At least 1, since the number of steps below is divided by it.
  int step = std::max(1, e->charsPerRect / 3);
  // Moving left goes a step past the caret, so that some text before it shows: caret 10 and step 5
  // give a first character of 5.
  if (e->caret < e->firstVisible) e->firstVisible = std::max(0, e->caret - step);
  if (e->firstVisible < e->caret && textWidth(dc, s, size_t(e->firstVisible), size_t(e->caret)) > room) {
    // The first start from which the caret fits, measured back from the
    // caret (a long text is not measured over and over), then whole steps.
    int fits = e->caret;
    while (fits > e->firstVisible + 1 && textWidth(dc, s, size_t(fits - 1), size_t(e->caret)) <= room) --fits;
    // Rounded up to whole steps: from 0, with fits at 7 and a step of 5, (7 + 4) / 5 = 2 steps
    // lead to 10. The next line stops at the caret, so it is never left of the visible text.
    int steps = (fits - e->firstVisible + step - 1) / step;
    e->firstVisible = std::min(e->caret, e->firstVisible + steps * step);
  }
  e->scrollRange = std::max(0, int(s.size()) - e->charsPerRect);
  ReleaseDC(e->window, dc);
  if (e->style & WS_HSCROLL) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, e->scrollRange, 0, e->firstVisible, 0};
    SetScrollInfo(e->window, SB_HORZ, &si, TRUE);
  }
  // The owner is told last, after the device context is released and the record updated, because
  // the notification is a sent message and the owner may call back into the control. No change
  // means no notification.
  if (before != e->firstVisible) heditNotify(e, HN_SCROLL);
}

namespace {
void scrollToCaret(HEDIT_T* e) { heditScrollToCaret(e); }

// Lays out one line of text, centred vertically, beside the button. lineHeight, charWidth and
// buttonWidth must be set before, so setFont and setButton call it after changing them.
void computeFormatRect(HEDIT_T* e) {
  RECT c{};
  GetClientRect(e->window, &c);
  int h = e->lineHeight;
  int top = (c.bottom - c.top - h) / 2;
  // A client area of 100 by 20 with a 16 pixel line and a 16 pixel button gives the rectangle 1,
  // 2, 81, 18. A very narrow window leaves a width of 0, never a negative one.
  e->format = RECT{1, top, std::max<LONG>(1, c.right - 3 - e->buttonWidth), top + h};
  e->charsPerRect = std::max(1, int(e->format.right - e->format.left) / std::max(1, e->charWidth));
}

// Keeps the button at the right edge over the full height. paint also uses buttonLeft, as the end
// of the background it fills.
void placeButton(HEDIT_T* e) {
  if (!e->button) return;
  RECT c{};
  GetClientRect(e->window, &c);
  e->buttonLeft = c.right - e->buttonWidth;
  MoveWindow(e->button, e->buttonLeft, 0, e->buttonWidth, c.bottom, TRUE);
}

// The font is stored first because measureDc selects it from the record; a font of 0 means the
// system font. The rectangle and button follow, as both depend on what was measured.
void setFont(HEDIT_T* e, HFONT font) {
  e->font = font;
  HDC dc = measureDc(e);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  ReleaseDC(e->window, dc);
  e->lineHeight = tm.tmHeight > 0 ? tm.tmHeight : 16;
  e->charWidth = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
  computeFormatRect(e);
  placeButton(e);
}

// Replaces the present button: 1 makes a prompt button, 2 a spin button, 3 a spin button that
// wraps. Another kind only removes the button and gives its room back to the text.
void setButton(HEDIT_T* e, int kind, const char* caption) {
  if (e->button) DestroyWindow(e->button);
  e->button = 0, e->buttonWidth = 0;
  e->buttonCaption = caption ? caption : "";
  if (kind >= 1 && kind <= 3) {
    RECT c{};
    GetClientRect(e->window, &c);
    if (!e->buttonCaption.empty()) {
      HDC dc = measureDc(e);
      // The caption gets half its own width as margin: 20 pixels of text make a button 30 wide.
      e->buttonWidth = textWidth(dc, e->buttonCaption, 0, e->buttonCaption.size()) * 3 / 2;
      ReleaseDC(e->window, dc);
    } else {
      e->buttonWidth = GetSystemMetrics(SM_CXVSCROLL);
    }
    DWORD style = WS_CHILD | WS_VISIBLE;
    const char* cls = "HSpinBtn";
    if (kind == 1) {
      cls = "HPromptBtn";
      style |= BS_NOTIFY;
      if (e->buttonBitmap) style |= BS_BITMAP;
    } else if (kind == 3) {
      style |= UDS_WRAP;
    }
    e->button = CreateWindowExA(0, cls, e->buttonCaption.c_str(), style, c.right - e->buttonWidth, 0, e->buttonWidth,
                                c.bottom, e->window, HMENU(BUTTON_ID),
                                HINSTANCE(GetWindowLongA(e->window, GWL_HINSTANCE)), nullptr);
    if (e->button) {
      if (kind == 1 && e->buttonBitmap) SendMessageA(e->button, BM_SETIMAGE, IMAGE_BITMAP, LPARAM(e->buttonBitmap));
      // A button made while the control is disabled has to be disabled here, because WM_ENABLE
      // arrives only when the state changes.
      if (!IsWindowEnabled(e->window)) EnableWindow(e->button, FALSE);
    } else {
      // Without a window no room may be kept free, or the text would end short of the right edge.
      e->buttonWidth = 0;
    }
  }
  computeFormatRect(e);
  placeButton(e);
  heditRedraw(e);
}

// The value now, for the live clock; false when it is the one shown.
void clockTick(HEDIT_T* e) {
  // While the user edits, the clock stands still so that typing is not overwritten. The value is
  // handled as a 32-bit count of seconds, hence the test for four bytes.
  if ((e->flags & HE_FOCUS) || e->valueSize != 4) return;
  int64_t now = platWallClockNow ? platWallClockNow() : int64_t(std::time(nullptr));
  int32_t old;
  std::memcpy(&old, e->value.data(), 4);
  bool seconds = e->mask.find('s') != std::string::npos || e->mask.find('S') != std::string::npos;
  // Without seconds in the mask only a new minute counts: 60 and 119 are both minute 1 and change
  // nothing, 120 is minute 2 and is shown.
  if (int32_t(now) == old || (!seconds && now / 60 == old / 60)) return;
  int32_t v = int32_t(now);
  std::memcpy(e->value.data(), &v, 4);
  e->flags &= uint16_t(~HE_NO_VALUE);
  storeBound(e);
  heditShowValue(e);
}

// Sets the stored value (null: none); -5 when the text buffers cannot grow.
LRESULT setValue(HEDIT_T* e, const void* value) {
  if (!value) {
    e->flags |= HE_NO_VALUE;
    // The old bytes are zeroed too, so a bound variable receives zeros and not the former value.
    std::fill(e->value.begin(), e->value.end(), 0);
  } else if (heditTextType(e)) {
    std::string t = static_cast<const char*>(value);
    // The same mask call as in heditCommit, so a text set by the program is stored in the same
    // form as a typed one.
    if (e->type == 'm' && !e->mask.empty()) {
      std::vector<char> tmp(t.size() + e->mask.size() + 2, 0);
      mwApplyTextMask(t.c_str(), e->mask.c_str(), tmp.data(), tmp.size(), true, false);
      t = tmp.data();
    }
    // The text is cut before the owner hears of it, and the cut text is stored whatever the owner
    // answers.
    if ((e->flags & HE_FIXED) && int(t.size()) > e->maxLength) {
      t.resize(size_t(e->maxLength));
      heditNotify(e, HN_FULL);
    }
    if (int(t.size()) + 1 > e->bufferSize) {
      // Returns before the stored value and its flags are touched, so the old value stays.
      if (t.size() > size_t(VAL_STRING_CAPACITY)) return -5;
      // Grows with 32 characters to spare: a text of 50 in a buffer of 38 gives 83 bytes, and a
      // maximum length of 82 when none is fixed.
      ensureBuffers(e, int(t.size()) + 33);
      if (!(e->flags & HE_FIXED)) e->maxLength = e->bufferSize - 1;
    }
    std::fill(e->value.begin(), e->value.end(), 0);
    std::memcpy(e->value.data(), t.data(), t.size());
    e->flags &= uint16_t(~HE_NO_VALUE);
  } else {
    std::memcpy(e->value.data(), value, size_t(e->valueSize));
    e->flags &= uint16_t(~HE_NO_VALUE);
  }
  // The check is called but its answer is not used, unlike in heditCommit: a value set by the
  // program is not refused here.
  if (e->check) e->check(e->window, e->id, e->value.data());
  storeBound(e);
  heditShowValue(e);
  if (e->flags & HE_FOCUS) {
    // With the focus the whole new text is selected, so the next typed character can replace it.
    e->anchor = 0, e->caret = int(e->text.size());
  } else {
    e->anchor = e->caret = 0;
  }
  // A value set from outside counts neither as pending typing nor as a change by the user.
  e->flags &= uint16_t(~(HE_CHANGED | HE_MODIFIED));
  heditPlaceCaret(e);
  return 1;
}

// The layout WM_GETTEXT writes numbers in: '#', the point and a '#' per
// fraction digit of the mask ('*' when unlimited), and the same after ";-".
std::string plainNumberLayout(const std::string& mask) {
  // "#,##0.00;-#" is reduced to its first section "#,##0.00"; the fraction collects "##" and the
  // result is "#.##;-#.##". Thousands separators and literal text drop out.
  std::string section = mask.substr(0, mask.find(';'));
  size_t point = section.find('.');
  std::string fraction;
  if (point != std::string::npos) {
    for (size_t i = point + 1; i < section.size(); ++i) {
      char c = section[i];
      if (c == '*') {
        fraction = "*";
        break;
      }
      if (c == '#' || c == '0') fraction += '#';
    }
  }
  std::string layout = fraction.empty() ? "#" : "#." + fraction;
  return layout + ";-" + layout;
}

// Text for WM_GETTEXT and its length. It commits pending typing first, so merely asking can store
// a value and notify the owner. Type 's' has no mask, so it skips that step and gives the value
// stored last.
std::string getText(HEDIT_T* e) {
  if (!e->mask.empty()) heditCommit(e);
  char out[512];
  out[0] = 0;
  // Without a value there is nothing to format, so the text now shown is the answer.
  if ((e->flags & HE_NO_VALUE) && !heditTextType(e)) return e->text;
  switch (e->type) {
  case 'a': case 'd':
    FormatData(e->value.data(), e->type, e->storage, "", out, sizeof out, nullptr, 0);
    return out;
  case 'c': case 'n': case 'z':
    FormatData(e->value.data(), e->type, e->storage, plainNumberLayout(e->mask).c_str(), out, sizeof out, nullptr, 0);
    return out;
  case 'b':
    FormatData(e->value.data(), e->type, e->storage, e->mask.c_str(), out, sizeof out, nullptr, 0);
    return out;
  case 'm': case 's': return e->value.data();
  }
  // Types without a case of their own, such as 't' and 'k', give the text as it is shown.
  return e->text;
}

// Takes one of three ways: a text with '%' sets the control up anew, type 's' stores the text as
// its value, and any other type treats it as typed text that has to be parsed.
LRESULT setText(HEDIT_T* e, const char* text) {
  if (!text) return -2;
  if (*text == '%') {
    readCreationText(e, text);
    heditShowValue(e);
    return 1;
  }
  if (e->type == 's') return setValue(e, text);
  e->text = text;
  // heditCommit does nothing unless this flag is set. If the text is refused, heditShowValue
  // replaces it with the display of what is stored.
  e->flags |= HE_CHANGED;
  heditCommit(e);
  heditShowValue(e);
  return 1;
}

void setSelection(HEDIT_T* e, int anchor, int caret) {
  int len = int(e->text.size());
  // A negative position or one past the end means the end, so 0 and -1 select the whole text. The
  // anchor may lie right of the caret; users of the selection take minimum and maximum.
  e->anchor = anchor < 0 || anchor > len ? len : anchor;
  e->caret = caret < 0 || caret > len ? len : caret;
  scrollToCaret(e);
  heditPlaceCaret(e);
  heditRedraw(e);
}

void writeLimit(HEDIT_T* e, int which, void* out) {
  if (!out) return;
  if (!(e->limits & which)) {
    // A limit that is not set reads as zero bytes; the caller's buffer must hold valueSize bytes.
    std::memset(out, 0, size_t(e->valueSize));
    return;
  }
  keyToValue(e, which == 2 ? e->maximum : e->minimum, out);
}

// Sets or removes one limit; a null value, a text type or a value without a key removes it. The
// stored value is then clamped at once, without notification, and the bound memory and display
// follow.
void setLimit(HEDIT_T* e, int which, const void* value) {
  double key;
  if (!value || heditTextType(e) || !valueKey(e, value, &key)) {
    e->limits &= ~which;
  } else {
    (which == 2 ? e->maximum : e->minimum) = key;
    e->limits |= which;
  }
  clampValue(e);
  storeBound(e);
  heditShowValue(e);
}

void paint(HEDIT_T* e) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(e->window, &ps);
  bool focused = e->flags & HE_FOCUS;
  // The caret is hidden while the text below it is redrawn, else remains of it could stay on
  // screen; the ShowCaret at the end balances this call.
  if (focused) HideCaret(e->window);
  RECT c{};
  GetClientRect(e->window, &c);
  if (e->button) c.right = e->buttonLeft;
  // The first brush found wins: the focus brush, the one set by message 1125 or 1129, the owner's
  // answer to WM_CTLCOLOREDIT, then the system window colour.
  HBRUSH brush = 0;
  if (focused && (e->style & HES_FOCUSBRUSH)) brush = e->focusBrush;
  if (!brush) brush = e->background;
  if (!brush) brush = HBRUSH(SendMessageA(e->owner, WM_CTLCOLOREDIT, WPARAM(dc), LPARAM(e->window)));
  if (!brush) brush = HBRUSH(COLOR_WINDOW + 1);
  FillRect(dc, &c, brush);
  SelectObject(dc, e->font ? e->font : GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  // Saved so that RestoreDC can lift the clipping to the formatting rectangle again.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, e->format.left, e->format.top, e->format.right, e->format.bottom);
  std::string s = shownText(e);
  int x = textLeft(e, dc, s);
  int y = e->format.top + (e->format.bottom - e->format.top - e->lineHeight) / 2;
  int first = e->firstVisible;
  SetTextColor(dc, (e->flags & HE_NEGATIVE) ? e->negativeColor : e->textColor);
  if (size_t(first) < s.size()) TextOutA(dc, x, y, s.c_str() + first, int(s.size()) - first);
  int a = std::min(e->anchor, e->caret), b = std::max(e->anchor, e->caret);
  // A selection that begins in the part scrolled off is drawn from the first visible character on.
  a = std::max(a, first);
  if ((focused || (e->style & HES_KEEPSEL)) && b > a && size_t(b) <= s.size()) {
    RECT sel{x + textWidth(dc, s, size_t(first), size_t(a)), e->format.top, x + textWidth(dc, s, size_t(first), size_t(b)),
             e->format.bottom};
    // The selected part is drawn a second time over the normal text, at an x measured from the
    // same first character, so both copies line up.
    FillRect(dc, &sel, HBRUSH(COLOR_HIGHLIGHT + 1));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOutA(dc, sel.left, y, s.c_str() + a, b - a);
  }
  RestoreDC(dc, saved);
  EndPaint(e->window, &ps);
  if (focused) ShowCaret(e->window);
}

// From position 4 in "ab cd" this goes back to 3 and wordEnd goes on to 5, which selects "cd".
// Blanks end a word, punctuation does not; the cast keeps negative char values away from isgraph.
int wordStart(const std::string& t, int pos) {
  while (pos > 0 && std::isgraph(uint8_t(t[size_t(pos - 1)]))) --pos;
  return pos;
}
int wordEnd(const std::string& t, int pos) {
  while (size_t(pos) < t.size() && std::isgraph(uint8_t(t[size_t(pos)]))) ++pos;
  return pos;
}

int pointToChar(HEDIT_T* e, int x) {
  HDC dc = measureDc(e);
  std::string s = shownText(e);
  // The first visible position can be past the end after the text became shorter, so it is limited
  // before it is used as an offset.
  int first = std::min<int>(e->firstVisible, int(s.size()));
  int32_t rect[4];
  if (e->flags & HE_RIGHT) {
    // Right-aligned text is searched in the whole rectangle, with the last argument telling
    // GetClosestChar so; other text is searched from where it really starts, which matters when it
    // is centred.
    rect[0] = e->format.left, rect[2] = e->format.right;
  } else {
    rect[0] = textLeft(e, dc, s), rect[2] = e->format.right;
  }
  rect[1] = e->format.top, rect[3] = e->format.bottom;
  int pos = GetClosestChar(dc, rect, s.c_str() + first, int(s.size()) - first, x, (e->flags & HE_RIGHT) ? 1 : 0);
  ReleaseDC(e->window, dc);
  return first + pos;
}

void setFocusIn(HEDIT_T* e) {
  // Set before heditShowValue, which chooses the editing form of the value by this flag.
  e->flags |= HE_FOCUS;
  heditShowValue(e);
  // The undo text is the whole text as it stood on entry, in its editing form.
  e->undo = e->text;
  if (!(e->style & HES_KEEPSEL)) {
    if (heditOverwrite && e->type == 's' && e->text.empty()) e->anchor = e->caret = 0;
    else e->anchor = 0, e->caret = int(e->text.size());
  }
  // Made after the selection is set, since in overwrite mode the caret is as wide as the character
  // it stands on.
  heditMakeCaret(e);
  heditNotify(e, HN_SETFOCUS);
}

void setFocusOut(HEDIT_T* e, HWND gaining) {
  e->flags &= uint16_t(~HE_FOCUS);
  heditCommit(e);
  // A notification during the commit may have put the focus back here. In that case the caret and
  // the editing form of the text have to stay.
  if (GetFocus() != e->window) {
    DestroyCaret();
    heditShowValue(e);
  }
  heditNotify(e, HN_KILLFOCUS);
  // Message 1087, which takes the focus back after a failed check, is posted and not sent, so that
  // it runs after the present change of focus has ended.
  if (gaining && gaining != e->window && e->check && e->check(e->window, e->id, e->value.data()))
    PostMessageA(e->window, 1087, 0, 0);
}

// Only type 's' has a length to limit. Zero asks for the longest possible text; a negative number
// lifts the fixed limit and starts again with 32 characters, which setValue may enlarge.
LRESULT limitText(HEDIT_T* e, int32_t n) {
  if (e->type != 's') return -1;
  if (n < 0) {
    e->flags &= uint16_t(~HE_FIXED);
    n = 32;
  } else {
    if (n == 0 || n > int32_t(VAL_STRING_CAPACITY)) n = int32_t(VAL_STRING_CAPACITY);  // none: the longest text a value holds
    e->flags |= HE_FIXED;
  }
  e->maxLength = n;
  e->bufferSize = 0;
  e->text.reserve(size_t(n) + 1);
  e->bufferSize = n + 1;
  // Resizing keeps the leading characters of the stored text, and the next line ends them at the
  // new limit.
  e->value.resize(size_t(n) + 1, 0);
  e->value[size_t(n)] = 0;
  // The text is cut before the anchor and the caret, which must not lie past its end.
  if (int(e->text.size()) > n) e->text.resize(size_t(n));
  e->anchor = std::min(e->anchor, int(e->text.size()));
  e->caret = std::min(e->caret, int(e->text.size()));
  return 1;
}

HEDIT_T* createRecord(HWND hwnd, const CREATESTRUCTA* cs) {
  // On a null result WM_NCCREATE answers 0, and the window is not created.
  HEDIT_T* e = new (std::nothrow) HEDIT_T{};
  if (!e) return nullptr;
  e->window = hwnd;
  e->owner = cs->hwndParent;
  e->id = int32_t(cs->hMenu);
  e->style = uint32_t(cs->style);
  e->passwordChar = '*';
  if (e->style & HES_FOCUSBRUSH) {
    COLORREF w = GetSysColor(COLOR_WINDOW);
    // The focus background has to differ from the window colour: light grey where that is white,
    // else white.
    e->focusBrush = CreateSolidBrush(w == RGB(255, 255, 255) ? RGB(192, 192, 192) : RGB(255, 255, 255));
  }
  // The window keeps only 32 bits of the address, so the record must lie in the low 4 GB.
  SetWindowLongA(hwnd, recordOffset, LONG(reinterpret_cast<uintptr_t>(e)));
  readCreationText(e, cs->lpszName);
  if (e->type == 'k') {
    bool seconds = e->mask.find('s') != std::string::npos || e->mask.find('S') != std::string::npos;
    // A clock ticks each second only when its mask has an 's' or 'S'; otherwise once a minute is
    // enough.
    SetTimer(hwnd, CLOCK_TIMER, seconds ? 1000 : 60000, nullptr);
  }
  // Gives the line height, character width and rectangle that showing the value needs.
  setFont(e, 0);
  if (e->type == 'k') clockTick(e);
  heditShowValue(e);
  return e;
}

void destroyRecord(HWND hwnd, HEDIT_T* e) {
  // Cleared before the last commit, so that the owner's check is not called while the window goes
  // away.
  e->check = nullptr;
  // The bound memory is released only after this, so text still being typed reaches it.
  if (e->flags & HE_FOCUS) heditCommit(e);
  KillTimer(hwnd, CLOCK_TIMER);
  e->bound = nullptr;
  if (e->focusBrush) DeleteObject(e->focusBrush);
  SetWindowLongA(hwnd, recordOffset, 0);
  // An owner may destroy the control from a notification: the message that
  // sent it still holds the record, and frees it when it ends.
  if (e->busy) e->gone = true;
  else delete e;
}

// The edit-control messages of the same order as WM_USER + 1 .. + 29.
LRESULT heditWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Handles a message for a window that has a record. Cases that break end in DefWindowProcA, the
// others give their own answer; the caller counts the nesting, so a case may notify the owner even
// if that destroys the window.
LRESULT handle(HEDIT_T* e, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_SETTEXT: return setText(e, reinterpret_cast<const char*>(lp));
  case WM_GETTEXT: {
    std::string t = getText(e);
    if (!lp || wp == 0) return 0;
    // One byte of the caller's size is kept for the terminator, and the answer counts the
    // characters without it.
    size_t n = std::min(t.size(), size_t(wp) - 1);
    std::memcpy(reinterpret_cast<char*>(lp), t.data(), n);
    reinterpret_cast<char*>(lp)[n] = 0;
    return LRESULT(n);
  }
  case WM_GETTEXTLENGTH: return LRESULT(getText(e).size());
  case EM_GETSEL_: {
    int a = std::min(e->anchor, e->caret), b = std::max(e->anchor, e->caret);
    if (wp) *reinterpret_cast<DWORD*>(wp) = DWORD(a);
    if (lp) *reinterpret_cast<DWORD*>(lp) = DWORD(b);
    return LRESULT(MAKELONG(WORD(a), WORD(b)));
  }
  case EM_SETSEL_: setSelection(e, int32_t(wp), int32_t(lp)); return 1;
  case 1075:
    if ((e->style & HES_KEEPSEL) && wp == 0 && lp == 0xFFFE) return 0;
    setSelection(e, int32_t(wp), int32_t(lp));
    return 1;
  case EM_GETRECT_: case 1066:
    if (!lp) return -2;
    *reinterpret_cast<RECT*>(lp) = e->format;
    return 1;
  // The rectangle is not changed by these; only 1067 does that.
  case EM_SETRECT_: case EM_SETRECTNP_: case 1128: return LRESULT(e->background & 0xFFFF);
  case 1067:
    if (lp) {
      e->format = *reinterpret_cast<const RECT*>(lp);
      e->charsPerRect = std::max(1, int(e->format.right - e->format.left) / std::max(1, e->charWidth));
    } else {
      computeFormatRect(e);
    }
    if (wp) heditRedraw(e);
    return 1;
  case EM_GETMODIFY_: case 1137:
    // HE_MODIFIED for typed text is set by heditCommit, so pending typing is committed before the
    // flag is read.
    if ((e->flags & HE_FOCUS) && !(e->flags & HE_MODIFIED) && (e->flags & HE_CHANGED)) heditCommit(e);
    return (e->flags & HE_MODIFIED) ? 1 : 0;
  case EM_SETMODIFY_: case 1138:
    if (wp) e->flags |= HE_MODIFIED;
    else e->flags &= uint16_t(~HE_MODIFIED);
    return 1;
  case EM_LIMITTEXT_: case 1045: return limitText(e, int32_t(wp));
  case EM_UNDO_: case WM_UNDO: {
    // Text and undo text change places, so a second undo brings back what the first one took away.
    std::string now = e->text;
    e->text = e->undo;
    e->flags |= HE_CHANGED;
    heditCommit(e);
    heditShowValue(e);
    e->anchor = e->caret = 0;
    e->undo = now;
    heditPlaceCaret(e);
    return 1;
  }
  case EM_CANUNDO_: return 1;
  case WM_CUT: return heditCopy(e, true);
  case WM_COPY: return heditCopy(e, false);
  case WM_PASTE: return heditPaste(e);
  case WM_CLEAR: return heditClear(e);
  case 1064: {
    if (e->flags & HE_FOCUS) heditCommit(e);
    if (e->flags & HE_NO_VALUE) return 0;
    if (!lp) return 0;
    // A text is copied with its terminator when the caller's size allows. For other types a size
    // of 0 means the whole value.
    size_t n = heditTextType(e) ? std::min<size_t>(wp, std::strlen(e->value.data()) + 1) : size_t(e->valueSize);
    if (!heditTextType(e) && wp && wp < n) n = wp;  // never past a smaller buffer the caller names
    std::memcpy(reinterpret_cast<void*>(lp), e->value.data(), n);
    return LRESULT(n);
  }
  case 1065: return setValue(e, reinterpret_cast<const void*>(lp));
  case 1068: return e->maxLength;
  case 1069: return heditOverwrite;
  case 1070:
    heditOverwrite = wp ? 1 : 0;
    if (e->flags & HE_FOCUS) heditMakeCaret(e);
    return 1;
  case 1071: return uint8_t(e->passwordChar);
  case 1072:
    if (!wp) return -3;
    e->passwordChar = char(wp);
    heditRedraw(e);
    return 1;
  case 1073: return e->firstVisible;
  case 1074:
    e->firstVisible = std::clamp(int32_t(wp), 0, int(e->text.size()));
    heditPlaceCaret(e);
    heditRedraw(e);
    return 1;
  case 1077: {
    LRESULT r = wp ? heditCommit(e) : 0;
    // The display is left alone only when a commit was asked for and lp is 0.
    if (!(wp && !lp)) heditShowValue(e);
    return r;
  }
  case 1078: return LRESULT(reinterpret_cast<uintptr_t>(e->check));
  case 1079: e->check = reinterpret_cast<HEDIT_CHECK_FN>(uintptr_t(lp)); return 1;
  case 1080: return e->check ? e->check(hwnd, e->id, e->value.data()) : -1;
  case 1081: {
    int a = std::min(e->anchor, e->caret), b = std::max(e->anchor, e->caret);
    if (!lp || wp == 0) return 0;
    size_t n = std::min(size_t(b - a), size_t(wp) - 1);
    std::memcpy(reinterpret_cast<char*>(lp), e->text.data() + a, n);
    reinterpret_cast<char*>(lp)[n] = 0;
    return LRESULT(n);
  }
  case 1082:
    heditDeleteSelection(e);
    heditTypeText(e, reinterpret_cast<const char*>(lp));
    return 1;
  case 1083: writeLimit(e, 2, reinterpret_cast<void*>(lp)); return 1;
  case 1085: writeLimit(e, 1, reinterpret_cast<void*>(lp)); return 1;
  case 1084: setLimit(e, 2, reinterpret_cast<const void*>(lp)); return 1;
  case 1086: setLimit(e, 1, reinterpret_cast<const void*>(lp)); return 1;
  // The focus is given up first, so the control goes through a full loss and gain even if it
  // already had it.
  case 1087: SetFocus(0); SetFocus(hwnd); return 1;
  case 1088: setButton(e, int(wp), reinterpret_cast<const char*>(lp)); return 1;
  case 1089: case 1153: return LRESULT(reinterpret_cast<uintptr_t>(e->text.c_str()));
  case 1091: return LRESULT(e->button);
  // Only kept here; it takes effect when message 1088 next creates a prompt button.
  case 1093: e->buttonBitmap = uint32_t(lp); return 1;
  case 1124: return LRESULT(e->background);
  case 1125: {
    HBRUSH old = e->background;
    e->background = HBRUSH(lp);
    heditRedraw(e);
    return LRESULT(old);
  }
  case 1126: {
    if (!lp || wp == 0) return 0;
    size_t n = std::min(e->mask.size(), size_t(wp) - 1);
    std::memcpy(reinterpret_cast<char*>(lp), e->mask.data(), n);
    reinterpret_cast<char*>(lp)[n] = 0;
    return LRESULT(n);
  }
  // Gives the control a new mask, with colour codes and empty text split off as at creation. Type
  // 's' has no mask and answers 0; the value is shown anew only when wp is set.
  case 1127: {
    if (!lp) return -2;
    if (e->type == 's') return 0;
    std::string full = reinterpret_cast<const char*>(lp);
    splitColourCodes(full, &e->textColor, &e->negativeColor);
    setMaskText(e, full);
    if (e->mask.empty()) e->mask = DefaultMask(e->type, e->storage);
    if (heditTextType(e) && int(e->mask.size()) + 1 > e->bufferSize) ensureBuffers(e, int(e->mask.size()) + 1);
    if (wp) heditShowValue(e);
    return 1;
  }
  case 1129: {
    HBRUSH old = e->background;
    e->background = HBRUSH(wp);
    return LRESULT(old);
  }
  case 1130: return LRESULT(wp ? e->negativeColor : e->textColor);
  case 1131:
    (wp ? e->negativeColor : e->textColor) = COLORREF(lp);
    heditRedraw(e);
    return 1;
  case 1132: return uint8_t(e->type);
  case 1134: return uint8_t(e->storage);
  case 1133: return heditTextType(e) ? e->bufferSize : e->valueSize;
  case 1136:
    e->bound = reinterpret_cast<void*>(lp);
    if (!lp) return 0;
    // wp decides the direction: set, the control takes its value from the bound memory; otherwise
    // it writes its own value there and answers the number of bytes.
    if (wp) return setValue(e, e->bound);
    storeBound(e);
    return heditTextType(e) ? LRESULT(std::strlen(e->value.data()) + 1) : e->valueSize;
  case 1141: return e->flags;
  case 1142:
    if (lp) e->flags |= uint16_t(wp);
    else e->flags &= uint16_t(~wp);
    return e->flags;
  case 1143:
    if (wp) e->flags |= HE_QUIET;
    else e->flags &= uint16_t(~HE_QUIET);
    return 1;
  case 1144: return (e->flags & HE_QUIET) ? 1 : 0;
  case 1147: return LRESULT(reinterpret_cast<uintptr_t>(e));
  case 1149: return LRESULT(e->owner);
  case 1150: {
    HWND old = e->owner;
    e->owner = HWND(wp);
    return LRESULT(old);
  }
  case 1151: return LRESULT(e->style);
  case 1152:
    e->style = uint32_t(lp);
    if (e->type == 'z') e->style |= HES_EDITRIGHT;
    SetWindowLongA(hwnd, GWL_STYLE, LONG(lp));
    heditShowValue(e);
    return 1;
  case 1154: return LRESULT(reinterpret_cast<uintptr_t>(e->mask.c_str()));
  // The owner sends this while it handles a notification; heditNotify, still waiting in
  // SendMessageA, finds the flag afterwards and reports it as consent.
  case 1155: e->flags |= HE_ACCEPTED; return 1;
  case 1156: return (e->flags & HE_NO_VALUE) ? 1 : 0;
  case WM_SETFONT:
    setFont(e, HFONT(wp));
    scrollToCaret(e);
    heditPlaceCaret(e);
    if (lp) heditRedraw(e);
    return 0;
  case WM_GETFONT: return LRESULT(e->font);
  case WM_SIZE:
    computeFormatRect(e);
    placeButton(e);
    return 0;
  case WM_ENABLE:
    if (e->button) EnableWindow(e->button, BOOL(wp));
    heditRedraw(e);
    return 0;
  case WM_COMMAND:
    if (e->button && HWND(lp) == e->button) {
      if (HIWORD(wp) == BN_CLICKED) return SendMessageA(hwnd, 1090, wp, lp);
      if (HIWORD(wp) == 6) return 1;
    }
    break;
  case WM_NOTIFY: {
    const NMHDR* h = reinterpret_cast<const NMHDR*>(lp);
    if (h && e->button && h->hwndFrom == e->button && h->code == UDN_DELTAPOS) {
      const NMUPDOWN* ud = reinterpret_cast<const NMUPDOWN*>(lp);
      // Step and position are packed into one word: a step of -1 at position 5 gives 0xFFFF0005.
      return SendMessageA(hwnd, 1094, WPARAM(e->id), LPARAM(uint32_t(ud->iDelta) * 65536u + uint16_t(ud->iPos)));
    }
    break;
  }
  case WM_CTLCOLORBTN: return SendMessageA(e->owner, WM_CTLCOLOREDIT, wp, LPARAM(hwnd));
  case WM_HSCROLL: {
    // A page is one character less than fits, so one stays visible as a landmark.
    int page = std::max(1, e->charsPerRect - 1), pos = e->firstVisible;
    switch (LOWORD(wp)) {
    case SB_LINELEFT: --pos; break;
    case SB_LINERIGHT: ++pos; break;
    case SB_PAGELEFT: pos -= page; break;
    case SB_PAGERIGHT: pos += page; break;
    case SB_THUMBPOSITION: case SB_THUMBTRACK: pos = HIWORD(wp); break;
    default: return 0;
    }
    pos = std::clamp(pos, 0, int(e->text.size()));
    if (pos == e->firstVisible) return 0;
    e->firstVisible = pos;
    if (e->style & WS_HSCROLL) SetScrollPos(hwnd, SB_HORZ, pos, TRUE);
    heditPlaceCaret(e);
    heditRedraw(e);
    heditNotify(e, HN_SCROLL);
    return 0;
  }
  case WM_GETDLGCODE:
    return (e->style & HES_WANTKEYS) ? DLGC_WANTALLKEYS | DLGC_HASSETSEL
                                     : DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  case WM_SETFOCUS: setFocusIn(e); return 0;
  case WM_KILLFOCUS: setFocusOut(e, HWND(wp)); return 0;
  case WM_KEYDOWN: return heditKeyDown(e, wp);
  case WM_CHAR: return heditChar(e, wp);
  case WM_TIMER:
    if (wp == CLOCK_TIMER && e->type == 'k') clockTick(e);
    return 0;
  case WM_PAINT: paint(e); return 0;
  // paint fills the background itself; erasing it before would only flicker.
  case WM_ERASEBKGND: return 1;
  case WM_SETCURSOR:
    if (HWND(wp) == hwnd && LOWORD(lp) == HTCLIENT) {
      SetCursor(LoadCursorA(0, MAKEINTRESOURCEA(IDC_IBEAM_ID)));
      return 1;
    }
    break;
  case WM_NCHITTEST:
    // This window system asks a parent before its children: over an enabled
    // button the control answers for its client area, so that the press
    // reaches the button; over a disabled one the press goes through.
    if (e->button && !IsWindowEnabled(e->button)) {
      RECT r{};
      GetWindowRect(e->button, &r);
      int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return HTTRANSPARENT;
    }
    break;
  case WM_LBUTTONDOWN: {
    // The first click only brings the focus; setFocusIn then selects the text and no caret
    // position is taken from the mouse.
    if (!(e->flags & HE_FOCUS)) {
      SetFocus(hwnd);
      return 0;
    }
    int pos = pointToChar(e, GET_X_LPARAM(lp));
    // With Shift the anchor stays, so the selection stretches from it to the point clicked.
    if (wp & MK_SHIFT) e->caret = pos;
    else e->anchor = e->caret = pos;
    SetCapture(hwnd);
    scrollToCaret(e);
    heditPlaceCaret(e);
    heditRedraw(e);
    return 0;
  }
  case WM_MOUSEMOVE:
    if (GetCapture() == hwnd && (e->flags & HE_FOCUS)) {
      int pos = pointToChar(e, GET_X_LPARAM(lp));
      if (pos != e->caret) {
        e->caret = pos;
        scrollToCaret(e);
        heditPlaceCaret(e);
        heditRedraw(e);
      }
    }
    return 0;
  case WM_LBUTTONUP:
    if (GetCapture() == hwnd) ReleaseCapture();
    return 0;
  case WM_LBUTTONDBLCLK: {
    if (!(e->flags & HE_FOCUS)) SetFocus(hwnd);
    int pos = pointToChar(e, GET_X_LPARAM(lp));
    e->anchor = wordStart(e->text, pos);
    e->caret = wordEnd(e->text, pos);
    heditPlaceCaret(e);
    heditRedraw(e);
    heditNotify(e, HN_DBLCLK);
    return 0;
  }
  case WM_DESTROY:
    // The record itself lives on until WM_NCDESTROY, since further messages can still arrive.
    if (e->button) DestroyWindow(e->button);
    e->button = 0;
    break;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// Makes the record on WM_NCCREATE and gives it up on WM_NCDESTROY. In between it brings the older
// message numbers into one numbering and passes the message to handle.
LRESULT heditWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
    if (!cs || !createRecord(hwnd, cs)) return 0;
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  HEDIT_T* e = heditRecord(hwnd);
  if (msg == WM_NCDESTROY) {
    if (e) destroyRecord(hwnd, e);
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  if (msg == 1148) {
    SetWindowLongA(hwnd, recordOffset, LONG(lp));
    return 1;
  }
  if (msg == WM_USER) {
    // The older form of EM_GETSEL, whose arguments are two 16-bit words: no
    // address of this process fits in one, so only the answer is given.
    msg = EM_GETSEL_;
    wp = 0;
    lp = 0;
  } else if (msg > WM_USER && msg <= WM_USER + 29 && msg != 1045) {
    // 1045 is left out of this shift because handle has a case for it under its own number.
    msg -= 848;
  }
  if (!e) {
    // Without a record the control's own messages answer -2; the rest get the system's default
    // treatment.
    if (msg >= WM_USER || msg == WM_SETTEXT || (msg >= EM_GETSEL_ && msg <= EM_UNDO_)) return -2;
    return DefWindowProcA(hwnd, msg, wp, lp);
  }
  // Counts nested messages. destroyRecord only marks a record in use as gone, and the outermost
  // call deletes it after its handler has finished with it.
  ++e->busy;
  LRESULT r = handle(e, hwnd, msg, wp, lp);
  if (--e->busy == 0 && e->gone) delete e;
  return r;
}
}  // namespace

HEDIT_T* heditRecord(HWND hwnd) {
  if (recordOffset < 0) return nullptr;
  // Widening through uint32_t keeps an address with the top bit set from being sign-extended.
  return reinterpret_cast<HEDIT_T*>(uintptr_t(uint32_t(GetWindowLongA(hwnd, recordOffset))));
}

bool heditTextType(const HEDIT_T* e) { return e->type == 's' || e->type == 'm'; }

void heditBeep() { MessageBeep(0); }

// Sends a notification to the owner and tells whether the owner agreed by sending message 1155
// meanwhile. A quiet or destroyed control answers 0 without sending, so the standard treatment
// applies, such as storing the limit for a value outside it.
int heditNotify(HEDIT_T* e, uint16_t code) {
  if ((e->flags & HE_QUIET) || e->gone) return 0;
  // A consent left from earlier must not count for this notification.
  e->flags &= uint16_t(~HE_ACCEPTED);
  SendMessageA(e->owner, WM_COMMAND, MAKELONG(WORD(e->id), code), LPARAM(e->window));
  int accepted = (e->flags & HE_ACCEPTED) ? 1 : 0;
  e->flags &= uint16_t(~HE_ACCEPTED);
  return accepted;
}

// Turns typed text into the stored value and answers 1 when it was taken or nothing was pending, 0
// when it was refused. Parsing comes first, then the limits, then the owner's check, which
// therefore sees a value already moved to its limit.
int heditCommit(HEDIT_T* e) {
  if (!(e->flags & HE_CHANGED)) return 1;
  // Cleared before anything is sent, so a message from the owner that leads back here returns at
  // once and does not commit the same text twice.
  e->flags &= uint16_t(~HE_CHANGED);
  std::vector<char> previous = e->value;
  bool wasEmpty = e->flags & HE_NO_VALUE;
  bool ok = true;
  if (e->type == 's') {
    std::fill(e->value.begin(), e->value.end(), 0);
    // The last byte is left zero, as the value is read as a C string.
    std::memcpy(e->value.data(), e->text.data(), std::min(e->text.size(), e->value.size() - 1));
  } else if (e->type == 'm') {
    std::vector<char> tmp(e->text.size() + e->mask.size() + 2, 0);
    if (e->mask.empty()) std::memcpy(tmp.data(), e->text.data(), e->text.size());
    else mwApplyTextMask(e->text.c_str(), e->mask.c_str(), tmp.data(), tmp.size(), true, false);
    std::fill(e->value.begin(), e->value.end(), 0);
    std::memcpy(e->value.data(), tmp.data(), std::min(std::strlen(tmp.data()), e->value.size() - 1));
  } else {
    // A separate buffer lets the limits and the check work on the new value while e->value still
    // holds the old one.
    std::vector<char> v(size_t(e->valueSize), 0);
    ok = ParseData(v.data(), e->type, e->storage, e->mask.c_str(), e->text.c_str(), e->check ? 1 : 0) == 0;
    double key;
    if (ok && e->limits && valueKey(e, v.data(), &key)) {
      if ((e->limits & 2) && key > e->maximum) {
        // With a maximum of 100 and 150 typed, the owner is asked; if it agrees 150 is kept, else
        // 100 is stored. In both cases the text counts as accepted.
        if (!heditNotify(e, HN_ABOVE)) keyToValue(e, e->maximum, v.data());
      } else if ((e->limits & 1) && key < e->minimum) {
        if (!heditNotify(e, HN_BELOW)) keyToValue(e, e->minimum, v.data());
      }
    }
    if (ok && e->check && e->check(e->window, e->id, v.data())) ok = false;
    if (!ok && heditNotify(e, HN_REFUSED)) {
      // The owner takes the value as typed.
      ParseData(v.data(), e->type, e->storage, e->mask.c_str(), e->text.c_str(), 1);
      ok = true;
      if (wasEmpty) {
        storeBound(e);
        return 1;
      }
    } else if (!ok && wasEmpty) {
      return 0;
    }
    std::memcpy(e->value.data(), v.data(), v.size());
  }
  // Filling an empty control counts as a change even if the bytes are equal, as when the new value
  // is all zero bytes.
  if (e->value != previous || wasEmpty) e->flags |= HE_MODIFIED;
  storeBound(e);
  if (ok) e->flags &= uint16_t(~HE_NO_VALUE);
  return ok ? 1 : 0;
}

// Rebuilds the shown text from the stored value, in the editing form with the focus and the
// display form without. Text typed but not committed is lost, so callers that want it call
// heditCommit first.
void heditShowValue(HEDIT_T* e) {
  bool focused = e->flags & HE_FOCUS;
  e->flags &= uint16_t(~(HE_DISPLAY | HE_RIGHT | HE_CENTRE | HE_NEGATIVE));
  if (!focused) e->flags |= HE_DISPLAY;
  if (focused ? (e->style & HES_EDITRIGHT) : (e->style & HES_RIGHT)) e->flags |= HE_RIGHT;
  else if (!focused && (e->style & HES_CENTER)) e->flags |= HE_CENTRE;
  // Only a control without the focus shows the empty-value text; with the focus the zeroed value
  // is formatted for editing.
  if ((e->flags & HE_NO_VALUE) && !focused) {
    e->text = e->emptyText;
  } else if (e->type == 's') {
    e->text = e->value.data();
  } else {
    std::vector<char> out(size_t(std::max(e->bufferSize, 64)) + 64, 0);
    int32_t flag = 0;
    FormatData(e->value.data(), e->type, e->storage, e->mask.c_str(), out.data(), int32_t(out.size()), &flag,
               focused ? 1 : 0);
    e->text = out.data();
    double n;
    // Either the formatter or the number itself can mark the value negative; paint then uses the
    // negative colour.
    if (flag || (isNumberType(e->type) && mwNumberFromValue(e->value.data(), e->storage, &n) && n < 0))
      e->flags |= HE_NEGATIVE;
  }
  // The new text may be shorter than the old, so both positions are brought inside it before
  // anything is measured with them.
  e->anchor = std::min(e->anchor, int(e->text.size()));
  e->caret = std::min(e->caret, int(e->text.size()));
  if (!focused) e->firstVisible = 0;
  else scrollToCaret(e);
  heditPlaceCaret(e);
  heditRedraw(e);
}

void heditRedraw(HEDIT_T* e) { InvalidateRect(e->window, nullptr, TRUE); }

void heditMakeCaret(HEDIT_T* e) {
  if (!(e->flags & HE_FOCUS)) return;
  int width = 1;
  if (heditOverwrite && e->type == 's') {
    HDC dc = measureDc(e);
    std::string s = shownText(e);
    // In overwrite mode the caret covers the character it stands on, or an average width at the
    // end of the text.
    width = size_t(e->caret) < s.size() ? textWidth(dc, s, size_t(e->caret), size_t(e->caret) + 1) : e->charWidth;
    ReleaseDC(e->window, dc);
  }
  // A caret's size is fixed when it is created, so a new width needs a new caret, which starts
  // hidden.
  DestroyCaret();
  CreateCaret(e->window, 0, std::max(1, width), e->lineHeight);
  heditPlaceCaret(e);
  ShowCaret(e->window);
}

void heditPlaceCaret(HEDIT_T* e) {
  if (!(e->flags & HE_FOCUS)) return;
  HDC dc = measureDc(e);
  std::string s = shownText(e);
  // A caret in the part scrolled off to the left is placed at the start of the visible text.
  int x = textLeft(e, dc, s) + textWidth(dc, s, size_t(e->firstVisible), size_t(std::max(e->caret, e->firstVisible)));
  ReleaseDC(e->window, dc);
  SetCaretPos(x, e->format.top);
}

// Registers both window classes on the model of the system's "edit" class and answers 1 when they
// are ready. It must run before a window is created, as it also sets recordOffset.
extern "C" int32_t MaskworkRegisterClasses() {
  if (!RegisterClassA || !GetClassInfoA) return 0;
  WNDCLASSA edit{};
  if (!GetClassInfoA(0, "edit", &edit)) return 0;
  int32_t ready = 1;
  // The record's four bytes come after the extra bytes that "edit" itself uses, so the two do not
  // overlap.
  recordOffset = edit.cbWndExtra;
  for (const char* name : MASKED_CLASSES) {
    WNDCLASSA wc{};
    if (GetClassInfoA(0, name, &wc)) continue;  // registered before
    wc = edit;
    wc.style = CLASS_STYLE;
    wc.lpfnWndProc = heditWindowProc;
    wc.cbWndExtra = edit.cbWndExtra + 4;
    wc.hInstance = 0;
    wc.hIcon = 0;
    wc.hCursor = 0;
    wc.hbrBackground = 0;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc)) ready = 0;
  }
  return ready;
}
