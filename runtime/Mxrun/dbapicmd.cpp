// Command group 20 (codes 1281 to 1329): the database interface operation by
// operation. Register commands set the argument registers; the action
// command calls the service with them and its own operands.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbcmd.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "sysstubs.h"
#include "uistubs.h"

namespace {
enum : int32_t {
  CMD_GET_ATTRIBUTE = 1281, CMD_FILE_FIELD = 1282, CMD_SEGMENT_AUX = 1283, CMD_SET_ATTRIBUTE = 1284,
  CMD_STRUCTURE_START = 1285, CMD_FILE_OPTIONS = 1286, CMD_STRUCTURE_END = 1287,
  CMD_STRUCTURE_ABORT = 1288, CMD_CREATE_FIELD = 1289, CMD_CREATE_INDEX = 1290,
  CMD_DELETE_FIELD = 1291, CMD_DELETE_INDEX = 1292, CMD_OPEN = 1293, CMD_CLEAR = 1294,
  CMD_CLOSE = 1295, CMD_GET_FIELD = 1296, CMD_SET_FIELD = 1297, CMD_SAVE = 1298, CMD_ATTACH = 1299,
  CMD_DELETE = 1300, CMD_RELATE = 1301, CMD_OPEN_CURRENT = 1302, CMD_OPEN_MODE = 1303, CMD_SORT = 1304,
  CMD_OPTIONS_PROGRESS = 1305, CMD_AUX_NAME = 1306, CMD_OUTPUT_AUX = 1307, CMD_STRUCTURE_COPY = 1308,
  CMD_FILE = 1309, CMD_FILL_FIELD = 1310, CMD_COPY_INDEX = 1313, CMD_COPY_LIMIT = 1314,
  CMD_COPY_RECORDS = 1316, CMD_MAP_NAME = 1317, CMD_FIELD_MAP = 1318, CMD_LOAD_DRIVER = 1319,
  CMD_UNLOAD_DRIVER = 1320, CMD_DRIVER_NAME = 1321, CMD_DRIVER_VALUE = 1322, CMD_CALL_DRIVER = 1323,
  CMD_CLEAR_ALL = 1324, CMD_CLOSE_ALL = 1325, CMD_LENGTH_OFFSET = 1326, CMD_LOAD_DEF_STRUCTURE = 1327,
  CMD_DRIVER_FUNCTION = 1328, CMD_CLEAR_RECORD = 1329,
  OPTION_NO_TEXT = 4, OPEN_INDEX_BUFFERS = 8, RELATED_FIELD_BYTES = 12, FILL_HIGHEST = 1,
  FIELD_KIND_NUMERIC = 1, FIELD_KIND_DATE = 2,
  ATTRIBUTE_KIND_STRING = 1, ATTRIBUTE_KIND_NUMERIC = 2,
};

// Values stay from command to command until they are overwritten or vmDbApiReset clears them.
// `field` also serves as the index number when opening, deleting an index or copying records, and
// a length of 0 stands for the whole value. driverName is a heap text owned here; progress only
// points to an object and is not freed here.
struct DBAPI_REGS_T {
  int32_t file, field, segment, aux, openMode, options, length, offset, copyLimit, source, destination;
  OBJECT_T* progress;
  char auxName[DBCMD_AUX_NAME_MAX + 1];
  char* driverName;
  int32_t driverFunction, driverValue;
  int32_t countdown;
};
DBAPI_REGS_T reg;

// A missing or short table reads as 0, and setSysint drops the value in the same case.
int32_t sysintAt(uint32_t i) { return sysint.words && i < sysint.count ? sysint.words[i] : 0; }
void setSysint(uint32_t i, int32_t v) {
  if (sysint.words && i < sysint.count) sysint.words[i] = v;
}
int32_t op1Int() { return valGetInt(&vm.op1); }
int32_t op2Int() { return valGetInt(&vm.op2); }

// Callers may pass a service call as `value`: it runs first, and if it raised an error the operand
// keeps its old value.
void storeInt(const OPERAND_T* op, int32_t value) {
  if (errState.pending) return;
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

// One buffer serves all opText calls in this group, so a second call overwrites the first text. A
// caller that needs the text for longer has to copy it.
char* textBuffer() {
  static char text[VAL_STRING_CAPACITY + 1];
  return text;
}

// Operand text into the shared work buffer.
const char* opText(const OPERAND_T* op) {
  char* text = textBuffer();
  valFetchAs(op, TYPE_STRING);
  // A negative length counts as empty and an overlong text is cut to VAL_STRING_CAPACITY. The
  // result is never null, even after a failed fetch, so callers have to test errState.pending.
  uint32_t n = valReg.text && valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0;
  if (n > VAL_STRING_CAPACITY) n = VAL_STRING_CAPACITY;
  if (n) std::memcpy(text, valReg.text, n);
  text[n] = 0;
  return text;
}

void progressFrom(const OPERAND_T* op) {
  int32_t id = valGetInt(op);
  if (errState.pending) return;
  // Id 0 switches progress messages off. If the operand cannot be read, the former object stays
  // registered.
  reg.progress = id ? objFromId(id) : nullptr;
}

// The service gets a callback only while an object is registered, because vmRestructureProgress
// sends its message straight to reg.progress.
DB_PROGRESS_T progressCallback() { return reg.progress ? vmRestructureProgress : nullptr; }

// ---- Attributes --------------------------------------------------------------

void getAttribute() {
  int32_t id = op1Int();
  if (errState.pending) return;
  // Attributes of the runtime itself are answered before the database interface is asked, and they
  // ignore the file, field and segment registers.
  if (vmIsRuntimeAttribute(id)) return vmGetRuntimeAttribute(id, &vm.op2);
  if (vmAttributeKind(id) == ATTRIBUTE_KIND_NUMERIC)
    return storeInt(&vm.op2, Get_Attribute(reg.file, reg.field, reg.segment, id));
  uint32_t capacity = valReg.maxLength;
  // The service writes straight into the value register's text. The extra byte is for the
  // terminator, so a value may fill all of maxLength.
  Get_Attribute_String(reg.file, reg.field, reg.segment, id, valReg.text, int32_t(capacity + 1));
  if (errState.pending) return;
  uint32_t n = uint32_t(strnlen(valReg.text, capacity));
  if (id == MX_FILE_RELATED_FIELDS) {
    // The pairs may hold NUL bytes: the length comes from their count, cut
    // to what the string buffer holds.
    int32_t count = Get_Attribute(reg.file, 0, 0, MX_FILE_NUMBER_RELATED_FIELDS);
    // Three pairs give 36 bytes. With a capacity of 255, 30 pairs would give 360 and are cut to
    // 255. The product is formed in 64 bits, since a large count times 12 could overflow 32.
    int64_t bytes = int64_t(RELATED_FIELD_BYTES) * (count > 0 ? count : 0);
    n = bytes > int64_t(capacity) ? capacity : uint32_t(bytes);
  }
  valReg.text[n] = 0;
  valReg.textLength = int32_t(n);
  valReg.type = TYPE_STRING;
  valStore(&vm.op2, TYPE_STRING);
}

void setAttribute() {
  int32_t id = op1Int();
  if (errState.pending) return;
  if (vmIsRuntimeAttribute(id)) return vmSetRuntimeAttribute(id, &vm.op2);
  // The kind of the attribute decides how operand 2 is fetched, so an id that vmAttributeKind puts
  // in the wrong kind would have its value converted wrongly.
  if (vmAttributeKind(id) == ATTRIBUTE_KIND_STRING) {
    const char* text = opText(&vm.op2);
    if (!errState.pending) Set_Attribute_String(reg.file, reg.field, reg.segment, id, text);
    return;
  }
  int32_t value = op2Int();
  if (!errState.pending) Set_Attribute(reg.file, reg.field, reg.segment, id, value);
}

// ---- Structures ---------------------------------------------------------------

void structureStart() {
  int32_t handle = op1Int();
  const char* driver = opText(&vm.op2);
  if (errState.pending) return;
  // With an empty driver text, handle 0 and handles from -API_MAX_FILES to -1 get the default
  // driver name, while any other handle passes null. A name given in operand 2 is used in both
  // cases.
  bool newOrHandle = handle == 0 || (handle >= -API_MAX_FILES && handle <= -1);
  if (!*driver) driver = newOrHandle ? "MORVEX" : nullptr;
  Structure_Start(&handle, driver);
  // Structure_Start takes the handle by address, so the number it leaves there goes back to the
  // program, unless the call failed.
  storeInt(&vm.op1, handle);
}

void structureEnd() {
  const char* text = opText(&vm.op1);
  char* copy = nullptr;
  // Copied to the heap because progress messages run program code while Structure_End works, and
  // that code may refill the shared text buffer. With OPTION_NO_TEXT set the copy stays null and
  // the service gets no text.
  if (!(reg.options & OPTION_NO_TEXT) && !errState.pending && !mx_stralloc(&copy, text)) return;
  progressFrom(&vm.op2);
  if (!errState.pending) Structure_End(reg.file, reg.options, copy, progressCallback());
  // The object given in operand 2 serves this one call. It is dropped after a failure too, so a
  // later command does not report to it.
  reg.progress = nullptr;
  mx_free(&copy);
}

// ---- Opening ------------------------------------------------------------------

void openFile(bool current) {
  int32_t file = current ? sysintAt(SI_CURRENT_FILE) : op1Int();
  if (errState.pending) return;
  // A file that is already open ends the command here: the registers, the name operand and the
  // indicator are left untouched.
  if (file != 0 && Get_Attribute(file, 0, 0, MX_FILE_OPENED) == 1) return;
  const char* name = opText(&vm.op2);
  if (errState.pending) return;
  reg.file = file;
  // Takes reg.file by address: with file 0 the service can fill in a number, and operand 1 then
  // receives it. The variant for the current file never writes an operand back.
  Open(*name ? name : nullptr, reg.openMode, &reg.file);
  if (!current && file == 0) storeInt(&vm.op1, reg.file);
  // A field register other than 0 names an index here, which gets its number of buffers once the
  // file is open.
  if (!errState.pending && reg.field != 0)
    Set_Attribute(reg.file, reg.field, 0, MX_INDEX_NUMBER_BUFFERS, OPEN_INDEX_BUFFERS);
  setSysint(SI_FREE_MEMORY, sysGetFreeMemory());
  // Set for any error up to this point, so a failed store of the file number or a failed buffer
  // setting counts as well as a failed open.
  vm.indicators[IND_FIND_FAILED] = errState.pending ? 1 : 0;
}

// ---- Field values ------------------------------------------------------------------

bool isNumericKind(int32_t type) { return type == FIELD_KIND_NUMERIC || type == FIELD_KIND_DATE; }

// The block behind operand 1 when it is an ADDRESS, with its recorded size
// (0 for an address that is no program block).
bool addressOperand(void** block, uint32_t* size) {
  // False means that operand 1 is no ADDRESS and the caller goes on with a string. True can still
  // come with a pending error from the fetch, which callers test before they use the block.
  if (!valDecodeOperand(&vm.op1) || valReg.type != TYPE_ADDRESS) return false;
  valFetchAs(&vm.op1, TYPE_ADDRESS);
  *block = reinterpret_cast<void*>(static_cast<uintptr_t>(valReg.address));
  *size = heapBlockSize(*block);
  return true;
}

// A block too small for the length (or no block at all) moves nothing.
bool blockTakes(uint32_t size) {
  // Length 0 takes the block's whole size and writes it into the register. For a block of 64
  // bytes, 0 becomes 64, 80 is refused, and a negative length is refused too, since it turns into
  // a huge unsigned number.
  if (reg.length == 0) reg.length = int32_t(size);
  return size > 0 && uint32_t(reg.length) <= size;
}

void getFieldValue() {
  int32_t type = Get_Attribute(reg.file, reg.field, 0, MX_FIELD_TYPE);
  // Called before the test for a pending error, so that it still sees a failure of the attribute
  // call above.
  vmContextFileNotOpen("Get_Field_Value", reg.file);
  if (errState.pending) return;
  // A whole number or date travels as a number, so it is converted to operand 1's type. An offset
  // or a length asks for part of the stored bytes and takes the paths below.
  if (isNumericKind(type) && reg.offset == 0 && reg.length == 0) {
    Get_Field_BCD(reg.file, reg.field, &valReg.number);
    if (!errState.pending) valStore(&vm.op1, type == FIELD_KIND_DATE ? TYPE_DATE : TYPE_NUMBER);
    return;
  }
  void* block;
  uint32_t size;
  if (addressOperand(&block, &size)) {
    if (!errState.pending && blockTakes(size))
      Get_Field_Value(reg.file, reg.field, static_cast<char*>(block), reg.offset, reg.length);
    return;
  }
  if (errState.pending) return;
  int32_t length = reg.length ? reg.length : int32_t(valReg.maxLength);
  int32_t n = Get_Field_Value(reg.file, reg.field, valReg.text, reg.offset, length);
  if (errState.pending) return;
  if (n < 0) n = 0;
  // The count that comes back may exceed the buffer, so it is limited before it serves as the
  // index of the terminator.
  if (n > int32_t(valReg.maxLength)) n = int32_t(valReg.maxLength);
  valReg.text[n] = 0;
  valReg.textLength = n;
  valReg.type = TYPE_STRING;
  valStore(&vm.op1, TYPE_STRING);
}

void setFieldValue() {
  int32_t type = Get_Attribute(reg.file, reg.field, 0, MX_FIELD_TYPE);
  vmContextFileNotOpen("Set_Field_Value", reg.file);
  if (errState.pending) return;
  int32_t flag = op2Int();
  if (errState.pending) return;
  // A flag other than 0 sends even a whole number or date through Set_Field_Value as bytes,
  // because only that call accepts the flag.
  if (isNumericKind(type) && reg.offset == 0 && reg.length == 0 && flag == 0) {
    // Dates and numbers share valReg.number; the type given here only steers the conversion of the
    // operand.
    valFetchAs(&vm.op1, type == FIELD_KIND_DATE ? TYPE_DATE : TYPE_NUMBER);
    if (!errState.pending) Set_Field_BCD(reg.file, reg.field, &valReg.number);
    return;
  }
  void* block;
  uint32_t size;
  if (addressOperand(&block, &size)) {
    if (!errState.pending && blockTakes(size))
      Set_Field_Value(reg.file, reg.field, static_cast<const char*>(block), reg.offset, reg.length, flag);
    return;
  }
  valFetchAs(&vm.op1, TYPE_STRING);
  if (errState.pending) return;
  // Length 0 stands for the length of the text just fetched.
  if (reg.length == 0) reg.length = valReg.textLength;
  Set_Field_Value(reg.file, reg.field, valReg.text, reg.offset, reg.length, flag);
}

// ---- Driver calls --------------------------------------------------------------

// The driver writes its result texts into the copies: each has room for
// API_DRIVER_TEXT_SIZE bytes at least.
char* zeroCopy(const OPERAND_T* op) {
  // The caller owns the copy and frees it with mx_free. Null means that the fetch or the
  // allocation failed.
  valFetchAs(op, TYPE_STRING);
  if (errState.pending) return nullptr;
  uint32_t n = valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0;
  char* copy = nullptr;
  if (!mx_new(&copy, n + 1 > API_DRIVER_TEXT_SIZE ? n + 1 : uint32_t(API_DRIVER_TEXT_SIZE))) return nullptr;
  if (n) std::memcpy(copy, valReg.text, n);
  copy[n] = 0;
  return copy;
}

void callDriver() {
  // Kept in locals because fetching the texts, or program code started by a progress message, may
  // change vm.op1 and vm.op2. They are put back before the results are stored.
  OPERAND_T op1 = vm.op1, op2 = vm.op2;
  char* first = zeroCopy(&op1);
  char* second = first ? zeroCopy(&op2) : nullptr;
  if (first && second) {
    // The driver reads its function number from the last argument.
    int32_t result = Call_Driver(reg.file, reg.driverName, first, second, reg.driverValue,
                                 reinterpret_cast<void*>(progressCallback()), reg.driverFunction);
    vm.op1 = op1;
    vm.op2 = op2;
    if (!errState.pending) {
      // The driver reports no lengths, so each result ends at its first NUL byte.
      valSetText(first, uint32_t(std::strlen(first)));
      valStore(&vm.op1, TYPE_STRING);
      valSetText(second, uint32_t(std::strlen(second)));
      valStore(&vm.op2, TYPE_STRING);
    }
    // Stored even if the driver call left an error pending, though the two texts are then not
    // written back.
    setSysint(SI_RESULT, result);
  }
  // The driver name serves one call and is freed even if the copies could not be made, so it has
  // to be set again before the next call.
  mx_free(&reg.driverName);
  mx_free(&first);
  mx_free(&second);
}

void setDriverName() {
  reg.file = op1Int();
  const char* text = opText(&vm.op2);
  if (errState.pending) return;
  // The former name is released only after both operands were read without error, so a failure
  // leaves it in place.
  mx_free(&reg.driverName);
  mx_stralloc(&reg.driverName, text);
}

// ---- One-operand file commands --------------------------------------------------

void fileCommand(int32_t code) {
  int32_t file = vmFileOrCurrent(&vm.op1);
  // Clear is the one command that still runs with an error pending.
  if (errState.pending && code != CMD_CLEAR) return;
  switch (code) {
    case CMD_CLEAR: Clear(file); break;
    case CMD_CLOSE:
      // Closing a file that is not open is skipped and raises no error.
      if (Get_Attribute(file, 0, 0, MX_FILE_HANDLE_TYPE) != HANDLE_CLOSED_FILE) Close(file);
      break;
    case CMD_SAVE: Save(file); break;
    case CMD_ATTACH: Attach(file); break;
    case CMD_DELETE: Delete(file); break;
    case CMD_RELATE: vmRelateFileAndMark(file); break;
    case CMD_CLEAR_RECORD: {
      // Only a file with a record number table type other than 0 has its field 0 set to zero; the
      // status is reset in both cases.
      if (Get_Attribute(file, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) != 0) {
        NUMBER_T zero;
        numClear(&zero);
        Set_Field_BCD(file, 0, &zero);
      }
      Set_Attribute(file, 0, 0, MX_FILE_STATUS, 0);
      break;
    }
    default: break;
  }
}
}  // namespace

// The string list is searched first, because its ids also lie inside the numeric ranges: 13 is a
// string, 14 a number. Ids outside both go by parity, so 1403 is a string and 1404 a number, but
// 1201 is listed as a number although it is odd. Zero and negative ids are numbers.
int32_t vmAttributeKind(int32_t id) {
  static const int32_t STRINGS[] = {3, 8, 13, 17, 19, 112, 113, 119, 120, 128, 132, 136, 140, 142, 207};
  for (int32_t s : STRINGS)
    if (id == s) return ATTRIBUTE_KIND_STRING;
  if (id <= 0) return ATTRIBUTE_KIND_NUMERIC;
  if ((id >= 1 && id <= 27) || (id >= 101 && id <= 145) || (id >= 201 && id <= 212) || (id >= 301 && id <= 305) ||
      (id >= 401 && id <= 403) || id == 1201 || id == 1401 || id == 1402)
    return ATTRIBUTE_KIND_NUMERIC;
  return (id & 1) ? ATTRIBUTE_KIND_STRING : ATTRIBUTE_KIND_NUMERIC;
}

int32_t vmFileOrCurrent(const OPERAND_T* op) {
  int32_t file = valGetInt(op);
  return file ? file : sysintAt(SI_CURRENT_FILE);
}

// Shares the register that the commands of this group use, so progressFrom and structureEnd
// replace or clear what is set here.
void vmSetProgressObject(OBJECT_T* object) { reg.progress = object; }
OBJECT_T* vmGetProgressObject() { return reg.progress; }

void vmDbApiReset() {
  // Freed first, since the assignment below overwrites the only pointer to the name.
  mx_free(&reg.driverName);
  reg = DBAPI_REGS_T{};
}

int16_t vmRestructureProgress(const char* text, int32_t code) {
  if (code == PROGRESS_START) {
    reg.countdown = 0;
  } else if (code == PROGRESS_STEP) {
    char* rest = nullptr;
    // The text has the form "done,total", such as "500,2000". Without a comma the total counts as
    // 0. Base 0 lets strtol accept hexadecimal and octal digits as well.
    long done = std::strtol(text ? text : "", &rest, 0);
    long total = rest && *rest == ',' ? std::strtol(rest + 1, nullptr, 0) : 0;
    // The last step, where both numbers are equal, skips the countdown, so the program always
    // hears of the end.
    if (done != total) {
      // Thins out the steps. With runtimeAttr4097 at 3, the first step is sent and sets the
      // countdown to 3, the next two only lower it to 1, and the fourth is sent again. Values of 1
      // or less send every step.
      if (reg.countdown > 1) {
        --reg.countdown;
        return 0;
      }
      reg.countdown = vm.runtimeAttr4097;
    }
  }
  // The program handles the message with the database interface disabled:
  // any database call it makes fails with 4289.
  Set_Attribute(0, 0, 0, MX_API_DISABLED_ERROR, API_DISABLED_BY_PROGRESS);
  Set_Attribute(0, 0, 0, MX_API_DISABLED, 1);
  int32_t answer = objSend(reg.progress, MSG_PROGRESS, static_cast<int32_t>(reinterpret_cast<uintptr_t>(text)), code);
  // Undone in the reverse order of the set-up, so the error code is in place for as long as the
  // interface is disabled.
  Set_Attribute(0, 0, 0, MX_API_DISABLED, 0);
  Set_Attribute(0, 0, 0, MX_API_DISABLED_ERROR, 0);
  // Only 16 bits reach the service: an answer of 65536 arrives as 0.
  return static_cast<int16_t>(answer);
}

void vmCmdDbApi() {
  int32_t code = vm.code;
  switch (code) {
    case CMD_GET_ATTRIBUTE: getAttribute(); break;
    case CMD_SET_ATTRIBUTE: setAttribute(); break;
    case CMD_FILE_FIELD: reg.file = op1Int(); reg.field = op2Int(); break;
    case CMD_SEGMENT_AUX: reg.segment = op1Int(); reg.aux = op2Int(); break;
    case CMD_FILE_OPTIONS: reg.file = op1Int(); reg.options = op2Int(); break;
    case CMD_STRUCTURE_START: structureStart(); break;
    case CMD_STRUCTURE_END: structureEnd(); break;
    case CMD_STRUCTURE_ABORT: if (int32_t h = op1Int(); !errState.pending) Structure_Abort(h); break;
    case CMD_CREATE_FIELD:
      reg.file = op1Int();
      reg.field = op2Int();
      if (!errState.pending) storeInt(&vm.op2, Create_Field(reg.file, reg.field));
      break;
    case CMD_CREATE_INDEX:
      reg.file = op1Int();
      if (!errState.pending) storeInt(&vm.op2, Create_Index(reg.file));
      break;
    case CMD_DELETE_FIELD: case CMD_DELETE_INDEX:
      reg.file = op1Int();
      reg.field = op2Int();
      if (errState.pending) break;
      if (code == CMD_DELETE_FIELD)
        Delete_Field(reg.file, reg.field);
      else
        Delete_Index(reg.file, reg.field);
      break;
    case CMD_OPEN: openFile(false); break;
    case CMD_OPEN_CURRENT: openFile(true); break;
    case CMD_GET_FIELD: getFieldValue(); break;
    case CMD_SET_FIELD: setFieldValue(); break;
    case CMD_CLEAR: case CMD_CLOSE: case CMD_SAVE: case CMD_ATTACH: case CMD_DELETE: case CMD_RELATE:
    case CMD_CLEAR_RECORD:
      fileCommand(code);
      break;
    // The second operand goes into the field register, where openFile takes it for the index whose
    // buffers it sets.
    case CMD_OPEN_MODE: reg.openMode = op1Int(); reg.field = op2Int(); break;
    case CMD_SORT: {
      reg.file = op1Int();
      const char* text = opText(&vm.op2);
      // Options and progress object come from an earlier CMD_OPTIONS_PROGRESS, or from whichever
      // command last set those registers.
      if (!errState.pending) Sort(reg.file, text, reg.options, progressCallback());
      break;
    }
    case CMD_OPTIONS_PROGRESS: reg.options = op1Int(); progressFrom(&vm.op2); break;
    case CMD_AUX_NAME: {
      reg.aux = op1Int();
      const char* text = opText(&vm.op2);
      // Copied out of the shared buffer, because the name waits here for a later CMD_OUTPUT_AUX.
      // Longer names are cut to DBCMD_AUX_NAME_MAX.
      std::snprintf(reg.auxName, sizeof reg.auxName, "%s", text);
      break;
    }
    case CMD_OUTPUT_AUX: {
      int32_t kind = op1Int(), file = op2Int();
      if (!errState.pending) Output_Aux_File(file, reg.aux, kind, reg.auxName);
      break;
    }
    case CMD_STRUCTURE_COPY:
      reg.source = op1Int();
      reg.destination = op2Int();
      if (!errState.pending) Structure_Copy(reg.source, reg.destination);
      break;
    case CMD_FILE: reg.file = op1Int(); break;
    case CMD_FILL_FIELD: {
      reg.field = op1Int();
      // Only the value FILL_HIGHEST selects 1; every other value counts as 0.
      int32_t which = op2Int() == FILL_HIGHEST ? 1 : 0;
      if (!errState.pending) Fill_Field(reg.file, reg.field, which);
      break;
    }
    case CMD_COPY_INDEX: reg.field = op1Int(); progressFrom(&vm.op2); break;
    case CMD_COPY_LIMIT: reg.copyLimit = op1Int(); break;
    case CMD_COPY_RECORDS:
      reg.source = op1Int();
      reg.destination = op2Int();
      if (!errState.pending) Copy_Records(reg.source, reg.destination, reg.copyLimit, reg.field, progressCallback());
      break;
    // Leaves the name in the value register, where CMD_FIELD_MAP picks it up. No command that
    // changes valReg.text may come between the two.
    case CMD_MAP_NAME: reg.file = op1Int(); valFetchAs(&vm.op2, TYPE_STRING); break;
    case CMD_FIELD_MAP: {
      int32_t number = Field_Map(reg.file, valReg.text ? valReg.text : "");
      storeInt(&vm.op1, number);
      break;
    }
    case CMD_LOAD_DRIVER: case CMD_UNLOAD_DRIVER: {
      const char* text = opText(&vm.op1);
      if (errState.pending) break;
      if (code == CMD_LOAD_DRIVER)
        Load_Driver(text);
      else
        Unload_Driver(text);
      break;
    }
    case CMD_DRIVER_NAME: setDriverName(); break;
    case CMD_DRIVER_VALUE: reg.driverValue = op1Int(); progressFrom(&vm.op2); break;
    case CMD_CALL_DRIVER: callDriver(); break;
    case CMD_CLEAR_ALL: apiClearAllFiles(); break;
    case CMD_CLOSE_ALL: if (int32_t m = op1Int(); !errState.pending) apiCloseAllFiles(m); break;
    case CMD_LENGTH_OFFSET: {
      int32_t length = op1Int();
      // Only a positive length is cut: with maxLength at 255, 300 becomes 255, while 0 keeps its
      // meaning of the whole value. The sign test is needed because a negative length looks huge
      // as an unsigned number.
      reg.length = uint32_t(length) > valReg.maxLength && length > 0 ? int32_t(valReg.maxLength) : length;
      reg.offset = op2Int();
      break;
    }
    case CMD_LOAD_DEF_STRUCTURE: {
      // A buffer of its own, so that a later opText cannot overwrite the text while the definition
      // is being loaded.
      static char text[VAL_STRING_CAPACITY + 1];
      std::snprintf(text, sizeof text, "%s", opText(&vm.op1));
      int32_t handle = op2Int();
      if (!errState.pending) apiLoadDefIntoStructure(handle, text);
      break;
    }
    case CMD_DRIVER_FUNCTION: reg.driverFunction = op1Int(); break;
    default: break;
  }
}
