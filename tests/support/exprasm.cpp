// Expression assembler: builder calls and the text form.
#include "exprasm.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "progasm.h"

namespace {
// With types below 26 the instruction words fall into separate ranges: push -52 to -27, pop -26 to
// -1, rows from 32, built-ins from 1024. Row 31 ends at 31 * 32 + 31 = 1023, and operation 32 plus
// the bias of 992 gives 1024, the next word.
enum : int32_t {
  PUSH_BASE = -52, POP_BASE = -26, ROW_SHIFT = 5, BUILTIN_BIAS = 992,
  ROW_CONSTANT = 1, ROW_FIELD = 2, ROW_MESSAGE = 3, ROW_ROUTINE = 4, ROW_OPERAND = 5,
  ROW_VARIABLE = 6, ROW_STORED = 7, ROW_OUTPUT = 31,
  OP_AND_JUMP = 68, OP_OR_JUMP = 69, OP_JUMP = 70, OP_FALSE_JUMP = 71, OP_CONVERT = 126,
  FIRST_BUILTIN = 32, LAST_BUILTIN = 171,
};

// Indexed by row number, so the order is part of the encoding; the empty entry keeps row 0 out of
// use.
const char* const ROW_NAMES[32] = {
    "",    "CONST", "FIELD", "MESSAGE", "ROUTINE", "OPERAND", "VAR", "STORED",
    "ADD", "SUB",   "MUL",   "DIV",     "IAND",    "IOR",     "MIN", "MAX",
    "NEG", "LT",    "LE",    "EQ",      "GE",      "GT",      "NE",  "ABS",
    "STRING", "DATE", "INTEGER", "NUMBER", "REAL", "ROUND", "LENGTH", "OUTPUT",
};

// Built-in operations 32 to 171 by the language's names.
const char* const OP_NAMES[LAST_BUILTIN - FIRST_BUILTIN + 1] = {
    "LOG", "EXP", "SIN", "ASIN", "COS", "ACOS", "TAN", "ATAN", "SQRT", "power", "UPPERCASE",
    "LOWERCASE", "TRIM", "ASCII", "CHARACTER", "NOT", "APPEND", "POS", "LEFT", "RIGHT", "PAD",
    "MID", "EVAL", "REPEAT", "REPLACE", "REPLACES", "INSERT", "REMOVE", "LTRIM", "RTRIM",
    "CENTER", "like", "escape", "subquery", "notquery", "subone", "and-jump", "or-jump", "jump",
    "false-jump", "", "push-argument", "pending-argument", "pending-string-argument",
    "push-string-argument", "save-argument-count", "restore-argument-count", "HI", "LOW",
    "RANDOM", "MOD", "OVERSTRIKE", "MATCHES", "CONTAINS", "KEY_PHYSICAL", "KEY_LOGICAL",
    "SYSCONF", "DEREFC", "DEREFW", "DEREFDW", "STOREC", "STOREW", "STOREDW", "MEMCOPY", "MEMSET",
    "MEMCOMPARE", "ALLOC", "FREE", "REALLOC", "DATEGETDAYOFWEEK", "DATEGETDAYOFYEAR",
    "DATEGETDAY", "DATEGETMONTH", "DATEGETYEAR", "DATEGETSECOND", "DATEGETMINUTE",
    "DATEGETHOUR", "ISDATEVALID", "SPANSECONDS", "SPANMINUTES", "SPANHOURS", "SPANDAYS",
    "SPANTOTALSECONDS", "SPANTOTALMINUTES", "SPANTOTALHOURS", "SPANTOTALDAYS",
    "CURRENTDATETIME", "ADDRESSOF", "DATESETDAY", "DATESETMONTH", "DATESETYEAR",
    "DATESETSECOND", "DATESETMINUTE", "DATESETHOUR", "CONVERT", "INVOKEXML", "CAST",
    "morvexargbyref", "NOVALUE", "ISNULLCOMOBJECT", "ISSAMECOMOBJECT", "NULLCOMOBJECT",
    "structrefarg", "arrayrefarg", "ISNULLROWID", "ISSAMEROWID", "NULLROWID", "GETROWID",
    "FINDBYROWID", "SERIALIZEROWID", "DESERIALIZEROWID", "SIZEOFARRAY", "RESIZEARRAY",
    "addressofstruct", "addressofarray", "structrefsizeofarray", "arrayrefsizeofarray",
    "structrefbyref", "arrayrefbyref", "CSTRINGLENGTH", "SIZEOFTYPE", "SORTARRAY", "sortarrayex",
    "COPYARRAY", "BINARYSEARCHARRAY", "binarysearcharrayex", "COUNTARRAY", "countarrayex",
    "SEARCHARRAY", "searcharrayex", "MINARRAY", "minarrayex", "MAXARRAY", "maxarrayex",
    "REVERSEARRAY", "SHUFFLEARRAY", "resizearrayex", "FILLARRAY", "fillarrayex", "",
};

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Types whose constants fit in the single word after the row word; constInt writes four bytes for
// the others.
bool oneWordType(int32_t t) {
  return t == PB_CHAR || t == PB_UCHAR || t == PB_SHORT || t == PB_USHORT || t == PB_BOOLEAN;
}
}  // namespace

// The table is all upper case, so only the argument is folded. Starting at 1 keeps an empty name
// from matching row 0.
int32_t exasmRowByName(const std::string& name) {
  std::string u = upper(name);
  for (int32_t r = 1; r < 32; ++r)
    if (u == ROW_NAMES[r]) return r;
  return -1;
}

int32_t exasmOpByName(const std::string& name) {
  std::string u = upper(name);
  // Empty entries mark numbers without a name and are skipped. Both sides are folded because the
  // table mixes cases. The index plus 32 is the operation: "and-jump" at index 36 gives 68, the
  // value of OP_AND_JUMP.
  for (int32_t i = 0; i <= LAST_BUILTIN - FIRST_BUILTIN; ++i)
    if (OP_NAMES[i][0] && u == upper(OP_NAMES[i])) return i + FIRST_BUILTIN;
  return -1;
}

// Packed BCD, most significant first: NUMBER 7 + 4 bytes, DECIMAL 8 + 8, then the sign.
std::vector<uint8_t> exasmDecimalRecord(int32_t type, const std::string& text) {
  // Every type other than PB_DECIMAL gets the 14 + 8 digit layout. "-12.5" then becomes six zero
  // bytes, 0x12, 0x50, three zero bytes and the sign byte 255, 12 bytes in all.
  bool decimal = type == PB_DECIMAL;
  const int intDigits = decimal ? 16 : 14, fracDigits = decimal ? 16 : 8;
  std::string whole, fraction;
  bool negative = false, inFraction = false;
  for (char c : text) {
    // A minus counts wherever it stands, and characters other than digits, minus and point are
    // skipped.
    if (c == '-') negative = true;
    else if (c == '.') inFraction = true;
    else if (std::isdigit(static_cast<unsigned char>(c))) (inFraction ? fraction : whole) += c;
  }
  // Too long a whole part loses its leading digits; too long a fraction is cut, not rounded.
  whole = whole.size() > size_t(intDigits) ? whole.substr(whole.size() - intDigits) : whole;
  fraction = fraction.substr(0, fracDigits);
  std::string digits = std::string(intDigits - whole.size(), '0') + whole + fraction +
                       std::string(fracDigits - fraction.size(), '0');
  std::vector<uint8_t> record((intDigits + fracDigits) / 2 + 1, 0);
  bool zero = true;
  for (size_t i = 0; i < digits.size(); i += 2) {
    record[i / 2] = uint8_t((digits[i] - '0') << 4 | (digits[i + 1] - '0'));
    if (record[i / 2]) zero = false;
  }
  // Zero takes sign byte 0 even when written with a minus, so it has one representation.
  record.back() = negative && !zero ? 255 : 0;
  return record;
}

ExprAsm& ExprAsm::word(int16_t w) {
  words_.push_back(w);
  return *this;
}
ExprAsm& ExprAsm::push(int32_t type) { return word(int16_t(PUSH_BASE + type)); }
ExprAsm& ExprAsm::pop(int32_t type) { return word(int16_t(POP_BASE + type)); }
ExprAsm& ExprAsm::row(int32_t r, int32_t type) { return word(int16_t(r << ROW_SHIFT | type)); }
ExprAsm& ExprAsm::op(int32_t operation) { return word(int16_t(operation + BUILTIN_BIAS)); }

// Packs bytes into words low byte first and pads an odd count with a zero: 0x41 0x42 0x43 becomes
// 0x4241, 0x0043. Numbers passed in by address keep the byte order of the host.
void ExprAsm::inlineBytes(const void* bytes, uint32_t size) {
  std::vector<uint8_t> b(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  if (b.size() & 1) b.push_back(0);
  for (size_t i = 0; i < b.size(); i += 2) words_.push_back(int16_t(b[i] | b[i + 1] << 8));
}

ExprAsm& ExprAsm::constInt(int32_t type, int32_t value) {
  row(ROW_CONSTANT, type);
  // Keeps the low 16 bits only.
  if (oneWordType(type)) return word(int16_t(value));
  inlineBytes(&value, 4);
  return *this;
}
ExprAsm& ExprAsm::constBig(int32_t type, int64_t value) {
  row(ROW_CONSTANT, type);
  inlineBytes(&value, 8);
  return *this;
}
ExprAsm& ExprAsm::constReal(double value) {
  row(ROW_CONSTANT, PB_REAL);
  inlineBytes(&value, 8);
  return *this;
}
ExprAsm& ExprAsm::constFloat(float value) {
  row(ROW_CONSTANT, PB_FLOAT);
  inlineBytes(&value, 4);
  return *this;
}
ExprAsm& ExprAsm::constString(const std::string& text) {
  row(ROW_CONSTANT, PB_STRING);
  // The length word counts the text without its padding, so "abc" gives 3 and then two words. It
  // has 16 bits, which limits a text to 65535 bytes.
  word(int16_t(uint16_t(text.size())));
  inlineBytes(text.data(), uint32_t(text.size()));
  return *this;
}
ExprAsm& ExprAsm::constRecord(int32_t type, const void* record, uint32_t size) {
  row(ROW_CONSTANT, type);
  inlineBytes(record, size);
  return *this;
}
ExprAsm& ExprAsm::constDecimalText(int32_t type, const std::string& text) {
  std::vector<uint8_t> r = exasmDecimalRecord(type, text);
  return constRecord(type, r.data(), uint32_t(r.size()));
}

ExprAsm& ExprAsm::field(int32_t type, int16_t file, int16_t number) {
  return row(ROW_FIELD, type).word(file).word(number);
}
ExprAsm& ExprAsm::message(int32_t type, int32_t number) {
  row(ROW_MESSAGE, type);
  inlineBytes(&number, 4);
  return *this;
}
ExprAsm& ExprAsm::routine(int32_t type, int32_t number) {
  row(ROW_ROUTINE, type);
  inlineBytes(&number, 4);
  return *this;
}
ExprAsm& ExprAsm::operand(int32_t type, const OPERAND_T& opnd) {
  uint8_t record[8] = {};
  std::memcpy(record, &opnd, sizeof opnd);
  row(ROW_OPERAND, type);
  inlineBytes(record, sizeof record);
  return *this;
}
ExprAsm& ExprAsm::variable(int32_t type, int32_t w) {
  row(ROW_VARIABLE, type);
  inlineBytes(&w, 4);
  return *this;
}
ExprAsm& ExprAsm::stored(int32_t type, int32_t offset) {
  row(ROW_STORED, type);
  inlineBytes(&offset, 4);
  return *this;
}
ExprAsm& ExprAsm::output(int32_t type) { return row(ROW_OUTPUT, type); }
// The target type travels as an integer constant ahead of the operation, the source type as a bare
// word behind it: five words in all.
ExprAsm& ExprAsm::convert(int32_t from, int32_t to) {
  constInt(PB_INTEGER, to);
  op(OP_CONVERT);
  return word(int16_t(from));
}

ExprAsm& ExprAsm::label(const std::string& name) {
  // The label names the next word to be added. Defining a name again moves it, for earlier jumps
  // too, since they are resolved only in code().
  labels_[name] = words_.size();
  return *this;
}
ExprAsm& ExprAsm::jump(int32_t operation, const std::string& target) {
  op(operation);
  // Taken after op(), so the fixup points at the placeholder word and not at the operation.
  fixups_.emplace_back(words_.size(), target);
  return word(0);
}

// Patches a copy, so the builder can be extended and asked again. For a jump, one PUSH and then
// the label, the offset word is word 1 and the label word 3, so 2 is stored; a backward jump gives
// a negative number. An unknown label sets error but still returns code with a 0 offset, so
// callers must look at error. The closing 0 word is what a label at the end points to.
std::vector<int16_t> ExprAsm::code() {
  std::vector<int16_t> out = words_;
  for (const auto& [at, name] : fixups_) {
    auto it = labels_.find(name);
    if (it == labels_.end()) {
      if (error.empty()) error = "unknown label " + name;
      continue;
    }
    out[at] = int16_t(int32_t(it->second) - int32_t(at));   // words from the offset word
  }
  out.push_back(0);
  return out;
}

std::vector<uint8_t> ExprAsm::bytes() {
  std::vector<int16_t> w = code();
  std::vector<uint8_t> b(w.size() * 2);
  for (size_t i = 0; i < w.size(); ++i) {
    b[2 * i] = uint8_t(w[i] & 0xFF);
    b[2 * i + 1] = uint8_t(uint16_t(w[i]) >> 8);
  }
  return b;
}

// An unresolved label does not stop the bytes from being added; check code.error afterwards.
uint32_t exasmAddToData(ProgBuilder& builder, ExprAsm& code) {
  std::vector<uint8_t> b = code.bytes();
  return builder.addBytes(b);
}

// ---- Text form ---------------------------------------------------------------

namespace {
// Splits a statement into tokens; a "quoted" token keeps its quotes.
std::vector<std::string> tokens(const std::string& s, std::string* error) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    if (std::isspace(static_cast<unsigned char>(s[i]))) {
      ++i;
      continue;
    }
    if (s[i] == '"') {
      // Only the opening quote is kept, as the mark by which statement() tells a text from a bare
      // word; the closing one is dropped.
      std::string t = "\"";
      ++i;
      while (i < s.size() && s[i] != '"') {
        char c = s[i++];
        // Besides \n and \t, \x takes exactly two characters as hex, so \x41 is "A"; any other
        // escaped character, such as a quote or backslash, stands for itself.
        if (c == '\\' && i < s.size()) {
          char e = s[i++];
          if (e == 'n') c = '\n';
          else if (e == 't') c = '\t';
          else if (e == 'x' && i + 1 < s.size()) {
            c = char(std::strtol(s.substr(i, 2).c_str(), nullptr, 16));
            i += 2;
          } else c = e;
        }
        t += c;
      }
      if (i >= s.size()) *error = "unterminated text";
      ++i;
      out.push_back(t);
      continue;
    }
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Base 0 also accepts 0x for hex and a leading 0 for octal, so "010" is 8. The whole token must be
// used up, which rejects "12.5". *v may be written even on failure.
bool number(const std::string& t, int64_t* v) {
  if (t.empty()) return false;
  char* end = nullptr;
  *v = std::strtoll(t.c_str(), &end, 0);
  return *end == 0;
}

bool typeOf(const std::string& t, int32_t* type) {
  int64_t v;
  // A number is taken as the type id without a range check; names are tried only when it is not a
  // number.
  if (number(t, &v)) {
    *type = int32_t(v);
    return true;
  }
  uint8_t id;
  if (!pasmTypeByName(t, &id)) return false;
  *type = id;
  return true;
}

// One statement into the builder; an error text on failure.
std::string statement(std::vector<std::string> t, ExprAsm& a) {
  // Callers pass at least one token. Only one label can precede a statement, and a lone ":" is not
  // a label.
  if (t[0].size() > 1 && t[0].back() == ':') {   // a label, maybe before a statement
    a.label(t[0].substr(0, t[0].size() - 1));
    t.erase(t.begin());
    if (t.empty()) return "";
  }
  std::string m = upper(t[0]);
  // n counts the statement name as well, hence n - 1 in the message; an empty result means the
  // count is right.
  auto need = [&](size_t n) { return t.size() == n ? std::string() : "expects " + std::to_string(n - 1) + " operands"; };
  int64_t v = 0, w = 0;
  int32_t type = 0, type2 = 0;
  if (m == "WORD") {
    if (t.size() != 2 || !number(t[1], &v)) return "WORD expects a number";
    a.word(int16_t(v));
    return "";
  }
  if (m == "OP") {
    if (t.size() != 2) return need(2);
    // A number is used as given, without checking it against the table; only negative values fail.
    int32_t n = number(t[1], &v) ? int32_t(v) : exasmOpByName(t[1]);
    if (n < 0) return "unknown operation " + t[1];
    a.op(n);
    return "";
  }
  if (m == "JUMP" || m == "ANDJUMP" || m == "ORJUMP" || m == "FALSEJUMP") {
    if (t.size() != 2) return need(2);
    int32_t n = m == "JUMP" ? OP_JUMP : m == "ANDJUMP" ? OP_AND_JUMP : m == "ORJUMP" ? OP_OR_JUMP : OP_FALSE_JUMP;
    a.jump(n, t[1]);
    return "";
  }
  if (m == "ROW") {
    if (t.size() != 3 || !number(t[1], &v) || !typeOf(t[2], &type)) return "ROW expects a row and a type";
    a.row(int32_t(v), type);
    return "";
  }
  // The statements handled above have no type as their second token; all that follow do.
  if (t.size() < 2 || !typeOf(t[1], &type)) return "unknown or missing type";
  // The word is added before the count is checked, so a failed statement can leave code behind;
  // discard the builder after an error.
  if (m == "PUSH") return a.push(type), need(2);
  if (m == "POP") return a.pop(type), need(2);
  if (m == "CONVERT") {
    if (t.size() != 3 || !typeOf(t[2], &type2)) return "CONVERT expects two types";
    a.convert(type, type2);
    return "";
  }
  if (m == "CONST") {
    if (t.size() != 3) return need(3);
    const std::string& s = t[2];
    if (type == PB_STRING) {
      if (s.empty() || s[0] != '"') return "STRING constant expects a text";
      a.constString(s.substr(1));
    } else if (type == PB_REAL) {
      a.constReal(std::strtod(s.c_str(), nullptr));
    } else if (type == PB_FLOAT) {
      a.constFloat(std::strtof(s.c_str(), nullptr));
    } else if (type == PB_NUMBER || type == PB_DATE || type == PB_DECIMAL) {
      // These types keep the decimal text and go through the BCD record, so no digit passes
      // through a binary floating-point value.
      a.constDecimalText(type, s);
    } else if (type == PB_BIGINT || type == PB_UBIGINT || type == PB_CURRENCY) {
      // The integer is stored as written, without scaling, also for PB_CURRENCY; a decimal point
      // is an error.
      if (!number(s, &v)) return "bad number " + s;
      a.constBig(type, v);
    } else {
      if (!number(s, &v)) return "bad number " + s;
      a.constInt(type, int32_t(v));
    }
    return "";
  }
  if (m == "FIELD") {
    if (t.size() != 4 || !number(t[2], &v) || !number(t[3], &w)) return "FIELD expects a file and a field";
    a.field(type, int16_t(v), int16_t(w));
    return "";
  }
  if (m == "OPERAND") {
    if (t.size() != 5 || !number(t[2], &v) || !number(t[3], &w) || !typeOf(t[4], &type2))
      return "OPERAND expects a class, a value and a type";
    a.operand(type, pbOperand(uint8_t(v), int32_t(w), uint8_t(type2)));
    return "";
  }
  // CONST, FIELD and OPERAND have returned by now. Four of the remaining rows carry a 32-bit
  // number; the rest are a single word, so ADD with type 4 gives 8 * 32 + 4 = 260.
  int32_t r = exasmRowByName(m);
  if (r == ROW_MESSAGE || r == ROW_ROUTINE || r == ROW_VARIABLE || r == ROW_STORED) {
    if (t.size() != 3 || !number(t[2], &v)) return m + " expects a number";
    if (r == ROW_MESSAGE) a.message(type, int32_t(v));
    else if (r == ROW_ROUTINE) a.routine(type, int32_t(v));
    else if (r == ROW_VARIABLE) a.variable(type, int32_t(v));
    else a.stored(type, int32_t(v));
    return "";
  }
  if (r < 0) return "unknown statement " + t[0];
  a.row(r, type);
  return need(2);
}
}  // namespace

bool exasmAssemble(const std::string& text, ExprAsm& out) {
  // Line breaks become separators before quotes are looked at, so a break inside a text has to be
  // written as \n.
  std::string normal = text;
  for (char& c : normal)
    if (c == '\n') c = ';';
  // Split on ";" outside texts.
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < normal.size(); ++i) {
    char c = normal[i];
    // A quote after a backslash does not end the text, so a ";" behind it still belongs to the
    // text.
    if (c == '"' && (i == 0 || normal[i - 1] != '\\')) quoted = !quoted;
    if (c == ';' && !quoted) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last statement needs no separator. Empty parts produce no code but count in the error
  // number: an error on the third line is reported as statement 3 even if the second is blank.
  parts.push_back(cur);
  for (size_t n = 0; n < parts.size(); ++n) {
    std::string error;
    std::vector<std::string> t = tokens(parts[n], &error);
    if (error.empty() && !t.empty()) error = statement(t, out);
    if (!error.empty()) {
      out.error = "statement " + std::to_string(n + 1) + ": " + error;
      return false;
    }
  }
  return true;
}

// Errors surface at two points: bad statements while assembling, unknown labels only once code()
// resolves the jumps, hence the second check. An empty vector means failure, since good code holds
// at least the closing 0. error may be null and is left untouched on success.
std::vector<int16_t> exasmCode(const std::string& text, std::string* error) {
  ExprAsm a;
  if (!exasmAssemble(text, a)) {
    if (error) *error = a.error;
    return {};
  }
  std::vector<int16_t> code = a.code();
  if (!a.error.empty()) {
    if (error) *error = a.error;
    return {};
  }
  return code;
}
