// Character tables of open files (collating, upper case, lower case and
// character classes), the runtime's default tables for the OEM code page,
// and the comparisons, case conversions and class tests made with them.
#include <cstring>

#include "dbapi.h"
#include "mxheap.h"

namespace {
// Lower-case OEM letters and their upper-case partners.
const uint8_t OEM_CASE_PAIRS[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
    {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
    {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
    {0xA4, 0xA5}, {0xD0, 0xD1}, {0xE7, 0xE8}, {0xEC, 0xED},
};

// Upper OEM letters without a lower partner in the pairs above, and lower
// ones likewise; both still class as letters.
const uint8_t OEM_UPPER_ONLY[] = {0xC7, 0xE5};
const uint8_t OEM_LOWER_ONLY[] = {0x98, 0xC6, 0xD5, 0xE4};

const char NAME_PUNCT[] = "!#$.?@_";

enum : uint16_t {
  CLASS_HEX = CC_XDIGIT,
  CLASS_SPACE = CC_SPACE,
  CLASS_BLANK = CC_SPACE | CC_PRINT,
  CLASS_NAME_PUNCT = CC_PRINT | CC_PUNCT | CC_NAME,
  CLASS_PUNCT = CC_PRINT | CC_PUNCT,
  CLASS_DIGIT = CC_PRINT | CC_DIGIT | CC_XDIGIT | CC_NAME,
  CLASS_UPPER = CC_PRINT | CC_ALPHA | CC_UPPER | CC_NAME,
  CLASS_LOWER = CC_PRINT | CC_ALPHA | CC_LOWER | CC_NAME,
  CLASS_OTHER_HIGH = CC_PRINT,
};

struct DEFAULT_TABLES_T {
  uint8_t upper[256];
  uint8_t lower[256];
  uint16_t classes[256];
  bool built;
};
DEFAULT_TABLES_T defaults;

void buildDefaults() {
  if (defaults.built) return;
  for (int c = 0; c < 256; ++c) defaults.upper[c] = defaults.lower[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) {
    defaults.upper[c] = static_cast<uint8_t>(c - 'a' + 'A');
    defaults.lower[c - 'a' + 'A'] = static_cast<uint8_t>(c);
  }
  for (const auto& p : OEM_CASE_PAIRS) {
    defaults.upper[p[0]] = p[1];
    defaults.lower[p[1]] = p[0];
  }

  uint16_t* k = defaults.classes;
  for (int c = 0x80; c <= 0xFE; ++c) k[c] = CLASS_OTHER_HIGH;
  for (int c = 0x09; c <= 0x0D; ++c) k[c] = CLASS_SPACE;
  k[' '] = CLASS_BLANK;
  for (int c = 0x21; c <= 0x7E; ++c) k[c] = CLASS_PUNCT;
  for (const char* p = NAME_PUNCT; *p; ++p) k[static_cast<uint8_t>(*p)] = CLASS_NAME_PUNCT;
  for (int c = '0'; c <= '9'; ++c) k[c] = CLASS_DIGIT;
  for (int c = 'A'; c <= 'Z'; ++c) k[c] = c <= 'F' ? CLASS_UPPER | CLASS_HEX : CLASS_UPPER;
  for (int c = 'a'; c <= 'z'; ++c) k[c] = c <= 'f' ? CLASS_LOWER | CLASS_HEX : CLASS_LOWER;
  for (const auto& p : OEM_CASE_PAIRS) {
    k[p[0]] = CLASS_LOWER;
    k[p[1]] = CLASS_UPPER;
  }
  for (uint8_t c : OEM_UPPER_ONLY) k[c] = CLASS_UPPER;
  for (uint8_t c : OEM_LOWER_ONLY) k[c] = CLASS_LOWER;
  k[0x7F] = 0;
  k[0xFF] = 0;
  defaults.built = true;
}

// The file's tables with defaults for null words; 72 for a closed file.
struct TABLES_T {
  uint8_t* collating;
  uint8_t* upper;
  uint8_t* lower;
  uint16_t* classes;
};

TABLES_T fileTables(int32_t file) {
  TABLES_T t{};
  GetCharacterTables(file, &t.collating, &t.upper, &t.lower, &t.classes);
  return t;
}

bool classTest(int32_t file, uint8_t c, uint16_t bits) {
  if (apiIsDisabled()) return false;
  return (fileTables(file).classes[c] & bits) != 0;
}

void convert(char* text, const uint8_t* table) {
  for (; *text; ++text) *text = static_cast<char>(table[static_cast<uint8_t>(*text)]);
}
}  // namespace

uint8_t* apiDefaultUpperTable() {
  buildDefaults();
  return defaults.upper;
}

uint8_t* apiDefaultLowerTable() {
  buildDefaults();
  return defaults.lower;
}

uint16_t* apiDefaultClassTable() {
  buildDefaults();
  return defaults.classes;
}

void GetCharacterTables(int32_t file, uint8_t** collating, uint8_t** upper, uint8_t** lower,
                        uint16_t** classes) {
  buildDefaults();
  const FILE_RECORD_T* r = nullptr;
  if (file >= 1) {
    r = apiGetFileRecord(file);
    if (!r || file > API_MAX_FILES) {
      r = nullptr;
      char context[API_CONTEXT_SIZE];
      apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, "GetCharacterTables", file));
    }
  }
  if (collating)
    *collating = r && r->collating ? r->collating : const_cast<uint8_t*>(collateGetTable());
  if (upper) *upper = r && r->upper ? r->upper : defaults.upper;
  if (lower) *lower = r && r->lower ? r->lower : defaults.lower;
  if (classes) *classes = r && r->classes ? r->classes : defaults.classes;
}

int16_t apiCollateCompare(int32_t file, const char* a, const char* b, int32_t exact) {
  if (apiIsDisabled()) return COMPARE_LESS;
  TABLES_T t = fileTables(file);
  size_t lengthA = std::strlen(a), lengthB = std::strlen(b);
  char* foldedA = nullptr;
  char* foldedB = nullptr;
  if (!exact) {
    if (!mx_new(&foldedA, lengthA + 1) || !mx_new(&foldedB, lengthB + 1)) {
      mx_free(&foldedA);
      return COMPARE_LESS;
    }
    std::memcpy(foldedA, a, lengthA + 1);
    std::memcpy(foldedB, b, lengthB + 1);
    convert(foldedA, t.upper);
    convert(foldedB, t.upper);
    a = foldedA;
    b = foldedB;
  }
  const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
  int16_t answer = COMPARE_EQUAL;
  while (*pa && *pb && t.collating[*pa] == t.collating[*pb]) ++pa, ++pb;
  if (*pa && *pb)
    answer = t.collating[*pa] < t.collating[*pb] ? COMPARE_LESS : COMPARE_GREATER;
  else if (lengthA != lengthB)
    answer = lengthA < lengthB ? COMPARE_LESS : COMPARE_GREATER;
  mx_free(&foldedA);
  mx_free(&foldedB);
  return answer;
}

void apiUpperString(int32_t file, char* text) { convert(text, fileTables(file).upper); }
void apiLowerString(int32_t file, char* text) { convert(text, fileTables(file).lower); }
uint8_t apiUpperChar(int32_t file, uint8_t c) { return fileTables(file).upper[c]; }
uint8_t apiLowerChar(int32_t file, uint8_t c) { return fileTables(file).lower[c]; }

bool apiIsAlpha(int32_t file, uint8_t c) { return classTest(file, c, CC_ALPHA); }
bool apiIsDigit(int32_t file, uint8_t c) { return classTest(file, c, CC_DIGIT); }
bool apiIsAlnum(int32_t file, uint8_t c) { return classTest(file, c, CC_ALPHA | CC_DIGIT); }
bool apiIsUpper(int32_t file, uint8_t c) { return classTest(file, c, CC_UPPER); }
bool apiIsLower(int32_t file, uint8_t c) { return classTest(file, c, CC_LOWER); }
bool apiIsPrint(int32_t file, uint8_t c) { return classTest(file, c, CC_PRINT); }
bool apiIsPunct(int32_t file, uint8_t c) { return classTest(file, c, CC_PUNCT); }
bool apiIsSpace(int32_t file, uint8_t c) { return classTest(file, c, CC_SPACE); }
bool apiIsXDigit(int32_t file, uint8_t c) { return classTest(file, c, CC_XDIGIT); }
bool apiIsGraph(int32_t file, uint8_t c) { return classTest(file, c, CC_NAME); }
