// System commands: running programs, copying, renaming and erasing files,
// the directory listing, sleeping, settings, today's date, free memory and
// disk space, versions, the two-digit-year window and the XML-schema texts
// and value trees of values.
#include <cstring>
#include <string>
#include <unistd.h>

#include "datetime.h"
#include "dbapi.h"
#include "dbtrans.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"
#include "mxrun.h"
#include "mxstr.h"
#include "runtime-ext/maskwork/maskwork.h"
#include "seqdev.h"
#include "syscmd.h"
#include "sysservices.h"
#include "termstubs.h"
#include "dbstubs.h"
#include "uistubs.h"
#include "valhooks.h"
#include "value.h"
#include "xsdvalue.h"

int16_t vmWaitState = 0;

namespace {
// The CMD_ values are compared with vm.code, and the SI_ values index sysint.words.
enum : int32_t {
  CMD_SHELL = 704, CMD_ERASE = 705, CMD_RENAME = 706, CMD_LIST = 708, CMD_COPY = 709,
  CMD_RESET_OUTPUT = 710, CMD_END = 711, CMD_TODAY = 713, CMD_FREE_MEMORY = 714,
  CMD_RUN = 716, CMD_START = 717, CMD_SLEEP = 718, CMD_SETTING = 719, CMD_DB_PATH = 720,
  CMD_CURRENT_DIR = 721, CMD_DISK_FREE = 725, CMD_RUN_TARGET = 726, CMD_RUN_FOR = 727,
  CMD_DATE_ORDER = 728, CMD_DECIMAL_COMMA = 729, CMD_YEAR_GET = 737, CMD_YEAR_SET = 738,
  CMD_SPLIT_ARGS = 740, CMD_VERSION = 741, CMD_REVISION = 742, CMD_ZERO_PAIR = 743,
  CMD_ZERO = 744, CMD_ADDRESS = 746, CMD_XSD_TO_VALUE = 749, CMD_XSD_FROM_VALUE = 750,
  CMD_TREE_FROM_VALUE = 751, CMD_TREE_TO_VALUE = 752,
  ERR_RUN_IN_TRANSACTION = 4238, ERR_END_IN_TRANSACTION = 4239, ERR_DISK_FREE = 4161,
  ERR_NO_RUN_TARGET = 4168,
  SI_SECONDS = 37, SI_SCREEN_PAGE = 9,
  VERSION_MAJOR = 12, VERSION_MINOR = 0, VERSION_REVISION = 91,
  SETTING_NAME_MAX = 80, CURRENT_DIR_MAX = 4096,
  WAIT_SLEEPING = 3,
  YEAR_DATE4 = 0, YEAR_EPOCH = 1, YEAR_SYSDATE4 = 2,
};

// Object id stored by command 726; command 727 refuses to run unless it still names an object.
int32_t runTarget = 0;

// A write outside the table, or before the table is allocated, is silently dropped.
void setSysint(uint32_t index, int32_t value) {
  if (sysint.words && index < sysint.count) sysint.words[index] = value;
}

// Results travel through the value register: it is loaded here and valStore moves it to the
// operand, so whatever the register held before is lost.
void storeInt(const OPERAND_T* op, int32_t value) {
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

void storeText(const OPERAND_T* op, const std::string& text) {
  valSetText(text.data(), static_cast<uint32_t>(text.size()));
  valStore(op, TYPE_STRING);
}

bool inTransaction() { return txNestingCount() > 0; }

// Operand 1, then a blank and operand 2 unless it is empty; with an empty
// operand 1 the line is empty and operand 2 is not read. Names keep their
// case: file names are case-sensitive here and resolved by the platform.
std::string commandLine(const char* prefix = "") {
  std::string program = vmOperandName(&vm.op1);
  if (program.empty() || errState.pending) return std::string();
  // The prefix is joined without a blank: "~", "prog" and "a b" give "~prog a b".
  std::string line = prefix + program;
  // This fetch can fail too and leave an error pending with a partly built line, which is why
  // callers test errState before using the result.
  std::string args = vmOperandName(&vm.op2);
  if (!args.empty()) line += " " + args;
  return line;
}

// Starts a program without waiting and then normally stops this one. Inside a transaction it is
// refused before any operand is read.
void cmdShell() {
  if (inTransaction()) {
    error(ERR_RUN_IN_TRANSACTION);
    return;
  }
  std::string line = commandLine();
  if (errState.pending) return;
  if (!line.empty()) vmShellCommand(line.c_str());
  termClearScreen();
  // A leading "~" keeps the calling program running; an empty line starts nothing but still stops
  // it.
  if (line.empty() || line[0] != '~') vm.stop = 1;
}

// Runs a program and puts its result in the SI_RESULT system integer. The "~" prefix makes the run
// return without waiting, and `needTarget` demands a valid run target first.
void cmdRun(const char* prefix, bool needTarget) {
  if (inTransaction()) {
    error(ERR_RUN_IN_TRANSACTION);
    return;
  }
  std::string line = commandLine(prefix);
  if (errState.pending) return;
  if (needTarget && !objFromId(runTarget)) {
    error(ERR_NO_RUN_TARGET);
    return;
  }
  // With an empty program name nothing is started and the result is 0.
  int32_t result = line.empty() || line == prefix ? 0 : vmRunExternal(line.c_str());
  setSysint(SI_RESULT, result);
  apiRereadAll();
}

// Unlike the run commands, ending does not stop at an open transaction: the error is reported, the
// transaction aborted, and the end carried out.
void cmdEnd() {
  if (inTransaction()) {
    error(ERR_END_IN_TRANSACTION);
    Abort_Transaction();
  }
  setSysint(SI_CHAIN, -1);
  vm.stop = 1;
  // The run mode is cleared only at nesting level 0, or when the level cannot be read.
  if (!sysint.words || SI_NEST_LEVEL >= sysint.count || sysint.words[SI_NEST_LEVEL] == 0) vm.runMode = 0;
}

// The date goes to operand 1, while hour, minute and second go to three system integers. Only the
// low byte of operand 2 counts as the flag, so 256 acts like 0.
void cmdToday() {
  int32_t flag = valGetInt(&vm.op2);
  if (errState.pending) return;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  NUMBER_T today;
  dateGetToday(&today, &hour, &minute, &second, &hundredths, (flag & 0xFF) != 0);
  valReg.number = today;
  valStore(&vm.op1, TYPE_DATE);
  setSysint(SI_ARGUMENT, hour);
  setSysint(SI_RESULT, minute);
  setSysint(SI_SECONDS, second);
}

void cmdSleep() {
  int32_t seconds = valGetInt(&vm.op1);
  if (errState.pending) return;
  // The previous state is put back rather than zero, so a wait that was already marked stays
  // marked. Zero or negative seconds do not sleep.
  int16_t saved = vmWaitState;
  vmWaitState = WAIT_SLEEPING;
  if (seconds > 0) sleep(static_cast<unsigned>(seconds));
  vmWaitState = saved;
}

void cmdSetting() {
  std::string name = vmOperandName(&vm.op1, SETTING_NAME_MAX);
  if (errState.pending) return;
  // Upper-casing happens in place and keeps the length, so the setting is looked up without regard
  // to the case the program used.
  strUpper(name.data());
  const char* value = name.empty() ? nullptr : iniGetSetting(name.c_str());
  // An unknown setting and one with an empty text both give the program an empty string.
  storeText(&vm.op2, value ? value : "");
}

void cmdDiskFree() {
  std::string drive = vmOperandName(&vm.op2);
  if (errState.pending) return;
  size_t colon = drive.find(':');
  // Only the part through the first colon is passed on: "D:\data" becomes "D:". A name without a
  // colon gives an empty path.
  std::string path = colon == std::string::npos ? std::string() : drive.substr(0, colon + 1);
  int32_t free = sysDiskFree(path.c_str());
  if (free < 0) error(ERR_DISK_FREE);
  valReg.integer = free;
  valStore(&vm.op1, TYPE_INTEGER);
}

void cmdYearGet() {
  int32_t selector = valGetInt(&vm.op1);
  if (errState.pending) return;
  // An unknown selector answers -1.
  int32_t v = -1;
  if (selector == YEAR_DATE4) v = localeFormats.date4State;
  else if (selector == YEAR_EPOCH) v = localeFormats.epoch;
  else if (selector == YEAR_SYSDATE4) v = localeFormats.sysDate4State;
  storeInt(&vm.op2, v);
}

// The edit-mask library learns of a new window before the runtime uses it.
void cmdYearSet() {
  int32_t selector = valGetInt(&vm.op1);
  int32_t value = valGetInt(&vm.op2);
  if (errState.pending) return;
  if (selector == YEAR_DATE4) {
    // The library takes both figures at once, so the one that does not change is passed with its
    // current value.
    SendEpochToMaskwork(value, localeFormats.epoch);
    dateSetFourDigit(static_cast<uint8_t>(value));
  } else if (selector == YEAR_EPOCH) {
    SendEpochToMaskwork(localeFormats.date4State, value);
    dateSetEpoch(value);
  } else if (selector == YEAR_SYSDATE4) {
    dateSetSysDateFourDigit(static_cast<uint8_t>(value));
  }
}

// Further operand k of the list at `position` of the argument-list area.
bool furtherOperand(int32_t position, uint32_t k, OPERAND_T* out) {
  // One byte at `position` is skipped before the operands. The sum is 64-bit, so a large position
  // cannot wrap past the size check.
  uint64_t at = uint64_t(uint32_t(position)) + 1 + uint64_t(k) * sizeof(OPERAND_T);
  if (!prog.argList || position < 0 || at + sizeof(OPERAND_T) > prog.argListSize) {
    error(VAL_ERR_BAD_IMAGE);
    return false;
  }
  // The record starts at an arbitrary byte offset, so it is copied out instead of being read
  // through a possibly misaligned pointer.
  std::memcpy(out, prog.argList + at, sizeof(OPERAND_T));
  return true;
}

// Operand 2 gives the position of three further operands: the type code, the source and the
// destination. All three are copied before any is evaluated, so a bad list stores nothing.
void cmdXsd(bool toValue) {
  int32_t position = valGetInt(&vm.op2);
  OPERAND_T ops[3];
  if (errState.pending) return;
  for (uint32_t k = 0; k < 3; ++k)
    if (!furtherOperand(position, k, &ops[k])) return;
  int32_t type = valGetInt(&ops[0]);
  if (errState.pending) return;
  // A type code outside the known range is treated as a string.
  if (type < 0 || type >= TYPE_COUNT) type = TYPE_STRING;
  if (toValue) {
    // The limit is the register's own maximum, not the 511 characters used for file names, since
    // XML texts may be longer.
    std::string text = vmOperandName(&ops[1], static_cast<int32_t>(valReg.maxLength));
    if (errState.pending) return;
    xsdTextToValue(text.c_str(), type);
    if (!errState.pending) valStore(&ops[2], type);
  } else {
    valFetchAs(&ops[1], type);
    if (errState.pending) return;
    xsdValueToText(type);
    valStore(&ops[2], TYPE_STRING);
  }
}

// Operand `op`'s struct value taken out of the register (the register keeps
// an empty one); false when the operand holds no struct.
bool takeStruct(const OPERAND_T* op, STRUCT_VALUE_T* out) {
  valFetch(op);
  if (errState.pending || valReg.type != TYPE_STRUCT) return false;
  *out = valReg.structValue;
  // Ownership moves to the caller. Without the zeroing, the register and `out` would share the
  // same contents and the next fetch into the register could disturb them.
  std::memset(&valReg.structValue, 0, sizeof valReg.structValue);
  return true;
}

// Operand 2's tree is taken out of the register because fetching operand 1 needs the register. The
// tree is then filled from that value and stored back in operand 2.
void cmdTreeFromValue() {
  STRUCT_VALUE_T node{};
  if (!takeStruct(&vm.op2, &node)) return;
  valFetch(&vm.op1);
  if (!errState.pending) xsdValueToTree(&node, valReg.type);
  // The fetched value is cleared before the node takes its place. This happens after a failure
  // too, so the node always returns to an owner; only the store depends on success.
  valClearSlot(TYPE_STRUCT);
  valReg.structValue = node;
  valReg.type = TYPE_STRUCT;
  if (!errState.pending) valStore(&vm.op2, TYPE_STRUCT);
}

void cmdTreeToValue() {
  STRUCT_VALUE_T node{};
  if (!takeStruct(&vm.op1, &node)) return;
  // This fetch serves to learn the type of operand 2, which decides how the tree is converted and
  // stored.
  valFetch(&vm.op2);
  if (!errState.pending) {
    int32_t type = valReg.type;
    xsdTreeToValue(&node, type);
    if (!errState.pending) valStore(&vm.op2, type);
  }
  // The node was taken from the register and is not put back here, so it is released on success
  // and on failure alike.
  valHooks.structRelease(&node);
}
}  // namespace

// The cut comes before the trim: "ab  c" with a maximum of 4 becomes "ab  " and then "ab". A
// failed fetch gives an empty string, so callers must look at errState to tell the two apart.
std::string vmOperandName(const OPERAND_T* op, int32_t max) {
  valFetchAs(op, TYPE_STRING);
  if (errState.pending || !valReg.text) return std::string();
  int32_t n = valReg.textLength < 0 ? 0 : valReg.textLength;
  if (n > max) n = max;
  std::string text(valReg.text, static_cast<size_t>(n));
  // The trim works on a buffer with an explicit terminator; the resize below drops it together
  // with the trailing white space.
  text.push_back(0);
  n = strTrimRightN(text.data(), n);
  text.resize(static_cast<size_t>(n));
  return text;
}

int32_t vmShellCommand(const char* commandLine) { return sysRunProgram(commandLine, 0, 0); }

int32_t vmRunExternal(const char* commandLine) { return sysRunProgram(commandLine, 0, 1); }

// Dispatches on vm.code. A code without a case does nothing and raises no error.
void vmCmdSystem() {
  switch (vm.code) {
    case CMD_SHELL: cmdShell(); break;
    case CMD_ERASE: setSysint(SI_RESULT, vmEraseFile()); break;
    case CMD_RENAME: setSysint(SI_RESULT, vmRenameFile()); break;
    case CMD_LIST: {
      setSysint(SI_SCREEN_PAGE, 0);
      vm.currentPage = 0;
      std::string pattern = vmOperandName(&vm.op1);
      if (!errState.pending) vmListDirectory(pattern.c_str());
      break;
    }
    case CMD_COPY: setSysint(SI_RESULT, vmCopyFile()); break;
    case CMD_RESET_OUTPUT:
      if (outfile) {
        seqClose(outfile);
        seqOpen(outfile, "LST:", SEQ_OUTPUT);
      }
      break;
    case CMD_END: cmdEnd(); break;
    case CMD_TODAY: cmdToday(); break;
    case CMD_FREE_MEMORY: {
      int32_t free = sysGetFreeMemory();
      setSysint(SI_FREE_MEMORY, free);
      storeInt(&vm.op1, free);
      break;
    }
    case CMD_RUN: cmdRun("", false); break;
    case CMD_START: cmdRun("~", false); break;
    case CMD_SLEEP: cmdSleep(); break;
    case CMD_SETTING: cmdSetting(); break;
    case CMD_DB_PATH: {
      std::string path = vmOperandName(&vm.op1);
      if (!errState.pending) iniSetDbPath(path.empty() ? nullptr : path.c_str());
      break;
    }
    case CMD_CURRENT_DIR: {
      char dir[CURRENT_DIR_MAX + 1];
      // When the directory cannot be read, the operand receives an empty text and no error is
      // raised.
      if (sysGetCurrentDir(dir, sizeof dir) != 0) dir[0] = 0;
      strTrimRight(dir);
      storeText(&vm.op1, dir);
      break;
    }
    case CMD_DISK_FREE: cmdDiskFree(); break;
    case CMD_RUN_TARGET: runTarget = valGetInt(&vm.op1); break;
    case CMD_RUN_FOR: cmdRun("", true); break;
    case CMD_DATE_ORDER: storeInt(&vm.op1, dateGetFormat()); break;
    // Every separator other than a point counts as a decimal comma.
    case CMD_DECIMAL_COMMA: storeInt(&vm.op1, localeFormats.decimalSeparator != '.' ? 1 : 0); break;
    case CMD_YEAR_GET: cmdYearGet(); break;
    case CMD_YEAR_SET: cmdYearSet(); break;
    case CMD_SPLIT_ARGS: errSetReportArgsSplit(1); break;
    case CMD_VERSION:
      storeInt(&vm.op1, VERSION_MAJOR);
      storeInt(&vm.op2, VERSION_MINOR);
      break;
    case CMD_REVISION: storeInt(&vm.op1, VERSION_REVISION); break;
    case CMD_ZERO_PAIR:
      storeInt(&vm.op1, 0);
      storeInt(&vm.op2, 0);
      break;
    case CMD_ZERO: storeInt(&vm.op1, 0); break;
    case CMD_ADDRESS: {
      valFetchType(&vm.op1);
      // The integer keeps only the low 32 bits of the storage address.
      int32_t address = static_cast<int32_t>(reinterpret_cast<uintptr_t>(valReg.storage));
      storeInt(&vm.op2, address);
      break;
    }
    case CMD_XSD_TO_VALUE: cmdXsd(true); break;
    case CMD_XSD_FROM_VALUE: cmdXsd(false); break;
    case CMD_TREE_FROM_VALUE: cmdTreeFromValue(); break;
    case CMD_TREE_TO_VALUE: cmdTreeToValue(); break;
    default: break;
  }
}
