// Text assembler: two passes over the source. The first declares the data,
// argument lists, pages, symbols and header settings and numbers the command
// lines (so labels may be used before they are defined); the second writes
// the command records.
#include "progasm.h"

#include "exprasm.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
// Keeping the quoted flag apart from the text lets "" and ".x" in quotes stay texts and not become
// an empty word or a directive. An unquoted token holds at least one character, so code that reads
// text[0] after testing quoted needs no check for empty.
struct PASM_TOKEN_T {
  std::string text;
  bool quoted;
};

struct PASM_CODE_NAME_T {
  const char* name;
  int32_t code;
};

// Command names by code. Flow commands, then moves and counters.
const PASM_CODE_NAME_T CODE_NAMES[] = {
    {"NOP", 0},        {"END", 64},        {"JUMP", 65},       {"GOSUB", 66},      {"RETURN", 67},
    {"TRACE", 68},     {"CHAIN", 69},      {"KEYCHECK", 70},   {"ERROR", 71},      {"ERROFF", 72},
    {"RUN", 73},       {"OPTSET", 74},     {"OPTCLEAR", 75},   {"TRAP", 76},       {"EVAL", 77},
    {"RETRY", 78},     {"RETRYRESET", 79}, {"RETRYSTATE", 80}, {"UNWIND", 81},     {"RETRYPOLL", 82},
    {"ERRABORT", 83},  {"ABORT", 84},      {"BREAK", 85},      {"OOBMESSAGE", 86}, {"MOVESTR", 128},
    {"MOVENUM", 129},  {"MOVEINT", 130},   {"INC", 131},       {"MOVEDATE", 132},  {"MOVEREAL", 133},
    {"MOVE", 134},     {"DEC", 135},       {"ARRAYDESC", 136},
};

struct PASM_TYPE_NAME_T {
  const char* name;
  uint8_t type;
};

const PASM_TYPE_NAME_T TYPE_NAMES[] = {
    {"STRING", PB_STRING},     {"NUMBER", PB_NUMBER},   {"DATE", PB_DATE},         {"INTEGER", PB_INTEGER},
    {"BIGINT", PB_BIGINT},     {"REAL", PB_REAL},       {"LOGICAL", PB_LOGICAL},   {"ADDRESS", PB_ADDRESS},
    {"TIME", PB_TIME},         {"DATETIME", PB_DATETIME}, {"FLOAT", PB_FLOAT},     {"CHAR", PB_CHAR},
    {"UCHAR", PB_UCHAR},       {"SHORT", PB_SHORT},     {"USHORT", PB_USHORT},     {"UINTEGER", PB_UINTEGER},
    {"BOOLEAN", PB_BOOLEAN},   {"UBIGINT", PB_UBIGINT}, {"CURRENCY", PB_CURRENCY}, {"STRUCT", PB_STRUCT},
    {"TIMESPAN", PB_TIMESPAN}, {"ARRAY", PB_ARRAY},     {"DECIMAL", PB_DECIMAL},   {"VARIANT", PB_VARIANT},
    {"ROWID", PB_ROWID},
};

// Operand kinds by prefix: class and default type.
struct PASM_OPERAND_KIND_T {
  // Compared with the lower-cased operand text, so a prefix here must be written in lower case.
  const char* prefix;
  uint8_t opClass;
  uint8_t type;
};

// The kinds whose part after the colon is one number or name. indicator, field and class read that
// part in another way and have branches of their own in pasmOperand.
const PASM_OPERAND_KIND_T OPERAND_KINDS[] = {
    {"const", PB_CLASS_CONSTANT, PB_INTEGER},   {"sysint", PB_CLASS_SYSINT, PB_INTEGER},
    {"ind", PB_CLASS_SYSINT, PB_LOGICAL},       {"data", PB_CLASS_DATA, PB_STRING},
    {"stack", PB_CLASS_STACK, PB_INTEGER},      {"stackref", PB_CLASS_STACK_REF, PB_INTEGER},
    {"expr", PB_CLASS_EXPRESSION, PB_STRING},   {"form", PB_CLASS_FORM_TEXT, PB_STRING},
    {"formnum", PB_CLASS_FORM_NUMBER, PB_NUMBER}, {"formreal", PB_CLASS_FORM_REAL, PB_REAL},
};

// Header fields settable by name: offset, width in bytes, and whether the
// layout computes it (then it is written over the layout).
struct PASM_HEADER_FIELD_T {
  const char* name;
  uint32_t offset;
  uint8_t width;
  bool layout;
};

// The names are matched against lower-cased text. The version takes four entries because it is
// written as four separate 16-bit words, two bytes apart.
const PASM_HEADER_FIELD_T HEADER_FIELDS[] = {
    {"format", PH_FORMAT, 4, false},          {"mark252", PH_MARK_252, 1, false},
    {"mark253", PH_MARK_253, 1, false},       {"version0", PH_VERSION, 2, false},
    {"version1", PH_VERSION + 2, 2, false},   {"version2", PH_VERSION + 4, 2, false},
    {"version3", PH_VERSION + 6, 2, false},   {"trapline", PH_TRAP_LINE, 4, false},
    {"sysinthigh", PH_SYSINT_HIGH, 4, false}, {"resourcedir", PH_RESOURCE_DIR, 4, false},
    {"resourcevalue", PH_RESOURCE_VALUE, 4, false},
    {"commandcount", PH_COMMAND_COUNT, 4, true}, {"datacount", PH_DATA_COUNT, 4, true},
    {"pagecount", PH_PAGE_COUNT, 4, true},    {"fieldcount", PH_FIELD_COUNT, 4, true},
    {"arglistcount", PH_ARGLIST_COUNT, 4, true}, {"commandblock", PH_COMMAND_BLOCK, 4, true},
    {"datablock", PH_DATA_BLOCK, 4, true},    {"fieldblock", PH_FIELD_BLOCK, 4, true},
    {"pageblock", PH_PAGE_BLOCK, 4, true},    {"symbolblock", PH_SYMBOL_BLOCK, 4, true},
    {"arglistblock", PH_ARGLIST_BLOCK, 4, true}, {"messagecount", PH_MESSAGE_COUNT, 4, true},
};

// A compare code holds c in bits 0 to 5 and the indicator in bits 6 to 12. These two flags take
// bits 13 and 14, so no part overlaps another and the sign bit of the 16-bit code stays clear.
const int32_t COMPARE_BIT = 0x4000, COMPARE_NOT = 0x2000;
const uint32_t MAX_TESTS = 3;

// The table is filled from CODE_NAMES on the first call and handed out by reference, so a name put
// in by pasmAddCodeName stays for every later assembly in the process.
std::map<std::string, int32_t>& pasmCodeTable() {
  static std::map<std::string, int32_t> table = [] {
    std::map<std::string, int32_t> t;
    for (const auto& c : CODE_NAMES) t[c.name] = c.code;
    return t;
  }();
  return table;
}

std::string pasmUpper(std::string s) {
  // The cast matters for bytes above 0x7F: where char is signed they would reach toupper as
  // negative values, which it does not allow.
  for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string pasmLower(std::string s) {
  for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts a whole string that is a number from INT32_MIN to UINT32_MAX, so a 32-bit value can be
// written signed or unsigned. *v is left alone on failure.
bool pasmParseNumber(const std::string& s, int64_t* v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x10" is 16, "010" is octal and gives 8, "10" is 10.
  const long long n = strtoll(s.c_str(), &end, 0);
  if (errno || *end != 0 || n < INT32_MIN || n > UINT32_MAX) return false;
  *v = n;
  return true;
}

// The assembler's state for one source text.
struct PASM_STATE_T {
  ProgBuilder* b;
  PASM_OUTPUT_T* out;
  std::map<std::string, uint8_t> dataType;   // declared type of each data name
  uint32_t lineNo = 0;                        // source line being read
  // Only .field lines may add to the open page. Another directive, a label or a command sets this
  // back to 0, while blank lines, debug directives and .expr blocks leave it as it is.
  int32_t plainPage = 0;                      // open page without a text, 0 none

  // The result is false in every case, so a caller can report and leave in one return statement.
  // lineNo must already name the line at fault, and a second call replaces the first message.
  bool fail(const std::string& message) {
    out->errorLine = lineNo;
    out->error = "line " + std::to_string(lineNo) + ": " + message;
    return false;
  }

  // Labels, data and argument lists share one set of names. Because a name can be in just one of
  // the three tables, the order in which value() searches them does not change its result.
  bool defined(const std::string& name) const {
    return out->labels.count(name) || out->data.count(name) || out->argLists.count(name);
  }

  // A number or a name (label, data name, argument-list name).
  bool value(const std::string& s, int32_t* v) {
    // Numbers are tried first, which cannot hide a name since names do not begin with a digit.
    // 0xFFFFFFFF passes as a number and becomes -1 in *v.
    int64_t n;
    if (pasmParseNumber(s, &n)) {
      *v = int32_t(n);
      return true;
    }
    // In pass 2 all labels are known, so a command may name one defined further down. Directives
    // resolve their operands during pass 1 and see only what was declared above them. The comma
    // expression stores the value and then returns true.
    if (auto it = out->labels.find(s); it != out->labels.end()) return *v = int32_t(it->second), true;
    if (auto it = out->data.find(s); it != out->data.end()) return *v = int32_t(it->second), true;
    if (auto it = out->argLists.find(s); it != out->argLists.end()) return *v = int32_t(it->second), true;
    return fail("unknown name '" + s + "'");
  }

  // For places that take a literal number only; unlike value(), it does not look names up. `what`
  // goes into the message.
  bool number(const std::string& s, int64_t* v, const char* what) {
    if (pasmParseNumber(s, v)) return true;
    return fail(std::string("bad ") + what + " '" + s + "'");
  }
};

// On entry *i is the index of the opening quote; on success it is moved just past the closing one.
// False means that the line ended first, and *i is then unchanged.
bool pasmUnescape(const std::string& line, size_t* i, std::string* text) {
  for (size_t j = *i + 1; j < line.size(); j++) {
    char c = line[j];
    if (c == '"') {
      *i = j + 1;
      return true;
    }
    if (c == '\\' && j + 1 < line.size()) {
      const char e = line[++j];
      if (e == 'n') c = '\n';
      else if (e == 't') c = '\t';
      else if (e == 'x' && j + 2 < line.size() && isxdigit(static_cast<unsigned char>(line[j + 1])) &&
               isxdigit(static_cast<unsigned char>(line[j + 2]))) {
        c = char(strtol(line.substr(j + 1, 2).c_str(), nullptr, 16));
        // Skips the two digits; the loop's own j++ then moves on to the character after them.
        j += 2;
      } else c = e;
    }
    text->push_back(c);
  }
  return false;
}

// Splits a line into tokens; ";" outside quotes ends it.
bool pasmTokenize(PASM_STATE_T& st, const std::string& line, std::vector<PASM_TOKEN_T>* toks) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // This test is reached only between tokens. A ";" within quotes has been taken by pasmUnescape
    // as part of the text, and one that touches a word ends that word first.
    if (c == ';') break;
    if (isspace(static_cast<unsigned char>(c))) {
      i++;
      continue;
    }
    PASM_TOKEN_T t{"", false};
    if (c == '"') {
      t.quoted = true;
      if (!pasmUnescape(line, &i, &t.text)) return st.fail("unterminated text");
    } else {
      while (i < line.size() && !isspace(static_cast<unsigned char>(line[i])) && line[i] != ';') {
        // A quote must begin a token, so ab"c" is refused and not split in two.
        if (line[i] == '"') return st.fail("text inside a word");
        t.text.push_back(line[i++]);
      }
    }
    toks->push_back(t);
  }
  return true;
}

// The only colon must be the last character, so "loop:" is a label while "data:x" and "class:3:x"
// are not. Both passes ask this function, which keeps the command numbers of pass 1 in step with
// pass 2.
bool pasmIsLabel(const std::vector<PASM_TOKEN_T>& toks) {
  if (toks.empty() || toks[0].quoted) return false;
  const std::string& s = toks[0].text;
  return s.size() > 1 && s.back() == ':' && s.find(':') == s.size() - 1 && s[0] != '.' && s[0] != '[';
}

// A name cannot be mistaken for a number, and it cannot contain ":", "/" or ".", the characters at
// which pasmOperand cuts its text.
bool pasmValidName(const std::string& s) {
  if (s.empty() || !(isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Besides the names, a number from 0 to 255 is taken as the type byte itself, so a type without a
// name in TYPE_NAMES can still be written.
bool pasmTypeToken(PASM_STATE_T& st, const std::string& s, uint8_t* type) {
  if (pasmTypeByName(s, type)) return true;
  int64_t n;
  if (pasmParseNumber(s, &n) && n >= 0 && n <= 0xFF) return *type = uint8_t(n), true;
  return st.fail("unknown type '" + s + "'");
}

// Takes three forms in this order: a plain number that fits 16 signed bits, a CMP/ind/c code with
// an optional /NOT, or a name from the code table. Case does not matter.
bool pasmCode(PASM_STATE_T& st, const std::string& s, int16_t* code) {
  int64_t n;
  if (pasmParseNumber(s, &n)) {
    if (n < INT16_MIN || n > INT16_MAX) return st.fail("command code out of range '" + s + "'");
    return *code = int16_t(n), true;
  }
  const std::string u = pasmUpper(s);
  // "cmp/5/2/not" gives the parts 5, 2 and NOT, and then 0x4000 | 0x140 | 2 | 0x2000 = 0x6142.
  if (u.rfind("CMP/", 0) == 0) {
    std::vector<std::string> parts;
    std::stringstream ss(u.substr(4));
    for (std::string p; std::getline(ss, p, '/');) parts.push_back(p);
    // The limits 127 and 63 are what seven and six bits can hold; a larger value would run into
    // the next part of the code.
    int64_t ind, c;
    if (parts.size() < 2 || parts.size() > 3 || !pasmParseNumber(parts[0], &ind) || !pasmParseNumber(parts[1], &c) ||
        ind < 0 || ind > 127 || c < 0 || c > 63 || (parts.size() == 3 && parts[2] != "NOT"))
      return st.fail("bad compare code '" + s + "'");
    *code = int16_t(COMPARE_BIT | (ind << 6) | c | (parts.size() == 3 ? COMPARE_NOT : 0));
    return true;
  }
  int32_t v = 0;
  if (!pasmCodeByName(u, &v)) return st.fail("unknown command '" + s + "'");
  *code = int16_t(v);
  return true;
}

// Reads "none" or KIND:VALUE followed by any number of /SUFFIX parts, such as
// data:name/INTEGER/INDIRECT. *op is written only when the whole operand is good.
bool pasmOperand(PASM_STATE_T& st, const std::string& s, OPERAND_T* op) {
  if (pasmLower(s) == "none") return *op = pbNone(), true;
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return st.fail("bad operand '" + s + "'");
  const std::string kind = pasmLower(s.substr(0, colon));
  std::string rest = s.substr(colon + 1);
  std::vector<std::string> suffixes;
  {
    // The stream has its own copy of the text, so `rest` can be overwritten with the part before
    // the first "/". What follows goes to suffixes.
    std::stringstream ss(rest);
    std::string p;
    std::getline(ss, rest, '/');
    while (std::getline(ss, p, '/')) suffixes.push_back(p);
  }
  int32_t v = 0;
  uint8_t opClass = PB_CLASS_NONE, type = 0;
  bool known = false;
  for (const auto& k : OPERAND_KINDS) {
    if (kind != k.prefix) continue;
    known = true;
    opClass = k.opClass;
    type = k.type;
    if (!st.value(rest, &v)) return false;
    // A declared data name brings its own type. An offset given as a number is not in dataType and
    // keeps the default, PB_STRING.
    if (kind == "data")
      if (auto it = st.dataType.find(rest); it != st.dataType.end()) type = it->second;
  }
  if (!known) {
    if (kind == "indicator") {
      // For an indicator the number goes into the type byte, and the operand's value stays 0.
      int32_t n = 0;
      if (!st.value(rest, &n)) return false;
      opClass = PB_CLASS_INDICATOR;
      type = uint8_t(n);
    } else if (kind == "field") {
      // "field:3.7" puts file 3 in the low and field 7 in the high 16 bits: 3 | 7 << 16 =
      // 0x00070003.
      const size_t dot = rest.find('.');
      int64_t file, fld;
      if (dot == std::string::npos || !pasmParseNumber(rest.substr(0, dot), &file) ||
          !pasmParseNumber(rest.substr(dot + 1), &fld) || file < 0 || file > 0xFFFF || fld < 0 || fld > 0xFFFF)
        return st.fail("bad field operand '" + s + "'");
      opClass = PB_CLASS_FIELD;
      v = int32_t(uint32_t(file) | (uint32_t(fld) << 16));
    } else if (kind == "class") {
      // "class:N:VALUE" sets the class byte directly, for classes without a prefix of their own.
      // The type stays 0 unless a suffix gives one.
      const size_t c2 = rest.find(':');
      int64_t cls;
      if (c2 == std::string::npos || !pasmParseNumber(rest.substr(0, c2), &cls) || cls < 0 || cls > 255)
        return st.fail("bad class operand '" + s + "'");
      opClass = uint8_t(cls);
      if (!st.value(rest.substr(c2 + 1), &v)) return false;
    } else {
      return st.fail("unknown operand kind '" + kind + "'");
    }
  }
  // A type suffix replaces the type but keeps PB_INDIRECT, so /INTEGER/INDIRECT and
  // /INDIRECT/INTEGER give the same byte. /INDIRECT alone keeps the declared or default type.
  for (const std::string& suf : suffixes) {
    if (pasmUpper(suf) == "INDIRECT") {
      type = uint8_t(type | PB_INDIRECT);
    } else {
      uint8_t t;
      if (!pasmTypeToken(st, suf, &t)) return false;
      type = uint8_t((type & PB_INDIRECT) | t);
    }
  }
  *op = pbOperand(opClass, v, type);
  return true;
}

// "[122]", "[!5,7]": appends test bytes.
bool pasmTests(PASM_STATE_T& st, const std::string& s, std::vector<uint8_t>* tests) {
  // Three characters are the least that can hold a test, so "[]" is refused here.
  if (s.size() < 3 || s.front() != '[' || s.back() != ']') return st.fail("bad indicator test '" + s + "'");
  std::stringstream ss(s.substr(1, s.size() - 2));
  for (std::string p; std::getline(ss, p, ',');) {
    // A leading "!" asks for the indicator to be off: "[!5,7]" appends pbOff(5) and then pbOn(7).
    bool off = false;
    if (!p.empty() && p[0] == '!') {
      off = true;
      p.erase(0, 1);
    }
    int64_t n;
    if (!pasmParseNumber(p, &n) || n < 1 || n > 127) return st.fail("bad indicator test '" + s + "'");
    // `tests` collects over all bracket groups of a command, so "[1,2] [3,4]" fails at the 4
    // although neither group is too long.
    if (tests->size() == MAX_TESTS) return st.fail("more than three indicator tests");
    tests->push_back(off ? pbOff(uint8_t(n)) : pbOn(uint8_t(n)));
  }
  return true;
}

// Adds exactly one record for a line that has a command and none for a label alone. Pass 1 counts
// by the same rule, and the labels are right only as long as the two agree.
bool pasmCommand(PASM_STATE_T& st, const std::vector<PASM_TOKEN_T>& toks, size_t first) {
  if (first >= toks.size()) return true;   // a label alone names the next command line
  int16_t code = 0;
  if (toks[first].quoted) return st.fail("text as command");
  if (!pasmCode(st, toks[first].text, &code)) return false;
  OPERAND_T ops[2] = {pbNone(), pbNone()};
  std::vector<uint8_t> tests;
  size_t nOps = 0;
  for (size_t i = first + 1; i < toks.size(); i++) {
    if (toks[i].quoted) return st.fail("text as operand");
    const std::string& t = toks[i].text;
    if (t[0] == '[') {
      if (!pasmTests(st, t, &tests)) return false;
    } else {
      // Operands come first and indicator tests last. An operand that is left out stays pbNone().
      if (!tests.empty()) return st.fail("operand after indicator tests");
      if (nOps == 2) return st.fail("more than two operands");
      if (!pasmOperand(st, t, &ops[nOps++])) return false;
    }
  }
  st.b->add(code, ops[0], ops[1], tests);
  return true;
}

// All three name tables are filled through here, so the checks for a valid and unused name hold
// for each of them.
bool pasmDefine(PASM_STATE_T& st, const std::string& name, std::map<std::string, uint32_t>& table, uint32_t v) {
  if (!pasmValidName(name)) return st.fail("bad name '" + name + "'");
  if (st.defined(name)) return st.fail("'" + name + "' defined twice");
  table[name] = v;
  return true;
}

// The counts include the directive itself: a directive with one argument needs 2. SIZE_MAX as
// `max` means no upper limit.
bool pasmNeed(PASM_STATE_T& st, const std::vector<PASM_TOKEN_T>& t, size_t min, size_t max) {
  if (t.size() < min || t.size() > max) return st.fail(t[0].text + ": wrong number of arguments");
  return true;
}

// A name that may still be declared.
bool pasmNewName(PASM_STATE_T& st, const std::string& name) {
  // Callers ask this before they add anything to the builder. The offset passed to pasmDeclareData
  // is made by an add call that runs before the checks inside it, so without this step a refused
  // name would leave its data behind.
  if (!pasmValidName(name)) return st.fail("bad name '" + name + "'");
  if (st.defined(name)) return st.fail("'" + name + "' defined twice");
  return true;
}

// Enters the offset and the type together, so that pasmOperand finds a type for each declared data
// name.
bool pasmDeclareData(PASM_STATE_T& st, const std::string& name, uint8_t type, uint32_t offset) {
  if (!pasmDefine(st, name, st.out->data, offset)) return false;
  st.dataType[name] = type;
  return true;
}

bool pasmField(PASM_STATE_T& st, const std::vector<PASM_TOKEN_T>& t) {
  if (st.plainPage == 0) return st.fail(".field outside a page without a text");
  int64_t len;
  // The size is tested first so that t[1] exists. A bad number has already been reported by
  // number(), hence the plain false.
  if (t.size() < 2 || !st.number(t[1].text, &len, "field length")) return t.size() < 2 ? st.fail(".field: no length") : false;
  if (len < 0 || len > 255) return st.fail("field length out of range");
  PB_FIELD_T f;
  f.length = uint8_t(len);
  f.page = int16_t(st.plainPage);
  // Options are written key=value in any order. The values go through value(), so check= can take
  // the name of data declared further up.
  for (size_t i = 2; i < t.size(); i++) {
    const size_t eq = t[i].text.find('=');
    if (eq == std::string::npos) return st.fail("bad field option '" + t[i].text + "'");
    const std::string key = pasmLower(t[i].text.substr(0, eq));
    int32_t v = 0;
    if (!st.value(t[i].text.substr(eq + 1), &v)) return false;
    if (key == "kind") f.kind = uint8_t(v);
    else if (key == "row") f.row = uint8_t(v);
    else if (key == "column") f.column = uint8_t(v);
    else if (key == "colour") f.colour = uint8_t(v);
    else if (key == "flags") f.flags = uint32_t(v);
    else if (key == "type") f.valueType = uint8_t(v);
    else if (key == "check") f.checkOffset = uint32_t(v);
    else return st.fail("unknown field option '" + key + "'");
  }
  PB_PAGE_T& p = st.b->page(uint32_t(st.plainPage));
  const uint32_t n = st.b->addField(f);
  // A page with no fields has lastField one below firstField. With 4 fields in the builder a page
  // opens as 5..4; if addField then returns 5 the range becomes 5..5, and the next field makes it
  // 5..6.
  if (p.lastField < p.firstField) p.firstField = uint16_t(n);
  p.lastField = uint16_t(n);
  return true;
}

bool pasmHeader(PASM_STATE_T& st, const std::vector<PASM_TOKEN_T>& t) {
  if (!pasmNeed(st, t, 3, 3)) return false;
  int64_t v;
  if (!st.number(t[2].text, &v, "header value")) return false;
  const std::string name = pasmLower(t[1].text);
  // This setting is kept by the builder and has no entry in HEADER_FIELDS, so it is handled before
  // the search.
  if (name == "messagehigh") return st.b->setMessageHigh(int32_t(v)), true;
  for (const auto& f : HEADER_FIELDS) {
    if (name != f.name) continue;
    if (f.width == 1) st.b->set8(f.offset, uint8_t(v));
    else if (f.width == 2) st.b->set16(f.offset, uint16_t(v));
    else st.b->set32(f.offset, uint32_t(v));
    return true;
  }
  int64_t offset;
  // A field without a name can be set by its offset. Four bytes are written, so the last offset
  // allowed is PROG_HEADER_SIZE - 4.
  if (pasmParseNumber(t[1].text, &offset) && offset >= 0 && offset + 4 <= PROG_HEADER_SIZE) {
    st.b->set32(uint32_t(offset), uint32_t(v));
    return true;
  }
  return st.fail("unknown header field '" + t[1].text + "'");
}

// A member or element type: a type name, or struct:DESC / array:DESC naming
// a descriptor declared before.
bool pasmMemberType(PASM_STATE_T& st, const std::string& member, PB_MEMBER_T* m) {
  // NAME=TYPE names the member.
  const size_t eq = member.find('=');
  // "pos=struct:POINT" gives the name "pos", the type PB_STRUCT and the offset of POINT as
  // descriptor. Without "=" the name is empty.
  m->name = eq == std::string::npos ? "" : member.substr(0, eq);
  const std::string s = eq == std::string::npos ? member : member.substr(eq + 1);
  const size_t colon = s.find(':');
  if (colon == std::string::npos) {
    // All ones marks a plain type that has no descriptor.
    m->descriptor = 0xFFFFFFFFu;
    return pasmTypeToken(st, s, &m->type);
  }
  const std::string kind = pasmLower(s.substr(0, colon));
  if (kind != "struct" && kind != "array") return st.fail("bad member type '" + s + "'");
  // Directives run in source order, so a descriptor has to stand above the line that uses it.
  auto it = st.out->data.find(s.substr(colon + 1));
  if (it == st.out->data.end()) return st.fail("unknown descriptor '" + s.substr(colon + 1) + "'");
  m->type = kind == "struct" ? PB_STRUCT : PB_ARRAY;
  m->descriptor = it->second;
  return true;
}

// .structdesc, .arraydesc, .structvar, .arrayvar and .elemref; *handled
// tells whether `d` was one of them.
bool pasmCompositeDirective(PASM_STATE_T& st, const std::vector<PASM_TOKEN_T>& t, const std::string& d,
                            bool* handled) {
  // *handled is set at the start so that an early return from a branch, failed or not, counts as
  // handled and keeps its own message. Only falling through all branches clears it.
  ProgBuilder& b = *st.b;
  *handled = true;
  if (d == ".structdesc") {
    if (!pasmNeed(st, t, 2, SIZE_MAX) || !pasmNewName(st, t[1].text)) return false;
    // All members are read before the descriptor is added, so a bad one leaves no half-built
    // descriptor in the builder.
    std::vector<PB_MEMBER_T> members;
    for (size_t i = 2; i < t.size(); i++) {
      PB_MEMBER_T m;
      if (!pasmMemberType(st, t[i].text, &m)) return false;
      members.push_back(m);
    }
    return pasmDeclareData(st, t[1].text, PB_STRUCT, b.addStructDesc(t[1].text, members));
  }
  if (d == ".arraydesc") {
    if (!pasmNeed(st, t, 4, SIZE_MAX) || !pasmNewName(st, t[1].text)) return false;
    PB_MEMBER_T element;
    if (!pasmMemberType(st, t[2].text, &element)) return false;
    std::vector<uint32_t> dims;
    for (size_t i = 3; i < t.size(); i++) {
      int64_t n;
      if (!st.number(t[i].text, &n, "dimension") || n < 0) return n < 0 ? st.fail("negative dimension") : false;
      dims.push_back(uint32_t(n));
    }
    return pasmDeclareData(st, t[1].text, PB_ARRAY, b.addArrayDesc(element.type, element.descriptor, dims));
  }
  if (d == ".structvar" || d == ".arrayvar") {
    if (!pasmNeed(st, t, 3, 3) || !pasmNewName(st, t[1].text)) return false;
    auto it = st.out->data.find(t[2].text);
    if (it == st.out->data.end()) return st.fail("unknown descriptor '" + t[2].text + "'");
    // Has to come before the add below, because the offset that the add returns is the one the
    // name will stand for.
    b.alignData();
    const bool isStruct = d == ".structvar";
    return pasmDeclareData(st, t[1].text, isStruct ? PB_STRUCT : PB_ARRAY,
                           isStruct ? b.addStruct(it->second) : b.addArray(it->second));
  }
  if (d == ".elemref") {
    OPERAND_T var;
    if (!pasmNeed(st, t, 4, SIZE_MAX) || !pasmNewName(st, t[1].text) || !pasmOperand(st, t[2].text, &var))
      return false;
    auto it = st.out->data.find(t[3].text);
    if (it == st.out->data.end()) return st.fail("unknown descriptor '" + t[3].text + "'");
    // Only the class and value of `var` go into the reference; a type suffix written on it has no
    // effect. The arguments from the fifth token on are the items, and there may be none.
    std::vector<OPERAND_T> items;
    for (size_t i = 4; i < t.size(); i++) {
      OPERAND_T item;
      if (!pasmOperand(st, t[i].text, &item)) return false;
      items.push_back(item);
    }
    // The reference takes over the type under which its descriptor was declared, and operands that
    // name the reference get it by default.
    const uint8_t type = st.dataType[t[3].text];
    return pasmDeclareData(st, t[1].text, type, b.addElementRef(var.opClass, var.value, it->second, items));
  }
  *handled = false;
  return true;
}

// First pass: directives (and the numbering of command lines for labels).
bool pasmDirective(PASM_STATE_T& st, const std::vector<PASM_TOKEN_T>& t) {
  const std::string d = pasmLower(t[0].text);
  ProgBuilder& b = *st.b;
  // A page stores just its first and last field number, so its fields have to be added in one run.
  // Closing the page at other directives makes sure of that.
  if (d != ".field") st.plainPage = 0;
  if (d == ".title") {
    if (!pasmNeed(st, t, 2, 2)) return false;
    b.setText(t[1].text);
    return true;
  }
  if (d == ".header") return pasmHeader(st, t);
  if (d == ".sysint") {
    int64_t n, v;
    if (!pasmNeed(st, t, 3, 3) || !st.number(t[1].text, &n, "system integer") || !st.number(t[2].text, &v, "value"))
      return false;
    // The number must be from 20 to 38 or from 40 to 61; 39 is refused as well.
    if (!((n >= 20 && n <= 38) || (n >= 40 && n <= 61))) return st.fail("system integer not in the header");
    b.setSysint(uint32_t(n), int32_t(v));
    return true;
  }
  if (d == ".string") {
    int64_t max;
    if (!pasmNeed(st, t, 3, 4) || !st.number(t[2].text, &max, "maximum length")) return false;
    if (max < 0 || max > 0xFFFFFF) return st.fail("maximum length out of range");
    if (t.size() == 4 && !t[3].quoted) return st.fail("initial value must be a \"text\"");
    // The length is counted after the escapes are resolved, so "\x41" needs a maximum of 1 and not
    // 4.
    if (t.size() == 4 && t[3].text.size() > size_t(max)) return st.fail("initial value longer than the maximum");
    if (!pasmNewName(st, t[1].text)) return false;
    return pasmDeclareData(st, t[1].text, PB_STRING, b.addString(uint32_t(max), t.size() == 4 ? t[3].text : ""));
  }
  if (d == ".number" || d == ".date") {
    if (!pasmNeed(st, t, 2, 2)) return false;
    const uint8_t type = d == ".number" ? PB_NUMBER : PB_DATE;
    if (!pasmNewName(st, t[1].text)) return false;
    return pasmDeclareData(st, t[1].text, type, b.addVariable(type));
  }
  if (d == ".real") {
    if (!pasmNeed(st, t, 2, 3)) return false;
    double v = 0;
    if (t.size() == 3) {
      char* end = nullptr;
      v = strtod(t[2].text.c_str(), &end);
      // strtod stops at the first character it cannot use, so *end tells whether the whole token
      // was a number. The test for empty is needed because an empty text also ends at its
      // terminator.
      if (t[2].text.empty() || *end) return st.fail("bad real '" + t[2].text + "'");
    }
    if (!pasmNewName(st, t[1].text)) return false;
    return pasmDeclareData(st, t[1].text, PB_REAL, b.addReal(v));
  }
  if (d == ".var") {
    uint8_t type;
    if (!pasmNeed(st, t, 3, 3) || !pasmTypeToken(st, t[2].text, &type)) return false;
    // A size of 0 means that the type cannot be placed in the data area by itself. PB_STRING is
    // let through in spite of that.
    if (pbTypeSize(type) == 0 && type != PB_STRING) return st.fail("type has no data-area form");
    if (!pasmNewName(st, t[1].text)) return false;
    return pasmDeclareData(st, t[1].text, type, b.addVariable(type));
  }
  if (d == ".bytes") {
    if (!pasmNeed(st, t, 2, SIZE_MAX)) return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 2; i < t.size(); i++) {
      // Quoted text is copied as it is, and other tokens are one or two hex digits without a
      // prefix: FF "AB" 0 gives the bytes FF 41 42 00.
      if (t[i].quoted) {
        bytes.insert(bytes.end(), t[i].text.begin(), t[i].text.end());
        continue;
      }
      char* end = nullptr;
      const long v = strtol(t[i].text.c_str(), &end, 16);
      if (t[i].text.empty() || t[i].text.size() > 2 || *end || v < 0) return st.fail("bad byte '" + t[i].text + "'");
      bytes.push_back(uint8_t(v));
    }
    if (!pasmNewName(st, t[1].text)) return false;
    return pasmDeclareData(st, t[1].text, PB_STRING, b.addBytes(bytes));
  }
  if (d == ".arglist") {
    if (!pasmNeed(st, t, 2, SIZE_MAX)) return false;
    // Words are literal numbers, not names. The list goes into argLists and gets no entry in
    // dataType.
    std::vector<int32_t> words;
    for (size_t i = 2; i < t.size(); i++) {
      int64_t v;
      if (!st.number(t[i].text, &v, "word")) return false;
      words.push_back(int32_t(v));
    }
    if (!pasmNewName(st, t[1].text)) return false;
    return pasmDefine(st, t[1].text, st.out->argLists, b.addArgWords(words));
  }
  if (d == ".extern") {
    // The record the declaration command takes: two bytes, then the number,
    // the flags, the library, the function and the result type as operands.
    int64_t id, flags;
    uint8_t type;
    if (!pasmNeed(st, t, 7, 7) || !st.number(t[2].text, &id, "function number") ||
        !st.number(t[3].text, &flags, "flags") || !pasmTypeToken(st, t[6].text, &type))
      return false;
    if (!t[4].quoted || !t[5].quoted) return st.fail("library and function must be \"texts\"");
    if (!pasmNewName(st, t[1].text)) return false;
    // The two texts are placed before the record because the record holds their offsets. Each gets
    // its own length as the maximum.
    const uint32_t library = b.addString(uint32_t(t[4].text.size()), t[4].text);
    const uint32_t function = b.addString(uint32_t(t[5].text.size()), t[5].text);
    const OPERAND_T ops[5] = {pbConst(int32_t(id)), pbConst(int32_t(flags)), pbData(library, PB_STRING),
                              pbData(function, PB_STRING), pbConst(type)};
    // The first two bytes stay zero. The operands are copied as bytes because offset 2 need not be
    // aligned for an OPERAND_T.
    std::vector<uint8_t> record(2 + sizeof ops, 0);
    std::memcpy(record.data() + 2, ops, sizeof ops);
    return pasmDeclareData(st, t[1].text, PB_STRING, b.addBytes(record));
  }
  if (d == ".sendlist") {
    // A send command's operand list: a count byte, then the operands.
    if (!pasmNeed(st, t, 2, SIZE_MAX)) return false;
    // The count is stored in one byte. The 2 stands for the directive and the name, which are not
    // operands.
    if (t.size() - 2 > 255) return st.fail("more than 255 operands");
    std::vector<uint8_t> bytes{uint8_t(t.size() - 2)};
    for (size_t i = 2; i < t.size(); i++) {
      OPERAND_T op;
      if (!pasmOperand(st, t[i].text, &op)) return false;
      // Each operand is stored just as OPERAND_T lies in memory, without separators, so the size
      // of the list is 1 + count * sizeof(OPERAND_T).
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&op);
      bytes.insert(bytes.end(), p, p + sizeof op);
    }
    if (!pasmNewName(st, t[1].text)) return false;
    return pasmDefine(st, t[1].text, st.out->argLists, b.addArgList(bytes.data(), uint32_t(bytes.size())));
  }
  if (d == ".symbol") {
    if (!pasmNeed(st, t, 3, 3)) return false;
    b.addSymbol(t[1].text, t[2].text);
    return true;
  }
  if (d == ".message") {
    int64_t id;
    if (!pasmNeed(st, t, 3, 3) || !st.number(t[1].text, &id, "message id")) return false;
    b.setMessageName(int32_t(id), t[2].text);
    return true;
  }
  if (d == ".page") {
    if (!pasmNeed(st, t, 1, 2)) return false;
    if (t.size() == 2) {
      if (!t[1].quoted) return st.fail("page text must be a \"text\"");
      b.addTextPage(t[1].text);
      return true;
    }
    PB_PAGE_T p;
    // Opens the page with an empty range, the first field one above the last; pasmField recognises
    // its first field by this.
    p.firstField = uint16_t(b.fieldCount() + 1);
    p.lastField = uint16_t(b.fieldCount());
    st.plainPage = int32_t(b.addPage(p));
    return true;
  }
  if (d == ".field") return pasmField(st, t);
  bool handled = false;
  // `ok` is also true when the directive was not one of these, so `handled` must be looked at
  // first.
  const bool ok = pasmCompositeDirective(st, t, d, &handled);
  if (handled) return ok;
  return st.fail("unknown directive '" + t[0].text + "'");
}

// A token written back in the expression text form: texts quoted with
// their escapes.
std::string pasmExprToken(const PASM_TOKEN_T& t) {
  if (!t.quoted) return t.text;
  std::string s = "\"";
  for (char c : t.text) {
    if (c == '"' || c == '\\') {
      s += '\\';
      // A backslash goes before both characters, since either would otherwise change where the
      // text ends or how the next character is read.
      s += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // Five characters hold the backslash, the x, two digits and the terminator. A newline
      // becomes \x0A; written raw it would cut the statement in two, as each statement is one line
      // of the assembled text.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      s += hex;
    } else {
      s += c;
    }
  }
  return s + "\"";
}

// ".expr NAME" and the lines up to ".endexpr" (lines first .. end - 1): the
// statements of the expression text form, one a line, placed in the data
// area under NAME. "OPERAND TYPE WHERE" takes an operand as commands write
// it (sysint:200, data:name/INTEGER).
bool pasmExpression(PASM_STATE_T& st, const std::vector<std::vector<PASM_TOKEN_T>>& lines, size_t at, size_t end) {
  // `at` is the .expr line and `end` the .endexpr line. This runs in pass 1, so operands inside
  // can name only what is declared above the block.
  const std::vector<PASM_TOKEN_T>& head = lines[at];
  if (!pasmNeed(st, head, 2, 2) || !pasmNewName(st, head[1].text)) return false;
  std::string text;
  std::vector<uint32_t> lineOf;   // the source line of each statement
  for (size_t i = at + 1; i < end; i++) {
    // A copy, because an OPERAND line is rewritten below while `lines` stays as it was read.
    std::vector<PASM_TOKEN_T> t = lines[i];
    if (t.empty()) continue;
    // Errors from pasmOperand then name the statement's own line and not the .expr line.
    st.lineNo = uint32_t(i + 1);
    if (t.size() == 3 && !t[2].quoted && pasmUpper(t[0].text) == "OPERAND" && t[2].text.find(':') != std::string::npos) {
      OPERAND_T op;
      if (!pasmOperand(st, t[2].text, &op)) return false;
      // The operand becomes its three numbers in the order class, value, type. The token stays
      // unquoted, so pasmExprToken passes the spaces through and they count as three words.
      t[2].text = std::to_string(op.opClass) + " " + std::to_string(op.value) + " " + std::to_string(op.type);
    }
    std::string statement;
    for (const PASM_TOKEN_T& k : t) statement += (statement.empty() ? "" : " ") + pasmExprToken(k);
    text += statement + "\n";
    lineOf.push_back(st.lineNo);
  }
  ExprAsm code;
  bool ok = exasmAssemble(text, code);
  std::vector<uint8_t> bytes;
  if (ok) {
    bytes = code.bytes();
    // The error is read again after bytes(), so a failure reported while the bytes are made is
    // caught too.
    ok = code.error.empty();
  }
  if (!ok) {
    // "statement N: ..." names the Nth statement line.
    unsigned long n = std::strtoul(code.error.c_str() + std::strlen("statement "), nullptr, 10);
    // "statement 2: ..." leads to lineOf[1]. If no usable number follows the prefix, the error is
    // put on the .expr line.
    st.lineNo = n >= 1 && n <= lineOf.size() ? lineOf[n - 1] : uint32_t(at + 1);
    return st.fail("expression: " + code.error);
  }
  st.lineNo = uint32_t(at + 1);
  return pasmDeclareData(st, head[1].text, PB_STRING, st.b->addBytes(bytes));
}

// `name` has to be in lower case, as only the token is converted.
bool pasmIsDirective(const std::vector<PASM_TOKEN_T>& t, const char* name) {
  return !t.empty() && !t[0].quoted && pasmLower(t[0].text) == name;
}

bool pasmSplit(PASM_STATE_T& st, const std::string& source, std::vector<std::vector<PASM_TOKEN_T>>* lines) {
  std::stringstream ss(source);
  std::string line;
  st.lineNo = 0;
  while (std::getline(ss, line)) {
    st.lineNo++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines get an empty entry too: both passes rely on entry i being source line i + 1.
    lines->emplace_back();
    if (!pasmTokenize(st, line, &lines->back())) return false;
  }
  return true;
}
}  // namespace

bool pasmCodeByName(const std::string& name, int32_t* code) {
  const auto& t = pasmCodeTable();
  auto it = t.find(pasmUpper(name));
  if (it == t.end()) return false;
  *code = it->second;
  return true;
}

// An existing name is replaced, built-in ones included. The name has to be added before the source
// that uses it is assembled.
void pasmAddCodeName(const std::string& name, int32_t code) { pasmCodeTable()[pasmUpper(name)] = code; }

bool pasmTypeByName(const std::string& name, uint8_t* type) {
  const std::string u = pasmUpper(name);
  for (const auto& t : TYPE_NAMES)
    if (u == t.name) return *type = t.type, true;
  return false;
}

// These directives act on the line entries, which are made in pass 2, so pass 1 skips them and
// pass 2 carries them out.
bool pasmIsDebugDirective(const std::vector<PASM_TOKEN_T>& t) {
  if (t.empty() || t[0].quoted) return false;
  const std::string d = pasmLower(t[0].text);
  return d == ".source" || d == ".nolines" || d == ".lines" || d == ".local" || d == ".fieldref";
}

// Where the next text lines go in the debug information.
struct PASM_LINES_T {
  int32_t file = 0;
  int64_t delta = 0;   // file line = text line + delta
  bool on = true;
};

bool pasmDebugDirective(PASM_STATE_T& st, const std::vector<PASM_TOKEN_T>& t, PASM_LINES_T* lines) {
  const std::string d = pasmLower(t[0].text);
  DbgBuilder& dbg = st.out->debug;
  if (d == ".nolines" || d == ".lines") {
    if (!pasmNeed(st, t, 1, 1)) return false;
    lines->on = d == ".lines";
    return true;
  }
  if (d == ".source") {
    int64_t first = 1;
    if (!pasmNeed(st, t, 2, 3)) return false;
    if (!t[1].quoted) return st.fail("source name must be a \"text\"");
    if (t.size() == 3 && (!st.number(t[2].text, &first, "line") || first < 1)) return st.fail("bad source line");
    // A file that is already listed is used again, so a source can switch between files without
    // listing one twice.
    int32_t index = -1;
    for (size_t i = 0; i < dbg.files().size(); i++)
      if (dbg.files()[i] == t[1].text) index = int32_t(i);
    lines->file = index >= 0 ? index : dbg.addFile(t[1].text);
    lines->delta = first - int64_t(st.lineNo) - 1;
    return true;
  }
  int64_t scope;
  if (!pasmNeed(st, t, 4, 4) || !st.number(t[3].text, &scope, "scope")) return false;
  // Both directives end in the same addLocal call, so only the start of the icode tells a local
  // from a field reference.
  if (d == ".local" && t[2].text.compare(0, 2, "|S") != 0 && t[2].text.compare(0, 2, "|R") != 0)
    return st.fail("a local's icode begins |S or |R");
  if (d == ".fieldref" && t[2].text.compare(0, 2, "|F") != 0) return st.fail("a field reference's icode begins |F");
  dbg.addLocal(t[1].text, t[2].text, int32_t(scope));
  return true;
}

// Adds to whatever the builder already holds. On failure it returns false with the message in out,
// and what was added up to then stays in the builder. `out` may be null if neither names nor
// message are wanted.
bool pasmAssemble(const std::string& source, ProgBuilder& builder, PASM_OUTPUT_T* out,
                  const std::string& sourceName) {
  PASM_OUTPUT_T local;
  if (out == nullptr) out = &local;
  *out = PASM_OUTPUT_T{};
  PASM_STATE_T st;
  st.b = &builder;
  st.out = out;
  std::vector<std::vector<PASM_TOKEN_T>> lines;
  // Added before any other file, so that the starting file index 0 in PASM_LINES_T stands for the
  // source itself.
  out->debug.addFile(sourceName);
  if (!pasmSplit(st, source, &lines)) return false;

  // Pass 1: directives and labels. The lines of an expression block are
  // its own and are left out of both passes.
  std::vector<bool> inBlock(lines.size(), false);
  // Starts at the builder's next free number and not at a fixed one, so labels are also right when
  // commands were added before this source.
  uint32_t next = builder.nextLine();
  for (size_t i = 0; i < lines.size(); i++) {
    st.lineNo = uint32_t(i + 1);
    const auto& t = lines[i];
    // A matched .endexpr is jumped over together with its block, so one seen here has no .expr.
    if (pasmIsDirective(t, ".endexpr")) return st.fail(".endexpr without .expr");
    if (pasmIsDirective(t, ".expr")) {
      size_t end = i + 1;
      while (end < lines.size() && !pasmIsDirective(lines[end], ".endexpr")) end++;
      if (end == lines.size()) return st.fail(".expr without .endexpr");
      if (!pasmExpression(st, lines, i, end)) return false;
      for (size_t k = i; k <= end; k++) inBlock[k] = true;
      // The loop's i++ then goes on with the line after .endexpr.
      i = end;
      continue;
    }
    if (t.empty() || pasmIsDebugDirective(t)) continue;
    if (!t[0].quoted && t[0].text[0] == '.') {
      if (!pasmDirective(st, t)) return false;
      continue;
    }
    st.plainPage = 0;
    size_t first = 0;
    if (pasmIsLabel(t)) {
      const std::string name = t[0].text.substr(0, t[0].text.size() - 1);
      // A label gets the number of the next command. With next at 12, a line "A:" followed by "B:
      // NOP" gives both labels 12, and next becomes 13. A label after the last command names the
      // number just past it.
      if (!pasmDefine(st, name, out->labels, next)) return false;
      first = 1;
    }
    if (first < t.size()) next++;
  }
  // Pass 2: command records and their line entries.
  PASM_LINES_T where;
  // Pass 1 adds no command records, so this is the same starting number that the labels were
  // counted from.
  uint32_t command = builder.nextLine();
  for (size_t i = 0; i < lines.size(); i++) {
    st.lineNo = uint32_t(i + 1);
    const auto& t = lines[i];
    // Must come first, since the statements inside a block would otherwise be read as commands.
    if (inBlock[i]) continue;
    if (pasmIsDebugDirective(t)) {
      if (!pasmDebugDirective(st, t, &where)) return false;
      continue;
    }
    if (t.empty() || (!t[0].quoted && t[0].text[0] == '.')) continue;
    const size_t first = pasmIsLabel(t) ? 1 : 0;
    if (!pasmCommand(st, t, first)) return false;
    if (first < t.size()) {
      // With .nolines in force the entry is left out, but the command is still counted, so later
      // entries keep the right command number.
      if (where.on) out->debug.addLine(command, uint32_t(int64_t(st.lineNo) + where.delta), where.file);
      command++;
    }
  }
  return true;
}

bool pasmAssembleFile(const std::string& path, ProgBuilder& builder, PASM_OUTPUT_T* out) {
  PASM_OUTPUT_T local;
  if (out == nullptr) out = &local;
  // Binary mode hands the bytes over unchanged; pasmSplit removes the "\r" of CRLF line ends
  // itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *out = PASM_OUTPUT_T{};
    out->error = "line 0: cannot read " + path;
    return false;
  }
  std::stringstream ss;
  // For an empty file this sets the stream's fail state, but str() still returns an empty text,
  // which assembles to nothing.
  ss << in.rdbuf();
  return pasmAssemble(ss.str(), builder, out, path);
}
