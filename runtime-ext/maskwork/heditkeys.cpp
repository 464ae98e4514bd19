// Typing in the masked-entry window: the keys, the characters each type
// takes, deleting, and the clipboard.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "hedit.h"
#include "heditweak.h"
#include "runtime/include/value.h"

namespace {
// The four types whose text is edited through dateLayout; typeChar, deleteAt and deleteRange treat
// them alike.
bool isDateType(char t) { return t == 'a' || t == 'd' || t == 't' || t == 'k'; }

// ---- Dates and times ----
struct DATE_FIELD_T {
  // Half-open, [start, end). An empty field has start == end, so fieldAt can never find it.
  int start, end;  // text positions
  int capacity;    // digits it may hold
  bool single;     // a one-letter field of the mask ('d', 'm', 'h')
  bool ampm;
};
struct DATE_LAYOUT_T {
  std::vector<DATE_FIELD_T> fields;
  std::string separators;  // the literal characters of the canonical mask
};

// Walks the canonical mask and the text side by side and measures each field by what the text
// holds, so positions are only good for that text and must be recomputed after an edit. With a
// canonical mask d/m/yyyy and the text 5/12/2024 the fields are [0,1), [2,4) and [5,9).
DATE_LAYOUT_T dateLayout(const HEDIT_T* e, const std::string& text) {
  char canonical[64];
  // Type 't' drops the date part and type 'd' the time part; 'a' and 'k' keep both.
  mwCanonicalDateTimeMask(e->mask.c_str(), e->type != 't', e->type != 'd', canonical, sizeof canonical);
  DATE_LAYOUT_T out;
  size_t t = 0;
  for (size_t i = 0; canonical[i];) {
    char c = char(std::tolower(uint8_t(canonical[i])));
    if (c == 'a' && canonical[i + 1] && std::tolower(uint8_t(canonical[i + 1])) == 'p') {
      DATE_FIELD_T f{int(t), int(t), 2, false, true};
      while (t < text.size() && int(t) - f.start < 2 && (std::isalpha(uint8_t(text[t])) || text[t] == ' ')) ++t;
      f.end = int(t);
      out.fields.push_back(f);
      i += 2;
      continue;
    }
    if (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's') {
      size_t n = 1;
      while (canonical[i + n] && std::tolower(uint8_t(canonical[i + n])) == c) ++n;
      // One letter still allows two digits, so d takes 5 or 12, while a longer run allows as many
      // digits as it has letters. Blanks count as digits below, because dateBlank leaves them
      // where a digit was cleared and the field must keep its width.
      DATE_FIELD_T f{int(t), int(t), n == 1 ? 2 : int(n), n == 1 && c != 's' && c != 'y', false};
      while (t < text.size() && int(t) - f.start < f.capacity && (std::isdigit(uint8_t(text[t])) || text[t] == ' ')) ++t;
      f.end = int(t);
      out.fields.push_back(f);
      i += n;
      continue;
    }
    // Blanks stay out of the list because typeDate handles a typed blank before it looks at
    // separators.
    if (out.separators.find(canonical[i]) == std::string::npos && canonical[i] != ' ') out.separators += canonical[i];
    // A literal absent from the text takes no position; the walk goes on with the next mask
    // character.
    if (t < text.size() && text[t] == canonical[i]) ++t;
    ++i;
  }
  return out;
}

// The pointer leads into the layout's own vector, so it lives only as long as the layout does.
const DATE_FIELD_T* fieldAt(const DATE_LAYOUT_T& l, int pos) {
  for (const DATE_FIELD_T& f : l.fields)
    if (pos >= f.start && pos < f.end) return &f;
  return nullptr;
}
// Finds the field a caret stands just behind, where fieldAt already sees the separator or the end
// of the text. Empty fields don't count.
const DATE_FIELD_T* fieldEndingAt(const DATE_LAYOUT_T& l, int pos) {
  for (const DATE_FIELD_T& f : l.fields)
    if (f.end == pos && f.end > f.start) return &f;
  return nullptr;
}
// Whatever lies inside the text but in no field counts as a separator, whether or not the mask
// names that character.
bool isSeparatorAt(const DATE_LAYOUT_T& l, const std::string& t, int pos) {
  return pos >= 0 && size_t(pos) < t.size() && !fieldAt(l, pos);
}

// A blank over the date text at pos: clears a digit, or removes it from a
// one-letter field holding two.
bool dateBlank(const HEDIT_T* e, std::string& t, int& caret, bool move) {
  DATE_LAYOUT_T l = dateLayout(e, t);
  int pos = caret;
  const DATE_FIELD_T* f = fieldAt(l, pos);
  if (!f) {
    if (size_t(pos) >= t.size()) return false;
    if (move) ++caret;  // a separator is stepped over
    return true;
  }
  // With two digits in a one-letter field the rest closes up: 12/5 with the caret at 0 becomes
  // 2/5. The caret stays, since the next character has moved under it.
  if (f->single && f->end - f->start == 2 && std::isdigit(uint8_t(t[size_t(pos)]))) {
    t.erase(size_t(pos), 1);
    return true;
  }
  // Elsewhere a blank holds the place, so the positions of the later fields don't shift.
  t[size_t(pos)] = ' ';
  if (move) ++caret;
  return true;
}

// 1 accepted, 0 refused, -1 ignored without a beep.
int typeDate(const HEDIT_T* e, std::string& t, int& caret, char c) {
  // Describes the text before the edit. Each branch below changes the text and returns at once, so
  // the layout is never used on changed text.
  DATE_LAYOUT_T l = dateLayout(e, t);
  int pos = caret;
  const DATE_FIELD_T* f = fieldAt(l, pos);
  if (std::isdigit(uint8_t(c))) {
    if (f && !f->ampm) {
      t[size_t(pos)] = c;
      caret = pos + 1;
      return 1;
    }
    const DATE_FIELD_T* before = fieldEndingAt(l, pos);
    // Behind a field that still has room, the digit extends it: 1/5 with the caret at 1 takes 3
    // and becomes 13/5. Only one-letter and four-digit fields grow this way.
    if (before && !before->ampm && (before->single || before->capacity == 4) && before->end - before->start < before->capacity) {
      t.insert(size_t(pos), 1, c);
      caret = pos + 1;
      return 1;
    }
    // On a separator after a full field, the digit goes over the separator to the start of the
    // next field: 12/05 with the caret at 2 takes 3 and becomes 12/35, caret at 4.
    if (isSeparatorAt(l, t, pos) && size_t(pos + 1) < t.size()) {
      const DATE_FIELD_T* next = fieldAt(l, pos + 1);
      if (next && !next->ampm) {
        t[size_t(pos + 1)] = c;
        caret = pos + 2;
        return 1;
      }
    }
    return 0;
  }
  if (c == ' ') return dateBlank(e, t, caret, true) ? 1 : 0;
  if (std::isalpha(uint8_t(c))) {
    // The am/pm field under the caret, or just past the separator before it.
    const DATE_FIELD_T* ap = f && f->ampm ? f : nullptr;
    if (!ap && isSeparatorAt(l, t, pos)) {
      const DATE_FIELD_T* next = fieldAt(l, pos + 1);
      if (next && next->ampm) ap = next;
    }
    char lc = char(std::tolower(uint8_t(c)));
    if (!ap || (lc != 'a' && lc != 'p')) return 0;
    t[size_t(ap->start)] = lc;
    // One key completes the pair: p typed on two blanks gives pm. A second letter already present
    // is kept.
    if (ap->end - ap->start == 2 && t[size_t(ap->start) + 1] == ' ') t[size_t(ap->start) + 1] = 'm';
    caret = ap->start + 1;
    return 1;
  }
  if (l.separators.find(c) == std::string::npos) return -1;  // the mask has no such separator
  if (pos > 0 && isSeparatorAt(l, t, pos - 1)) return -1;    // a second one in a row goes no further
  // Jumps behind the next separator, whichever one it is, and leaves the digits in between as they
  // are. From position 0 of 12/05 the caret goes to 3.
  for (int i = pos; size_t(i) < t.size(); ++i)
    if (isSeparatorAt(l, t, i)) {
      caret = i + 1;
      return 1;
    }
  return 0;
}

// ---- Numbers ----
struct NUMBER_SHAPE_T {
  // The Max pair limits how many digits may be typed on each side of the point; the Zeros pair is
  // the number deleting must leave there.
  int wholeMax, fractionMax, wholeZeros, fractionZeros;
  bool fraction;
};

// Reads the digit limits from the first section of the mask, up to ';'. For #,##0.00 it gives
// wholeMax 4, wholeZeros 1, fractionMax 2 and fractionZeros 2; the comma counts for nothing.
NUMBER_SHAPE_T numberShape(const std::string& mask) {
  NUMBER_SHAPE_T s{0, 0, 0, 0, false};
  bool wholeStar = false, fracStar = false, inFraction = false;
  size_t i = 0;
  std::string sec = mask.substr(0, mask.find(';'));
  // A bracketed prefix holds no digit places and is passed over. Without its closing bracket it
  // swallows the section, leaving all limits at zero.
  if (!sec.empty() && sec[0] == '[') {
    size_t close = sec.find(']');
    i = close == std::string::npos ? sec.size() : close + 1;
  }
  for (; i < sec.size(); ++i) {
    char c = sec[i];
    // The escaped character is literal text, so \0 or \# must not count as a digit place.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '.' && !inFraction) {
      inFraction = s.fraction = true;
      continue;
    }
    if (c == '*') (inFraction ? fracStar : wholeStar) = true;
    if (c == '#' || c == '0') ++(inFraction ? s.fractionMax : s.wholeMax);
    if (c == '0') ++(inFraction ? s.fractionZeros : s.wholeZeros);
  }
  // A star lifts the limit on its side. The fraction is settled first because the whole part gets
  // what remains of 127: *.00 allows 125 whole digits, and with stars on both sides each part gets
  // 127.
  if (fracStar) s.fractionMax = 127;
  if (wholeStar) s.wholeMax = 127 - (fracStar ? 0 : s.fractionMax);
  return s;
}

int countDigits(const std::string& t, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from; i < to && i < t.size(); ++i) n += std::isdigit(uint8_t(t[i])) ? 1 : 0;
  return n;
}

bool numberDelete(const HEDIT_T* e, std::string& t, int& caret, bool move) {
  NUMBER_SHAPE_T s = numberShape(e->mask);
  size_t pos = size_t(caret);
  if (pos >= t.size()) return false;
  char dec = maskLocale.decimal;
  size_t point = t.find(dec);
  char c = t[pos];
  // The point is stepped over and never removed here, so the whole and fraction digits can't run
  // together.
  if (c == dec) {
    if (move) ++caret;
    return true;
  }
  if (c == '-') {
    t.erase(pos, 1);
    return true;
  }
  if (!std::isdigit(uint8_t(c))) {
    t.erase(pos, 1);
    return true;
  }
  bool inFraction = point != std::string::npos && pos > point;
  int part = inFraction ? countDigits(t, point + 1, t.size()) : countDigits(t, 0, point == std::string::npos ? t.size() : point);
  int zeros = inFraction ? s.fractionZeros : s.wholeZeros;
  // Where erasing would leave fewer digits than the mask's zeros, a 0 takes the place: with 0.00,
  // deleting the 2 of 1.25 gives 1.05. The text keeps its length then, so only this branch needs
  // to move the caret.
  if (part - 1 < zeros) {
    t[pos] = '0';
    if (move) ++caret;
  } else {
    t.erase(pos, 1);
  }
  return true;
}

int typeNumber(const HEDIT_T* e, std::string& t, int& caret, char c) {
  NUMBER_SHAPE_T s = numberShape(e->mask);
  char dec = maskLocale.decimal;
  int pos = caret;
  bool digit = std::isdigit(uint8_t(c));
  if (!digit && c != '-' && c != dec && c != ' ') return 0;
  // Typing on the minus sign replaces it. This must come before the search for the point, whose
  // position shifts with the erased character.
  if (size_t(pos) < t.size() && t[size_t(pos)] == '-' && c != '-') t.erase(size_t(pos), 1);
  if (c == '-') {
    // A minus is taken only at the very start. If one is already there, the caret just steps
    // behind it.
    if (pos != 0) return 0;
    if (t.empty() || t[0] != '-') t.insert(0, 1, '-');
    caret = 1;
    return 1;
  }
  size_t point = t.find(dec);
  if (c == dec) {
    if (!s.fraction) return 0;
    // Without a point one is added at the end of the text, wherever the caret is; no digit is
    // lost.
    if (point == std::string::npos) {
      t += dec;
      caret = int(t.size());
    } else if (point >= size_t(pos)) {
      t.erase(size_t(pos), point - size_t(pos));
      caret = pos + 1;
    } else {
      caret = int(point) + 1;
    }
    return 1;
  }
  if (c == ' ') {
    if (size_t(pos) >= t.size()) return 0;
    t.erase(size_t(pos), 1);
    return 1;
  }
  // A digit replaces the digit under the caret, which leaves the count unchanged, so the limits
  // matter only for the insertions below.
  if (size_t(pos) < t.size() && std::isdigit(uint8_t(t[size_t(pos)]))) {
    t[size_t(pos)] = c;
    caret = pos + 1;
    return 1;
  }
  int whole = countDigits(t, 0, point == std::string::npos ? t.size() : point);
  int fraction = point == std::string::npos ? 0 : countDigits(t, point + 1, t.size());
  if (point == std::string::npos || size_t(pos) <= point) {
    if (whole < s.wholeMax) {
      t.insert(size_t(pos), 1, c);
      caret = pos + 1;
      return 1;
    }
    // When the whole part is full and the caret is on the point, typing flows into the fraction.
    // With ##.00, a 7 typed at position 2 of 12.50 gives 12.70, caret at 4; a fraction with room
    // would take it as an extra digit.
    if (point != std::string::npos && size_t(pos) == point && s.fraction) {
      if (fraction < s.fractionMax) t.insert(point + 1, 1, c);
      else if (point + 1 < t.size()) t[point + 1] = c;
      else return 0;
      caret = int(point) + 2;
      return 1;
    }
    return 0;
  }
  if (fraction >= s.fractionMax) return 0;
  t.insert(size_t(pos), 1, c);
  caret = pos + 1;
  return 1;
}

// ---- Calculator entry: the digits move through a fixed point ----
void calcCompose(const HEDIT_T* e, std::string& t, bool negative, std::string digits) {
  // Rebuilds the text from a bare digit string whose last digits form the fraction. Leading zeros
  // are trimmed, then padded back so that at least one whole digit remains, which also keeps the
  // substr length below from going negative. With 0.00 the digits 5 become 005 and the text 0.05.
  NUMBER_SHAPE_T s = numberShape(e->mask);
  int fraction = s.fraction ? std::min(s.fractionMax, 126) : 0;
  int zeros = s.wholeZeros + s.fractionZeros;
  while (int(digits.size()) > zeros && digits.size() > size_t(fraction) + 1 && digits[0] == '0') digits.erase(0, 1);
  while (int(digits.size()) < std::max(zeros, fraction + 1)) digits.insert(0, 1, '0');
  std::string whole = digits.substr(0, digits.size() - size_t(fraction));
  t = (negative ? "-" : "") + whole;
  if (fraction) t += maskLocale.decimal + digits.substr(whole.size());
}

std::string digitsOf(const std::string& t) {
  std::string d;
  for (char c : t)
    if (std::isdigit(uint8_t(c))) d += c;
  return d;
}

int typeCalc(const HEDIT_T* e, std::string& t, int& caret, char c) {
  // The caret is remembered by its distance from the end, because digits enter and leave on the
  // left when the text is recomposed.
  size_t fromEnd = t.size() - size_t(std::min<int>(caret, int(t.size())));
  bool negative = !t.empty() && t[0] == '-';
  std::string digits = digitsOf(t);
  if (std::isdigit(uint8_t(c))) {
    // Counts the digits right of the caret to find the place in the bare string. With 0.00, typing
    // 3 at the end of 0.05 makes 0053, which is trimmed to 053 and shown as 0.53.
    size_t at = digits.size() - std::min(digits.size(), size_t(countDigits(t, size_t(caret), t.size())));
    digits.insert(at, 1, c);
  } else if (c == '-') {
    negative = true;
  } else if (c == '+') {
    negative = false;
  } else {
    return 0;
  }
  calcCompose(e, t, negative, digits);
  caret = int(t.size() - std::min(fromEnd, t.size()));
  return 1;
}

// Removes the characters [from, to) of a calculator text.
void calcRemove(const HEDIT_T* e, std::string& t, int& caret, int from, int to) {
  size_t fromEnd = t.size() - size_t(std::min<int>(to, int(t.size())));
  // The sign goes only when the range starts at 0 and so covers it.
  bool negative = !t.empty() && t[0] == '-' && !(from == 0 && to > 0);
  // Points in the range carry no digit and come back in calcCompose. With two fraction digits,
  // removing the 4 of 12.34 moves the rest right and gives 1.23.
  std::string digits = digitsOf(t.substr(0, size_t(from))) + digitsOf(t.substr(size_t(std::min<int>(to, int(t.size())))));
  calcCompose(e, t, negative, digits);
  caret = int(t.size() - std::min(fromEnd, t.size()));
}

// ---- Masked texts ----
struct MASK_POS_T {
  char c;
  bool literal;
};

// Gives one entry for each text position, so index and caret position agree. The mask ##-\# yields
// two classes, a literal - and a literal #.
std::vector<MASK_POS_T> maskPositions(const std::string& mask) {
  std::vector<MASK_POS_T> out;
  // A leading Z takes no position in the text.
  size_t i = (!mask.empty() && mask[0] == 'Z') ? 1 : 0;
  for (; i < mask.size(); ++i) {
    char c = mask[i];
    if (c == '\\' && i + 1 < mask.size()) {
      out.push_back({mask[++i], true});
    } else if (c == '[') {
      // A bracketed group takes no position either; one that is never closed ends the mask.
      size_t close = mask.find(']', i);
      if (close == std::string::npos) break;
      i = close;
    } else {
      out.push_back({c, !std::strchr("#@&!*", c)});
    }
  }
  return out;
}

// What maskedDelete leaves in a cleared position, by mask class.
char placeholder(char cls) { return cls == '#' ? '_' : cls == '!' ? '-' : ' '; }

int typeMasked(const HEDIT_T* e, std::string& t, int& caret, char c) {
  std::vector<MASK_POS_T> m = maskPositions(e->mask);
  if (m.empty()) {
    t.insert(size_t(caret), 1, c);
    ++caret;
    return 1;
  }
  // Literals are skipped before the test, so with ##-## a character typed at position 2 is tested
  // against and stored at position 3.
  int pos = caret;
  while (size_t(pos) < m.size() && m[size_t(pos)].literal) ++pos;
  if (size_t(pos) >= m.size() || !mwFitsMaskClass(m[size_t(pos)].c, c)) return 0;
  // A shorter text is filled with blanks up to the mask's length, so that the position exists.
  if (t.size() < m.size()) t.resize(m.size(), ' ');
  t[size_t(pos)] = c;
  caret = pos + 1;
  return 1;
}

bool maskedDelete(const HEDIT_T* e, std::string& t, int& caret, bool move) {
  std::vector<MASK_POS_T> m = maskPositions(e->mask);
  size_t pos = size_t(caret);
  if (m.empty()) {
    if (pos >= t.size()) return false;
    t.erase(pos, 1);
    return true;
  }
  // Positions are fixed by the mask: a class position gets its placeholder, a literal stays, and
  // nothing after it shifts.
  if (pos >= m.size() || pos >= t.size()) return false;
  if (!m[pos].literal) t[pos] = placeholder(m[pos].c);
  if (move) ++caret;
  return true;
}

// ---- Texts ----
int textFits(HEDIT_T* e, const std::string& t) {
  // HES_SCROLLS holds two bits and either one is enough: a text that can scroll need not fit the
  // rectangle.
  if (e->style & HES_SCROLLS) return 1;
  HDC dc = GetDC(e->window);
  SelectObject(dc, e->font ? e->font : GetStockObject(SYSTEM_FONT));
  SIZE sz{};
  // A password is measured as it is drawn, since the password character may be wider or narrower
  // than the real ones.
  std::string shown = (e->style & HES_PASSWORD) ? std::string(t.size(), e->passwordChar) : t;
  GetTextExtentPoint32A(dc, shown.c_str(), int(shown.size()), &sz);
  ReleaseDC(e->window, dc);
  return sz.cx <= e->format.right - e->format.left;
}

int typeText(HEDIT_T* e, std::string& t, int& caret, char c) {
  size_t pos = size_t(caret);
  // Replacing a character keeps the length, so the length checks below apply to insertion only.
  if (heditOverwrite && pos < t.size()) {
    t[pos] = c;
    ++caret;
    return 1;
  }
  if (int(t.size()) >= e->maxLength && (e->flags & HE_FIXED)) {
    heditNotify(e, HN_FULL);
    return 0;
  }
  if (t.size() >= size_t(VAL_STRING_CAPACITY)) return 0;  // the longest text a value holds
  // Without HE_FIXED the maximum grows by 32 and the buffers follow, with one byte more for the
  // terminator. The growth stays even if the character then fails to fit.
  if (int(t.size()) >= e->maxLength) {
    e->maxLength += 32;
    e->bufferSize = e->maxLength + 1;
    e->text.reserve(size_t(e->bufferSize));
    e->value.resize(size_t(e->bufferSize), 0);
  }
  // The longer text is measured as a copy, so a refusal leaves the caller's text and caret alone.
  std::string next = t;
  next.insert(pos, 1, c);
  if (!textFits(e, next)) return 0;
  t = next;
  ++caret;
  return 1;
}

// The mask gives the two words as yes;no. With Yes;No, n picks No by its first letter in either
// case, and a blank switches to the other word. Any other character leaves the word but still
// counts as accepted.
int typeBoolean(const HEDIT_T* e, std::string& t, int& caret, char c) {
  std::string words = e->mask.empty() ? "TRUE;FALSE" : e->mask;
  size_t semi = words.find(';');
  std::string yes = words.substr(0, semi), no = semi == std::string::npos ? std::string() : words.substr(semi + 1);
  char lc = char(std::tolower(uint8_t(c)));
  if (!yes.empty() && lc == std::tolower(uint8_t(yes[0]))) t = yes;
  else if (!no.empty() && lc == std::tolower(uint8_t(no[0]))) t = no;
  else if (c == ' ') t = t == yes ? no : yes;
  caret = int(t.size());
  return 1;
}

// 1 accepted, 0 refused (a beep), -1 ignored.
int typeChar(HEDIT_T* e, std::string& t, int& caret, char c) {
  if (isDateType(e->type)) return typeDate(e, t, caret, c);
  switch (e->type) {
  case 'c': case 'n': return typeNumber(e, t, caret, c);
  case 'z': return typeCalc(e, t, caret, c);
  case 'm': return typeMasked(e, t, caret, c);
  case 'b': return typeBoolean(e, t, caret, c);
  case 'h': t = std::string(1, c), caret = 1; return 1;
  }
  return typeText(e, t, caret, c);
}

// Deletes at the caret (the Delete key); `move` steps over what stays.
bool deleteAt(HEDIT_T* e, std::string& t, int& caret, bool move) {
  if (isDateType(e->type)) return dateBlank(e, t, caret, move);
  switch (e->type) {
  case 'c': case 'n': return numberDelete(e, t, caret, move);
  // calcRemove places the caret itself, so `move` has no part here.
  case 'z':
    if (size_t(caret) >= t.size()) return false;
    calcRemove(e, t, caret, caret, caret + 1);
    return true;
  case 'm': return maskedDelete(e, t, caret, move);
  case 'b': return false;
  case 'h':
    t = " ";
    return true;
  }
  if (size_t(caret) >= t.size()) return false;
  t.erase(size_t(caret), 1);
  return true;
}

void deleteRange(HEDIT_T* e, std::string& t, int& caret, int a, int b) {
  // The whole range goes in one step, because every recomposition moves the remaining digits.
  if (e->type == 'z') {
    calcRemove(e, t, caret, a, b);
    return;
  }
  if (e->type == 's' || (e->type == 'm' && e->mask.empty())) {
    t.erase(size_t(a), size_t(b - a));
    caret = a;
    return;
  }
  // Runs from right to left so that an erased character never shifts the positions still to come.
  // With 0.00, deleting all of 1.25 passes through 1.20 and 1.00 to 0.00: the mask's zeros and the
  // point survive a selection too.
  for (int i = b - 1; i >= a; --i) {
    int at = i;
    deleteAt(e, t, at, false);
  }
  caret = std::min<int>(a, int(t.size()));
}

// Takes an accepted edit into the control, with its notifications.
void applyEdit(HEDIT_T* e, const std::string& t, int caret) {
  // HN_UPDATE goes out while the control still holds the old text, HN_CHANGE once the new one is
  // in place. Callers therefore edit a copy and hand it over here.
  heditNotify(e, HN_UPDATE);
  e->text = t;
  // Collapses the selection, and does so before scrolling and redrawing, which follow the new
  // caret.
  e->anchor = e->caret = std::clamp(caret, 0, int(t.size()));
  e->flags |= HE_CHANGED;
  heditScrollToCaret(e);
  heditPlaceCaret(e);
  heditRedraw(e);
  heditNotify(e, HN_CHANGE);
  // Set last, so neither notification above sees the flag raised by the same edit.
  e->flags |= HE_MODIFIED;
}

// Puts anchor and caret in order as [a, b), whichever way the selection was made, and cuts b to
// the text. Both are written even when the answer is false.
bool selection(const HEDIT_T* e, int* a, int* b) {
  *a = std::min(e->anchor, e->caret), *b = std::max(e->anchor, e->caret);
  *b = std::min<int>(*b, int(e->text.size()));
  return *b > *a;
}

bool readOnly(const HEDIT_T* e) { return e->style & HES_READONLY; }

int quietBeeps = 0;  // pasting types many characters: refusals stay quiet
void refuse() {
  if (!quietBeeps) heditBeep();
}

// Callers may pass a position outside the text, such as -1 from the left arrow at the start; it is
// clamped. With `extend` the anchor stays and the selection grows or shrinks.
void moveCaret(HEDIT_T* e, int to, bool extend) {
  e->caret = std::clamp(to, 0, int(e->text.size()));
  if (!extend) e->anchor = e->caret;
  heditScrollToCaret(e);
  heditPlaceCaret(e);
  heditRedraw(e);
}

// Passes the blanks first and then the word, so in "one two" it goes from 7 to 4 and from 4 to 0.
// Punctuation belongs to the word.
int wordLeft(const std::string& t, int pos) {
  while (pos > 0 && !std::isgraph(uint8_t(t[size_t(pos - 1)]))) --pos;
  while (pos > 0 && std::isgraph(uint8_t(t[size_t(pos - 1)]))) --pos;
  return pos;
}
// Passes the word and then the blanks, to stop at the start of the next word: from 0 to 4 in "one
// two".
int wordRight(const std::string& t, int pos) {
  int n = int(t.size());
  while (pos < n && std::isgraph(uint8_t(t[size_t(pos)]))) ++pos;
  while (pos < n && !std::isgraph(uint8_t(t[size_t(pos)]))) ++pos;
  return pos;
}

bool setClipboardText(HWND owner, const std::string& s) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  // The clipboard requires movable memory, and CF_TEXT ends at the terminator, hence the extra
  // byte.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(s.size() + 1));
  bool ok = false;
  if (mem) {
    char* p = static_cast<char*>(GlobalLock(mem));
    if (p) {
      std::memcpy(p, s.c_str(), s.size() + 1);
      GlobalUnlock(mem);
      ok = SetClipboardData(CF_TEXT, mem) != 0;
    }
    // Once SetClipboardData succeeds the system owns the block; it is freed here only if the
    // handover failed.
    if (!ok) GlobalFree(mem);
  }
  CloseClipboard();
  return ok;
}

std::string clipboardText(HWND owner) {
  std::string s;
  if (!OpenClipboard(owner)) return s;
  HANDLE h = GetClipboardData(CF_TEXT);
  if (h) {
    const char* p = static_cast<const char*>(GlobalLock(h));
    // Copied while the block is locked. The handle still belongs to the clipboard and must not be
    // freed.
    if (p) s = p;
    GlobalUnlock(h);
  }
  CloseClipboard();
  return s;
}
}  // namespace

// True means there was a selection, even if the type keeps its text, as 'b' does. Backspace and
// Delete rely on that to stop after one deletion.
bool heditDeleteSelection(HEDIT_T* e) {
  int a, b;
  if (!selection(e, &a, &b)) return false;
  std::string t = e->text;
  int caret = a;
  deleteRange(e, t, caret, a, b);
  applyEdit(e, t, caret);
  return true;
}

int heditTypeText(HEDIT_T* e, const char* text) {
  int accepted = 0;
  if (!text) return 0;
  // A counter rather than a flag, so a nested call doesn't bring the beeps back too early.
  ++quietBeeps;
  for (const char* p = text; *p; ++p) {
    // Line breaks, tabs and other control characters are dropped, so pasted text can't trigger a
    // backspace.
    if (uint8_t(*p) < 32) continue;
    if (heditChar(e, uint8_t(*p))) ++accepted;
  }
  --quietBeeps;
  return accepted;
}

LRESULT heditCopy(HEDIT_T* e, bool cut) {
  // Password text is never copied, not even by a plain copy.
  if ((e->style & HES_PASSWORD) || (cut && readOnly(e))) {
    heditBeep();
    return 0;
  }
  int a, b;
  if (!selection(e, &a, &b)) return 0;
  // The selection is deleted only after the clipboard has taken it; otherwise a failed cut would
  // lose the text.
  if (!setClipboardText(e->window, e->text.substr(size_t(a), size_t(b - a)))) return 0;
  if (cut) heditDeleteSelection(e);
  return 1;
}

LRESULT heditPaste(HEDIT_T* e) {
  if (readOnly(e)) {
    heditBeep();
    return 0;
  }
  std::string s = clipboardText(e->window);
  if (s.empty()) return 0;
  // The count is not passed on: the answer is 1 whenever the clipboard held text, even if each
  // character was refused.
  heditTypeText(e, s.c_str());
  return 1;
}

LRESULT heditClear(HEDIT_T* e) {
  if (readOnly(e)) {
    heditBeep();
    return 0;
  }
  return heditDeleteSelection(e) ? 1 : 0;
}

LRESULT heditChar(HEDIT_T* e, UINT code) {
  // Works once: heditKeyDown sets the flag for a key it has already handled, and the character
  // that follows is swallowed here.
  if (e->flags & HE_IGNORE_CHAR) {
    e->flags &= uint16_t(~HE_IGNORE_CHAR);
    return 0;
  }
  char c = char(code);
  if (c == '\t' || c == '\r' || c == 27 || (e->flags & HE_DISPLAY)) return 0;
  if (readOnly(e)) {
    refuse();
    return 0;
  }
  if (c == '\b') {
    if (heditDeleteSelection(e)) return 1;
    if (e->caret <= 0) {
      refuse();
      return 0;
    }
    // Backspace is a deletion one position to the left with `move` off, so the caret stays before
    // whatever remains, such as a separator.
    std::string t = e->text;
    int caret = e->caret - 1;
    if (!deleteAt(e, t, caret, false)) {
      refuse();
      return 0;
    }
    applyEdit(e, t, caret);
    return 1;
  }
  if (uint8_t(c) < 32 || uint8_t(c) == 127) return 0;
  if (e->style & HES_UPPERCASE) c = char(std::toupper(uint8_t(c)));
  if (e->style & HES_LOWERCASE) c = char(std::tolower(uint8_t(c)));
  // The typed character replaces the selection, except for 'b' and 'h', which replace their whole
  // text anyway. HE_QUIET is raised only around the deletion and then put back as it was. The
  // deletion stands even if the character is refused afterwards.
  if (e->type != 'b' && e->type != 'h') {
    uint16_t quiet = e->flags & HE_QUIET;
    e->flags |= HE_QUIET;
    heditDeleteSelection(e);
    e->flags = uint16_t((e->flags & ~HE_QUIET) | quiet);
  }
  // Typing works on copies, because a type may alter them before it refuses; they are dropped
  // unless the answer is 1.
  std::string t = e->text;
  int caret = e->caret;
  int r = typeChar(e, t, caret, c);
  if (r == 0) refuse();
  if (r <= 0) return 0;
  applyEdit(e, t, caret);
  return 1;
}

LRESULT heditKeyDown(HEDIT_T* e, UINT vkey) {
  if (e->flags & HE_DISPLAY) return 0;
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  // A reference, so it follows every change to the control's text; the Delete branch takes its own
  // copy before editing.
  const std::string& t = e->text;
  switch (vkey) {
  case VK_TAB:
    // A wParam of 1 asks the dialog for the previous control, 0 for the next. The owner is
    // notified after the focus request.
    SendMessageA(GetParent(e->window), WM_NEXTDLGCTL, shift ? 1 : 0, 0);
    heditNotify(e, shift ? HN_BACKTAB : HN_TAB);
    return 0;
  case VK_RETURN: heditNotify(e, HN_ENTER); return 0;
  case VK_ESCAPE: heditNotify(e, HN_ESCAPE); return 0;
  case VK_F1:
    heditNotify(e, HN_HELP);
    heditNotify(e, HN_ESCAPE);
    return 0;
  case VK_F2:
    heditCommit(e);
    heditShowValue(e);
    return 0;
  case VK_END: moveCaret(e, int(t.size()), shift); return 0;
  case VK_HOME: moveCaret(e, 0, shift); return 0;
  case VK_LEFT: case VK_UP: moveCaret(e, ctrl ? wordLeft(t, e->caret) : e->caret - 1, shift); return 0;
  case VK_RIGHT: case VK_DOWN: moveCaret(e, ctrl ? wordRight(t, e->caret) : e->caret + 1, shift); return 0;
  case VK_INSERT:
    if (ctrl) heditCopy(e, false);
    else if (shift) heditPaste(e);
    else SendMessageA(e->window, 1070, heditOverwrite ? 0 : 1, 0);
    return 0;
  case VK_DELETE: {
    if (shift) {
      heditCopy(e, true);
      return 0;
    }
    if (readOnly(e)) {
      refuse();
      return 0;
    }
    if (heditDeleteSelection(e)) return 0;
    std::string next = t;
    int caret = e->caret;
    // With `move` on, Delete steps over separators, literals and kept zeros, so holding the key
    // runs on through the text.
    if (!deleteAt(e, next, caret, true)) {
      refuse();
      return 0;
    }
    applyEdit(e, next, caret);
    return 0;
  }
  case VK_DECIMAL:
    // Types the locale's decimal character, whatever the keypad sends. The flag must be set
    // afterwards, or heditChar would swallow this very character.
    heditChar(e, uint8_t(maskLocale.decimal));
    e->flags |= HE_IGNORE_CHAR;  // the character the key also makes
    return 0;
  }
  if (ctrl) {
    switch (vkey) {
    case 'C':
      heditCopy(e, false);
      e->flags |= HE_IGNORE_CHAR;
      return 0;
    case 'V': heditPaste(e); return 0;
    case 'X': heditCopy(e, true); return 0;
    case 'Z':
      heditShowValue(e);
      e->flags &= uint16_t(~HE_CHANGED);
      // First drops any selection at the start, then extends to the end, so the whole text is
      // selected and the next character replaces it.
      moveCaret(e, 0, false);
      moveCaret(e, int(e->text.size()), true);
      return 0;
    }
  }
  return 0;
}
