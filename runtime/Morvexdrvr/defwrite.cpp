// Writing the field-definition include file and the definition report of a
// file through the attribute calls of the interface.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "datetime.h"
#include "dbapi.h"
#include "deffile.h"
#include "fileio.h"
#include "mxerror.h"
#include "seqdev.h"

namespace {
// Writes two text outputs about a file: #REPLACE lines that tie names to file and field numbers,
// and a readable report of settings, fields and indexes. Output_Aux_File checks its arguments,
// settles the output name and hands over to one of the two writers. Both open a sequential device,
// read the definition through attribute calls and send their text through line(). Two file numbers
// run through the code: file is where the definition is read, while nameFile supplies the logical
// name and the printed file number. The field and index loops stop once errState holds a pending
// error.
enum : int32_t {
  TYPE_ASCII = 0, TYPE_NUMERIC = 1, TYPE_DATE = 2, TYPE_OVERLAP = 3, TYPE_TEXT = 5, TYPE_BINARY = 6,
  NAME_SIZE = 260, LOGIN_SIZE = 1024, LINE_SIZE = 2048, LOGICAL_NAME_MAX = 80,
};

const char RULE[] = "-----------------------------------------------------------------------------";
static_assert(sizeof RULE == 78, "a rule is 77 characters");

// The buffer starts zeroed, so a call that writes nothing gives an empty string. Returning through
// c_str() cuts the result at the first NUL instead of keeping the padding.
std::string stringAttr(int32_t file, int32_t a, int32_t id, int32_t size = NAME_SIZE) {
  std::string buffer(static_cast<size_t>(size), '\0');
  Get_Attribute_String(file, a, 0, id, buffer.data(), size);
  return buffer.c_str();
}

std::string logicalName(int32_t file) {
  std::string name = stringAttr(file, 0, MX_FILE_LOGICAL_NAME);
  return name.substr(0, LOGICAL_NAME_MAX);
}

bool openOutput(sfcbtype* b, const char* path) {
  seqOpen(b, path, SEQ_OUTPUT);
  return !errState.pending && seqGetError(b) == 0;
}

// The attribute lets the compiler check the arguments against the format. Text beyond 2047
// characters is cut.
void line(sfcbtype* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(sfcbtype* b, const char* format, ...) {
  char text[LINE_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  seqWriteLine(b, text);
}

// Pads the label to 26 characters so that the colons line up; lines that print several values
// spell out the same padding by hand.
void headerLine(sfcbtype* b, const char* label, const std::string& value) {
  line(b, "  %-26s: %s", label, value.c_str());
}

const char* yesNo(int32_t value) { return value == 1 ? "YES" : "NO "; }

// A value outside the table gives an empty word, so an unknown code prints as blank instead of
// indexing past the array.
const char* word(int32_t value, const char* const* words, int32_t count) {
  return value >= 0 && value < count ? words[value] : "";
}

const char* typeWord(int32_t type) {
  switch (type) {
    case TYPE_ASCII: return "ASC";
    case TYPE_NUMERIC: return "NUM";
    case TYPE_DATE: return "DAT";
    case TYPE_OVERLAP: return "OVE";
    case TYPE_TEXT: return "TEX";
    case TYPE_BINARY: return "BIN";
    default: return "";
  }
}

void writeSettings(sfcbtype* b, int32_t nameFile, int32_t file) {
  static const char* const COMPRESSION[] = {"NONE", "FAST", "STANDARD", "CUSTOM"};
  static const char* const LOCKING[] = {"NONE", "FILE", "RECORD"};
  static const char* const TRANSACTION[] = {"NONE", "CLIENT ATOMIC", "SERVER ATOMIC", "SERVER LOGGED"};
  std::string logical = logicalName(nameFile);

  NUMBER_T today;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  dateGetToday(&today, &hour, &minute, &second, &hundredths, true);
  char date[DATE_TEXT_SIZE];
  dateToText(&today, date);
  line(b, "%s", RULE);
  line(b, "  DATE: %8s      TIME: %02d:%02d                                  PAGE: %2d", date, hour, minute, 1);
  line(b, "  FILE DEFINITION FOR FILE: %s (# %d)", logical.c_str(), nameFile);
  line(b, "%s", RULE);
  headerLine(b, "DRIVER NAME", stringAttr(file, 0, MX_FILE_DRIVER));
  headerLine(b, "FILE ROOT NAME", stringAttr(nameFile, 0, MX_FILE_ROOT_NAME));
  headerLine(b, "USER DISPLAY NAME", stringAttr(nameFile, 0, MX_FILE_DISPLAY_NAME));
  headerLine(b, "MORVEX FILE NAME", logical);
  line(b, "%s", RULE);
  line(b, "  RECORD LENGTH             : %-5d     ( USED: %d )", Get_Attribute(file, 0, 0, MX_FILE_RECORD_LENGTH),
       Get_Attribute(file, 0, 0, MX_FILE_RECORD_LENGTH_USED));
  line(b, "  MAX NUMBER OF RECORDS     : %-8d  ( USED: %d )", Get_Attribute(file, 0, 0, MX_FILE_MAX_RECORDS),
       Get_Attribute(file, 0, 0, MX_FILE_RECORDS_USED));
  headerLine(b, "FILE COMPRESSION", word(Get_Attribute(file, 0, 0, MX_FILE_COMPRESSION), COMPRESSION, 4));
  headerLine(b, "RE-USE DELETED SPACE", yesNo(Get_Attribute(file, 0, 0, MX_FILE_REUSE_DELETED)));
  headerLine(b, "LOCKING TYPE", word(Get_Attribute(file, 0, 0, MX_FILE_LOCK_TYPE), LOCKING, 3));
  headerLine(b, "HEADER INTEGRITY CHECKING", yesNo(Get_Attribute(file, 0, 0, MX_FILE_INTEGRITY_CHECK)));
  headerLine(b, "TRANSACTION TYPE", word(Get_Attribute(file, 0, 0, MX_FILE_TRANSACTION), TRANSACTION, 4));
  line(b, "  RECORD IDENTITY INDEX     : %d ( %d , %d )", Get_Attribute(file, 0, 0, MX_FILE_RECORD_IDENTITY),
       Get_Attribute(file, 0, 0, MX_FILE_IDENTITY_SYSTEM_FILE), Get_Attribute(file, 0, 0, MX_FILE_IDENTITY_SYSTEM_FIELD));
  char masked[LOGIN_SIZE];
  // The login string can hold a password, so it is masked before it reaches the report.
  defMaskLogin(stringAttr(file, 0, MX_FILE_LOGIN, LOGIN_SIZE).c_str(), masked, sizeof masked);
  headerLine(b, "FILE LOGIN PARAMETER", masked);
  headerLine(b, "SYSTEM FILE", yesNo(Get_Attribute(file, 0, 0, MX_FILE_IS_SYSTEM_FILE)));
  line(b, "%s", RULE);
}

// Gives names plus numbers, or an empty text when the field has no relation. With related file 12,
// field 3, no logical name and no file record, the result is FILE_12.FIELD_3 (12,3); related field
// 0 is shown as Recnum.
std::string relationText(int32_t file, int32_t field) {
  int32_t relatedFile = Get_Attribute(file, field, 0, MX_FIELD_RELATED_FILE);
  if (relatedFile == 0) return "";
  int32_t relatedField = Get_Attribute(file, field, 0, MX_FIELD_RELATED_FIELD);
  std::string fileName = logicalName(relatedFile);
  if (fileName.empty()) fileName = "FILE_" + std::to_string(relatedFile);
  std::string fieldName;
  if (relatedField == 0) fieldName = "Recnum";
  else if (apiGetFileRecord(relatedFile)) fieldName = stringAttr(relatedFile, relatedField, MX_FIELD_NAME);
  else fieldName = "FIELD_" + std::to_string(relatedField);
  char text[LINE_SIZE];
  std::snprintf(text, sizeof text, "%s.%s (%d,%d)", fileName.c_str(), fieldName.c_str(), relatedFile, relatedField);
  return text;
}

void writeFields(sfcbtype* b, int32_t file) {
  line(b, "%s", "");
  line(b, "%s", "NUM  FIELD NAME       TYPE SIZE  OFFST IX   RELATES TO FILE.FIELD");
  line(b, "%s", "---  ---------------  ---- ----- ----- --   ---------------------------------");
  int32_t fields = Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS);
  for (int32_t f = 1; f <= fields && !errState.pending; ++f) {
    int32_t type = Get_Attribute(file, f, 0, MX_FIELD_TYPE);
    int32_t length = Get_Attribute(file, f, 0, MX_FIELD_LENGTH);
    char size[32], index[16] = "";
    if (type == TYPE_NUMERIC) {
      int32_t precision = Get_Attribute(file, f, 0, MX_FIELD_PRECISION);
      // The length includes the decimals, so length 8 with precision 2 prints as 6.2.
      std::snprintf(size, sizeof size, "%d.%d", length - precision, precision);
    } else {
      std::snprintf(size, sizeof size, "%d", length);
    }
    if (int32_t main = Get_Attribute(file, f, 0, MX_FIELD_INDEX)) std::snprintf(index, sizeof index, "%d", main);
    std::string name = stringAttr(file, f, MX_FIELD_NAME);
    std::string relation = relationText(file, f);
    line(b, "%3d  %-15s  %-3.3s  %5s %5d %2s   %s", f, name.c_str(), typeWord(type), size,
         Get_Attribute(file, f, 0, MX_FIELD_OFFSET), index, relation.c_str());
  }
  line(b, "%s", "");
}

// Takes two lookups: the segment gives a field number, and that number gives the name.
std::string segmentName(int32_t file, int32_t index, int32_t segment) {
  return stringAttr(file, Get_Attribute(file, index, segment, MX_INDEX_SEGMENT_FIELD), MX_FIELD_NAME);
}

void writeIndexes(sfcbtype* b, int32_t file) {
  int32_t last = Get_Attribute(file, 0, 0, MX_FILE_LAST_INDEX_NUMBER);
  bool first = true;
  for (int32_t x = 1; x <= last && !errState.pending; ++x) {
    int32_t segments = Get_Attribute(file, x, 0, MX_INDEX_NUMBER_SEGMENTS);
    // Numbers up to the last index can be without segments and are skipped. The heading waits for
    // the first index that has some, so a file without indexes gets no table.
    if (segments <= 0) continue;
    if (first) {
      line(b, "%s", "");
      line(b, "%s", "INDEX# FIELDS          DES U/C    LENGTH LEVELS SEGMENTS MODE");
      line(b, "%s", "------ --------------- --- ---    ------ ------ -------- -------");
      first = false;
    }
    line(b, "  %-2d   %-15s %-3s %-3s      %-3d    %-2d      %-2d    %-6s", x, segmentName(file, x, 1).c_str(),
         yesNo(Get_Attribute(file, x, 1, MX_INDEX_SEGMENT_DIRECTION)), yesNo(Get_Attribute(file, x, 1, MX_INDEX_SEGMENT_CASE)),
         Get_Attribute(file, x, 0, MX_INDEX_KEY_LENGTH), Get_Attribute(file, x, 0, MX_INDEX_LEVELS), segments,
         Get_Attribute(file, x, 0, MX_INDEX_TYPE) == 1 ? "BATCH" : "ON-LINE");
    // The first segment shares its line with the data of the whole index; the others follow on
    // lines of their own under the same columns.
    for (int32_t s = 2; s <= segments; ++s)
      line(b, "       %-15s %-3s %-3s", segmentName(file, x, s).c_str(),
           yesNo(Get_Attribute(file, x, s, MX_INDEX_SEGMENT_DIRECTION)), yesNo(Get_Attribute(file, x, s, MX_INDEX_SEGMENT_CASE)));
    line(b, "%s", "");
  }
}

// The output's name when the caller gives none.
std::string defaultName(int32_t nameFile, int32_t kind) {
  if (kind == MX_AUX_FILE_FD) return logicalName(nameFile) + ".fd";
  return stringAttr(nameFile, 0, MX_FILE_ROOT_NAME) + ".def";
}

// The key must be in upper case, since only the text is converted. A text shorter than the key
// fails at its NUL, so the loop reads no further.
bool startsWithKey(const char* text, const char* key) {
  size_t n = std::strlen(key);
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != key[i]) return false;
  return true;
}
}  // namespace

// Replaces the values of PWD= and PASSWORD= items, in either case: UID=u1;PWD=abc;DB=x becomes
// UID=u1;PWD=***;DB=x. Semicolons separate the items, null counts as empty, and a result too long
// for out is cut.
void defMaskLogin(const char* text, char* out, int32_t size) {
  std::string masked;
  const char* p = text ? text : "";
  bool itemStart = true;
  while (*p) {
    const char* key = nullptr;
    if (itemStart) {
      const char* k = p;
      while (*k == ' ') ++k;
      if (startsWithKey(k, "PWD=")) key = k + 4;
      else if (startsWithKey(k, "PASSWORD=")) key = k + 9;
    }
    if (key) {
      // key points just past the equals sign, so leading spaces and the key itself are copied as
      // they were spelled.
      masked.append(p, static_cast<size_t>(key - p));
      masked += "***";
      // Skips the value but stops on the semicolon, which the next round copies and takes as the
      // start of another item.
      p = key;
      while (*p && *p != ';') ++p;
      itemStart = false;
      continue;
    }
    itemStart = *p == ';';
    masked += *p++;
  }
  std::snprintf(out, static_cast<size_t>(size), "%s", masked.c_str());
}

void apiWriteFdFile(int32_t file, int32_t nameFile, const char* path) {
  sfcbtype b{};
  if (openOutput(&b, path)) {
    std::string logical = logicalName(nameFile);
    bool recnumTable = Get_Attribute(file, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) != 0;
    line(&b, "#REPLACE FILE%d %s", nameFile, logical.c_str());
    if (!recnumTable) line(&b, "#REPLACE %s.File_Number |CI%d", logical.c_str(), nameFile);
    int32_t fields = Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS);
    // A recnum table has no File_Number line, and its field 0 is listed along with the others.
    for (int32_t f = recnumTable ? 0 : 1; f <= fields && !errState.pending; ++f) {
      int32_t type = Get_Attribute(file, f, 0, MX_FIELD_TYPE);
      char letter = type == TYPE_NUMERIC ? 'N' : type == TYPE_DATE ? 'D' : 'S';
      line(&b, "#REPLACE %s.%s |F%c%d,%d", logical.c_str(), stringAttr(file, f, MX_FIELD_NAME).c_str(), letter,
           nameFile, f);
    }
    seqClose(&b);
  }
  if (errState.pending) apiPostError(DEF_ERR_FD_FAILED, path);
}

void apiWriteDefFile(int32_t nameFile, const char* path, int32_t file) {
  sfcbtype b{};
  if (!openOutput(&b, path)) {
    // An error already pending is left in place, as it tells more than the general one.
    if (!errState.pending) apiPostError(DEF_ERR_NO_OUTPUT, path);
    return;
  }
  writeSettings(&b, nameFile, file);
  writeFields(&b, file);
  writeIndexes(&b, file);
  // The device's error is read before the close. lastResult is then reset so that, after seqClose,
  // it reflects the close and not an earlier operation; either failure is reported.
  bool failed = seqGetError(&b) != 0;
  fioState.lastResult = FIO_OK;
  seqClose(&b);
  if (failed || fioState.lastResult != FIO_OK) apiPostError(DEF_ERR_WRITE_FAILED, path);
}

void Output_Aux_File(int32_t file, int32_t nameFile, int32_t kind, const char* name) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  int32_t type = Get_Attribute(file, 0, 0, MX_FILE_HANDLE_TYPE);
  // An open file describes itself, so the caller's nameFile is ignored. A restructure handle has
  // no such number to fall back on and needs a nameFile of at least 1.
  if (type == HANDLE_OPEN_FILE) nameFile = file;
  bool badName = (type == HANDLE_RESTRUCTURE_OPEN || type == HANDLE_RESTRUCTURE_NEW) && nameFile < 1;
  if (errState.pending) return;
  if ((type != HANDLE_OPEN_FILE && type != HANDLE_RESTRUCTURE_OPEN && type != HANDLE_RESTRUCTURE_NEW) || badName ||
      (kind != MX_AUX_FILE_FD && kind != MX_AUX_FILE_DEF)) {
    apiPostError(DBERR_BAD_ARGUMENT, "Source = API.Output_Aux_File");
    return;
  }
  if (logicalName(nameFile).empty()) {
    if (!errState.pending) apiPostError(DEF_ERR_NO_LOGICAL_NAME, "Source = API.Output_Aux_File");
    return;
  }
  std::string output = name && *name ? std::string(name) : defaultName(nameFile, kind);
  int32_t report = Get_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES);
  // Reporting is switched off while writing, so that an attribute the driver does not support does
  // not raise an error and end the loops early. The caller's setting is put back afterwards.
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);
  // The two writers take file and nameFile in opposite order.
  if (kind == MX_AUX_FILE_FD) apiWriteFdFile(file, nameFile, output.c_str());
  else apiWriteDefFile(nameFile, output.c_str(), file);
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, report);
}
