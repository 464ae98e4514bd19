// Command groups 6 (open and close by number and by name), 12 (file-list
// names, file status, zero-file, file-server flags) and 13 (file, index and
// field information, maximum records, definition files and relations).
#include <cstdio>
#include <cstring>

#include "dbcmd.h"
#include "fileio.h"
#include "mxerror.h"
#include "mxrun.h"
#include "sysnwtts.h"
#include "sysstubs.h"

namespace {
// A command code is its group times 64 plus a place within the group: 384 is 6 * 64 + 0, 770 is 12
// * 64 + 2 and 835 is 13 * 64 + 3.
enum : int32_t {
  CMD_OPEN = 384, CMD_CLOSE = 385, CMD_OPEN_NAMED = 386,
  CMD_LIST_CURRENT = 768, CMD_LIST_NEXT = 769, CMD_ROOT_AND_LOGICAL = 770, CMD_CHANGED = 771,
  CMD_STATUS = 772, CMD_ZERO_FILE = 776, CMD_SET_LOGICAL = 777, CMD_SET_ROOT_DISPLAY = 778,
  CMD_NW_IS_TRANSACTIONAL = 781, CMD_NW_SET_TRANSACTIONAL = 782, CMD_NW_AVAILABLE = 783,
  CMD_FILE_COUNTS = 833, CMD_MAX_RECORDS = 835, CMD_INDEX_FIELDS = 836, CMD_FIELD_INFO = 837,
  CMD_LOAD_DEF = 838, CMD_LOAD_DEF2 = 839, CMD_SET_RELATE = 840, CMD_INDEX_FLAGS = 841,
  CMD_DEF_OPTIONS = 842,
  FILE_CURRENT_HIGH = 4095, OPEN_BUFFERS_BY_NUMBER = 8, OPEN_BUFFERS_BY_NAME = 12,
  LOGICAL_NAME_MAX = 10, ROOT_NAME_MAX = 40, DISPLAY_NAME_MAX = 32, FIELD_KIND_NUMERIC = 1,
  FIELD_KIND_DATE = 2,
};

// Filled by CMD_DEF_OPTIONS and consumed by the next loadDefinition, which empties it again, so
// options hold for one load.
char defOptions[DBCMD_OPTIONS_MAX + 1];

// Reads 0 when the table is absent or the index lies past its end, so callers need no check of
// their own.
int32_t sysintAt(uint32_t i) { return sysint.words && i < sysint.count ? sysint.words[i] : 0; }
// A write to an absent table or past its end is dropped without an error.
void setSysint(uint32_t i, int32_t v) {
  if (sysint.words && i < sysint.count) sysint.words[i] = v;
}
int32_t currentFile() { return sysintAt(SI_CURRENT_FILE); }
// The indicator is 1 for failure, so callers pass the failed condition and not the success.
void setFindIndicator(bool on) { vm.indicators[IND_FIND_FAILED] = on ? 1 : 0; }

// The value travels through valReg, so whatever the register held is gone afterwards. With an
// error pending neither the register nor the operand changes.
void storeInt(const OPERAND_T* op, int32_t value) {
  if (errState.pending) return;
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

// Stores `length` bytes (which may hold NUL bytes) as a STRING.
void storeBytes(const OPERAND_T* op, const char* bytes, int32_t length) {
  if (errState.pending) return;
  // The length is passed explicitly because a NUL inside the bytes must not end the value;
  // indexSegments relies on this for its zero bytes.
  valSetText(bytes, static_cast<uint32_t>(length));
  valStore(op, TYPE_STRING);
}

void storeText(const OPERAND_T* op, const char* text) { storeBytes(op, text, int32_t(std::strlen(text))); }

// The file of a file operand: a field operand's file, else its value; 0 and
// 4095 stand for the current file.
int32_t fileOperand(const OPERAND_T* op) {
  // An operand that cannot be decoded gives 0, without falling back to the current file.
  if (!valDecodeOperand(op)) return 0;
  // For a field operand valOperand.low holds the file and valOperand.high the field, so the field
  // part is ignored here.
  int32_t file = op->opClass == OPERAND_FIELD ? valOperand.low : valGetInt(op);
  return file == 0 || file == FILE_CURRENT_HIGH ? currentFile() : file;
}

// Unlike fileOperand, this does not turn file 0 or 4095 into the current file. Both results are 0
// when decoding fails, so the caller can rely on them being set.
void fieldOperand(const OPERAND_T* op, int32_t* file, int32_t* field) {
  *file = *field = 0;
  if (!valDecodeOperand(op)) return;
  *file = valOperand.low;
  *field = valOperand.high;
}

// ---- Group 6 -----------------------------------------------------------------

void openFile(bool named) {
  // By number, the second operand is the index whose buffers are set; by name, that operand is the
  // file name and the index comes from SI_CURRENT_FIELD.
  int32_t file = fileOperand(&vm.op1);
  int32_t index = 0;
  static char name[VAL_STRING_CAPACITY + 1];
  if (named) {
    valFetchAs(&vm.op2, TYPE_STRING);
    vmClipStringRegister();
    // The name moves to its own buffer, so it no longer depends on what the value register holds
    // when Open runs.
    std::memcpy(name, valReg.text ? valReg.text : "", size_t(valReg.textLength) + 1);
    name[valReg.textLength] = 0;
    index = sysintAt(SI_CURRENT_FIELD);
  } else {
    index = valGetInt(&vm.op2);
  }
  // A file that is already open is left as it is, its index buffers included, and the command
  // still reports success.
  if (!errState.pending && (file == 0 || Get_Attribute(file, 0, 0, MX_FILE_OPENED) == 0)) {
    // Open receives the address of the number, and the attribute call below uses the number as
    // Open leaves it.
    Open(named ? name : nullptr, 0, &file);
    if (!errState.pending && index > 0)
      Set_Attribute(file, index, 0, MX_INDEX_NUMBER_BUFFERS, named ? OPEN_BUFFERS_BY_NAME : OPEN_BUFFERS_BY_NUMBER);
  }
  // This runs on failure too, so the free-memory figure is refreshed whatever the outcome.
  setSysint(SI_FREE_MEMORY, sysGetFreeMemory());
  setFindIndicator(errState.pending);
}

void closeFile() {
  int32_t file = fileOperand(&vm.op1);
  // Closing a number that is not in use does nothing and counts as success.
  if (!errState.pending && Get_Attribute(file, 0, 0, MX_FILE_HANDLE_TYPE) != HANDLE_CLOSED_FILE) Close(file);
  setFindIndicator(errState.pending);
}

// ---- Group 12 ----------------------------------------------------------------

void listNames(int32_t file) {
  static char display[VAL_STRING_CAPACITY + 1], logical[VAL_STRING_CAPACITY + 1];
  display[0] = logical[0] = 0;
  // Both names are read before either is stored. When there is no file, the operands keep their
  // old values.
  if (file > 0) {
    Get_Attribute_String(file, 0, 0, MX_FILE_DISPLAY_NAME, display, VAL_STRING_CAPACITY + 1);
    Get_Attribute_String(file, 0, 0, MX_FILE_LOGICAL_NAME, logical, VAL_STRING_CAPACITY + 1);
    storeText(&vm.op1, display);
    storeText(&vm.op2, logical);
    // Making the listed file current is what lets repeated CMD_LIST_NEXT commands walk the list:
    // each starts its search from the file listed last.
    setSysint(SI_CURRENT_FILE, file);
  } else if (vm.code == CMD_LIST_NEXT) {
    // At the end of the list the current file becomes 0, so a further CMD_LIST_NEXT searches from
    // 0 again.
    setSysint(SI_CURRENT_FILE, 0);
  }
  // A file with an empty logical name raises the indicator as well, although its names were stored
  // and it became current.
  setFindIndicator(file <= 0 || logical[0] == 0);
}

void changedState() {
  int32_t file;
  // A constant is used as it stands, so a constant 0 is not replaced by the current file as it
  // would be in fileOperand.
  if (vm.op1.opClass == OPERAND_CONSTANT) {
    file = vm.op1.value;
  } else {
    file = fileOperand(&vm.op1);
  }
  if (errState.pending) return;
  // The answer is left in the counter indicator, with any nonzero attribute reduced to 1.
  vm.indicators[IND_COUNTER] = Get_Attribute(file, 0, 0, MX_FILE_CHANGED) ? 1 : 0;
}

void setNames(bool rootAndDisplay) {
  char first[ROOT_NAME_MAX + 1], second[DISPLAY_NAME_MAX + 1];
  valFetchAs(&vm.op1, TYPE_STRING);
  // The buffer fits the longer root name, while the size passed cuts a logical name to 10
  // characters: 10 + 1 leaves room for the ending NUL.
  std::snprintf(first, (rootAndDisplay ? ROOT_NAME_MAX : LOGICAL_NAME_MAX) + 1, "%s", valReg.text ? valReg.text : "");
  if (!rootAndDisplay) {
    if (!errState.pending) Set_Attribute_String(currentFile(), 0, 0, MX_FILE_LOGICAL_NAME, first);
    return;
  }
  // The first name has to be copied out before this fetch, because both operands pass through
  // valReg.
  valFetchAs(&vm.op2, TYPE_STRING);
  std::snprintf(second, sizeof second, "%s", valReg.text ? valReg.text : "");
  // Neither name is set until both operands were fetched without error, so a bad second operand
  // cannot leave a new root name beside the old display name.
  if (errState.pending) return;
  Set_Attribute_String(currentFile(), 0, 0, MX_FILE_ROOT_NAME, first);
  Set_Attribute_String(currentFile(), 0, 0, MX_FILE_DISPLAY_NAME, second);
}

// The file server's transactional mark, through the server-transaction
// services (without the NetWare client no file is ever marked).
void serverTransactional(int32_t code) {
  if (code == CMD_NW_AVAILABLE) {
    storeInt(&vm.op1, sysNwInit() ? 1 : 0);
    return;
  }
  char name[FIO_NAME_SIZE];
  vmFetchOperandText(&vm.op1, name, sizeof name - 1);
  if (code == CMD_NW_IS_TRANSACTIONAL) {
    int32_t result = 0;
    // The file is opened first because the query uses the name held in the opened file's record
    // and not the operand text. If the services are unavailable or the open fails, the answer
    // stays 0.
    if (sysNwInit() && !errState.pending) {
      FIO_FILE_T f;
      uint8_t failed = 0;
      fioOpen(&f, name, &failed);
      if (!failed) {
        result = sysNwIsTransactional(f.name) ? 1 : 0;
        fioClose(&f, &failed);
      }
    }
    storeInt(&vm.op2, result);
    return;
  }
  valGetInt(&vm.op2);
  int32_t flag = valReg.integer;
  // The services are not called with an error pending; that case gives 0 and raises the indicator
  // below, just as a refusal does.
  int32_t result = errState.pending ? 0 : (sysNwSetByName(name, flag) ? 1 : 0);
  valReg.integer = result;
  setFindIndicator(result == 0);
}

// ---- Group 13 ----------------------------------------------------------------

void fileCounts() {
  if (errState.pending) return;
  int32_t file = currentFile();
  // The field count goes to a system integer, while the two record counts are returned as decimal
  // text in the operands.
  setSysint(SI_RESULT, Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS));
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(Get_Attribute(file, 0, 0, MX_FILE_RECORDS_USED)));
  storeText(&vm.op1, text);
  std::snprintf(text, sizeof text, "%d", int(Get_Attribute(file, 0, 0, MX_FILE_MAX_RECORDS)));
  storeText(&vm.op2, text);
}

// One byte per segment of index n of the current file: the segment's field
// (836) or its direction and case bits (841).
void indexSegments(bool flags) {
  int32_t index = valGetInt(&vm.op1);
  if (errState.pending) return;
  int32_t file = currentFile();
  int32_t count = Get_Attribute(file, index, 0, MX_INDEX_NUMBER_SEGMENTS);
  if (count < 0) count = 0;
  // The field variant reports the segment count here, before the limit of 256 below is applied to
  // it.
  if (!flags) setSysint(SI_ARGUMENT, count);
  char bytes[256];
  if (count > int32_t(sizeof bytes)) count = sizeof bytes;
  // Segments count from 1 and bytes from 0, so segment 1 lands in bytes[0].
  for (int32_t s = 1; s <= count && !errState.pending; ++s) {
    uint8_t b;
    if (flags) {
      // Bit 0 is set for direction 1 and bit 1 for case 1: a segment with both gives 3, with case
      // alone 2, with neither 0.
      b = static_cast<uint8_t>((Get_Attribute(file, index, s, MX_INDEX_SEGMENT_DIRECTION) == 1 ? 1 : 0) |
                               (Get_Attribute(file, index, s, MX_INDEX_SEGMENT_CASE) == 1 ? 2 : 0));
    } else {
      b = static_cast<uint8_t>(Get_Attribute(file, index, s, MX_INDEX_SEGMENT_FIELD));
    }
    bytes[s - 1] = static_cast<char>(b);
  }
  storeBytes(&vm.op2, bytes, count);
}

void fieldInfo() {
  // Everything is read before anything is stored, since the end of this method overwrites the very
  // system integers that select the field.
  int32_t file = currentFile(), field = sysintAt(SI_CURRENT_FIELD);
  int32_t type = Get_Attribute(file, field, 0, MX_FIELD_TYPE);
  int32_t length = Get_Attribute(file, field, 0, MX_FIELD_LENGTH);
  int32_t index = Get_Attribute(file, field, 0, MX_FIELD_INDEX);
  int32_t relatedFile = Get_Attribute(file, field, 0, MX_FIELD_RELATED_FILE);
  int32_t relatedField = Get_Attribute(file, field, 0, MX_FIELD_RELATED_FIELD);
  // For these two kinds the reported length is half the attribute, so 6 is reported as 3.
  if (type == FIELD_KIND_NUMERIC || type == FIELD_KIND_DATE) length /= 2;
  setSysint(SI_ARGUMENT, length);
  storeInt(&vm.op1, type);
  storeInt(&vm.op2, index);
  // The relation's target becomes the current file and field, so issuing the command again
  // describes the related field.
  setSysint(SI_CURRENT_FILE, relatedFile);
  setSysint(SI_CURRENT_FIELD, relatedField);
}

void setRelate() {
  int32_t a, fa, b, fb;
  fieldOperand(&vm.op1, &a, &fa);
  fieldOperand(&vm.op2, &b, &fb);
  if (errState.pending) return;
  int32_t count = Get_Attribute(a, 0, 0, MX_FILE_NUMBER_FIELDS);
  // Fields are numbered from 1, so field 0, standing for no particular field, is refused along
  // with numbers past the last one.
  if (fa >= 1 && fa <= count) {
    Set_Attribute(a, fa, 0, MX_FIELD_RELATED_FILE, b);
    Set_Attribute(a, fa, 0, MX_FIELD_RELATED_FIELD, fb);
  } else if (!(errState.pending && errState.number == DBCMD_ERR_NOT_OPEN)) {
    error(DBCMD_ERR_BAD_FIELD);
  }
  vmContextFileNotOpen("Set_Relate", a);
}

void loadDefinition() {
  static char first[VAL_STRING_CAPACITY + 1], second[VAL_STRING_CAPACITY + 1];
  vmFetchOperandText(&vm.op1, first, VAL_STRING_CAPACITY);
  vmFetchOperandText(&vm.op2, second, VAL_STRING_CAPACITY);
  if (!errState.pending) Load_Def(currentFile(), first, second, defOptions);
  // The options are dropped even when an error kept the load from running, so they cannot leak
  // into a later one.
  defOptions[0] = 0;
}

void maxRecords() {
  // The file number is taken directly, without the current-file substitution of fileOperand.
  int32_t file = valGetInt(&vm.op1);
  char text[64];
  vmFetchOperandText(&vm.op2, text, sizeof text - 1);
  if (!errState.pending) vmSetMaxRecords(file, text);
}
}  // namespace

void vmCmdGroup6() {
  switch (vm.code) {
    case CMD_OPEN: openFile(false); break;
    case CMD_CLOSE: closeFile(); break;
    case CMD_OPEN_NAMED: openFile(true); break;
    default: break;
  }
}

void vmCmdGroup12() {
  switch (vm.code) {
    case CMD_LIST_CURRENT: listNames(currentFile()); break;
    // The next used number is looked up from the current file, and listNames then makes the result
    // current.
    case CMD_LIST_NEXT: listNames(Get_Attribute(currentFile(), 0, 0, MX_FILE_NEXT_USED)); break;
    case CMD_ROOT_AND_LOGICAL: {
      static char root[VAL_STRING_CAPACITY + 1], logical[VAL_STRING_CAPACITY + 1];
      Get_Attribute_String(currentFile(), 0, 0, MX_FILE_ROOT_NAME, root, VAL_STRING_CAPACITY + 1);
      Get_Attribute_String(currentFile(), 0, 0, MX_FILE_LOGICAL_NAME, logical, VAL_STRING_CAPACITY + 1);
      storeText(&vm.op1, root);
      storeText(&vm.op2, logical);
      break;
    }
    case CMD_CHANGED: changedState(); break;
    case CMD_STATUS: {
      int32_t file, field;
      // A field operand is decoded for its file part; the field number is not used.
      fieldOperand(&vm.op1, &file, &field);
      if (!errState.pending) storeInt(&vm.op2, Get_Attribute(file, 0, 0, MX_FILE_STATUS));
      break;
    }
    case CMD_ZERO_FILE: {
      int32_t file = valGetInt(&vm.op1);
      // File 0 stands for the current file.
      if (!errState.pending) ZeroFile(file ? file : currentFile());
      break;
    }
    case CMD_SET_LOGICAL: setNames(false); break;
    case CMD_SET_ROOT_DISPLAY: setNames(true); break;
    case CMD_NW_IS_TRANSACTIONAL: case CMD_NW_SET_TRANSACTIONAL: case CMD_NW_AVAILABLE:
      serverTransactional(vm.code);
      break;
    default: break;
  }
}

void vmCmdRelate() {
  switch (vm.code) {
    case CMD_FILE_COUNTS: fileCounts(); break;
    case CMD_MAX_RECORDS: maxRecords(); break;
    case CMD_INDEX_FIELDS: indexSegments(false); break;
    case CMD_INDEX_FLAGS: indexSegments(true); break;
    case CMD_FIELD_INFO: fieldInfo(); break;
    case CMD_LOAD_DEF: case CMD_LOAD_DEF2: loadDefinition(); break;
    case CMD_SET_RELATE: if (!errState.pending) setRelate(); break;
    case CMD_DEF_OPTIONS: {
      valFetchAs(&vm.op1, TYPE_STRING);
      // Text beyond DBCMD_OPTIONS_MAX characters is cut off. The options then wait for the next
      // definition load.
      std::snprintf(defOptions, sizeof defOptions, "%s", valReg.text ? valReg.text : "");
      break;
    }
    default: break;
  }
}
