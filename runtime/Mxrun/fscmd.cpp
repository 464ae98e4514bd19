// File-system commands: drives, file permissions, directories, unique file
// names and a file's time stamp through the file time record.
#include <cstring>
#include <string>

#include "mxerror.h"
#include "mxrun.h"
#include "number.h"
#include "sysfile.h"
#include "syscmd.h"
#include "value.h"

namespace {
// Carries out the file-system commands by passing operand names to the sys functions, then storing
// an answer or raising error 4358. The time commands share one record, fileTime: CMD_TIME_GET and
// CMD_DATE_SET load it from a file, the hour, minute and second commands read or change it, and
// only CMD_TIME_SET writes it to a file. A program must therefore load the record before editing
// it and write it last. vmFileTimeRecord lets other code read the same record.
enum : int32_t {
  CMD_DRIVE_EXISTS = 1409, CMD_FIRST_UNAVAILABLE = 1410, CMD_SECOND_UNAVAILABLE = 1411,
  CMD_ZERO_FIRST = 1412, CMD_ZERO_LAST = 1415, CMD_MODE_GET = 1416, CMD_MODE_SET = 1417,
  CMD_WRITABLE = 1418, CMD_READ_ONLY = 1419, CMD_CHDIR = 1420, CMD_EXISTS = 1421,
  CMD_DRIVE_DIR = 1422, CMD_MKDIR = 1423, CMD_RMDIR = 1424, CMD_UNIQUE = 1425,
  CMD_TIME_GET = 1426, CMD_HOURS = 1427, CMD_MINUTES = 1428, CMD_SECONDS = 1429,
  CMD_TIME_SET = 1430, CMD_DATE_SET = 1431, CMD_SET_HOURS = 1432, CMD_SET_MINUTES = 1433,
  CMD_SET_SECONDS = 1434, CMD_TEXT_UNAVAILABLE = 1435, CMD_ZERO = 1436, CMD_NAME_UNAVAILABLE = 1437,
  CMD_FETCH_FIRST = 1438, CMD_FETCH_LAST = 1439,
  ERR_FS = 4358,
  MODE_WRITABLE = 0777, MODE_READ_ONLY = 0555, MODE_CHANGE_BITS = 0333,
  MODE_HOST_READ_ONLY = 256,
  PERMISSION_WRITE = 0x80,
  DRIVE_TEXT_MAX = 79, DIR_TEXT_MAX = 4095,
};

SYS_FILE_TIME_T fileTime{};

void storeInt(const OPERAND_T* op, int32_t value) {
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

void failIf(bool failed) {
  if (failed) error(ERR_FS);
}

// Day number of the record's date: the record's year, the day of the year.
void storeRecordDate(const OPERAND_T* op) {
  // Counts 365.25 days a year in hundredths, and the 75 rounds the quarter days up after a leap
  // year. Year 100 with yearDay 0 gives 3652575 / 100 = 36525; year 101 gives 3689100 / 100 =
  // 36891, which is 366 days later.
  int64_t day = (int64_t(fileTime.year) * 36525 + int64_t(fileTime.yearDay) * 100 + 75) / 100;
  numFromInt(static_cast<int32_t>(day), &valReg.number);
  valStore(op, TYPE_DATE);
}

// Month "/" day "/" year into the record; every part is stored, and error
// 4358 follows a month above 12 or a day above 31.
void setRecordDate(const std::string& text) {
  int32_t parts[3] = {0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    int32_t v = 0;
    while (at < text.size() && text[at] != '/') {
      char c = text[at++];
      // Characters other than digits are skipped, so "1a2" reads as 12. The limit on v stops a
      // part at six digits and keeps it from overflowing.
      if (c >= '0' && c <= '9' && v < 100000) v = v * 10 + (c - '0');
    }
    // Steps over the slash. A part that is absent stays 0, so "3/15" gives month 3, day 15, year
    // 0.
    if (at < text.size()) ++at;
    parts[i] = v;
  }
  // The record counts months from 0 and years from 1900: "3/15/2024" is kept as month 2, day 15,
  // year 124. A year below 1900, such as 99, is kept as it stands.
  fileTime.month = parts[0] - 1;
  fileTime.day = parts[1];
  fileTime.year = parts[2] >= 1900 ? parts[2] - 1900 : parts[2];
  failIf(parts[0] > 12 || parts[1] > 31);
}

// Write or execute permission for owner, group or others counts as a change bit: octal 0444 gives
// 0, octal 0200 gives PERMISSION_WRITE.
uint8_t permissionOf(int32_t bits) { return (bits & MODE_CHANGE_BITS) ? PERMISSION_WRITE : 0; }
}  // namespace

void vmCmdFileSystem() {
  int32_t code = vm.code;
  if (code >= CMD_ZERO_FIRST && code <= CMD_ZERO_LAST) {
    storeInt(&vm.op1, 0);
    return;
  }
  switch (code) {
    case CMD_DRIVE_EXISTS: {
      std::string d = vmOperandName(&vm.op1);
      // Only the first character is passed on, and an empty name answers -1 because it has no d[0]
      // to test.
      storeInt(&vm.op2, d.empty() ? -1 : sysDriveExists(d[0]));
      break;
    }
    case CMD_FIRST_UNAVAILABLE: case CMD_SECOND_UNAVAILABLE:
      // Fetched only so that a bad operand reports its own error instead of 4358.
      valGetInt(&vm.op1);
      if (!errState.pending) error(ERR_FS);
      break;
    case CMD_MODE_GET: {
      std::string name = vmOperandName(&vm.op1);
      bool readOnly = sysFileModeGet(name.c_str()) == MODE_HOST_READ_ONLY;
      // Any host mode other than exactly 256 is reported as writable. The program receives decimal
      // 511 for octal 0777 and 365 for octal 0555.
      storeInt(&vm.op2, readOnly ? MODE_READ_ONLY : MODE_WRITABLE);
      break;
    }
    case CMD_MODE_SET: case CMD_WRITABLE: case CMD_READ_ONLY: {
      std::string name = vmOperandName(&vm.op1);
      int32_t bits = valGetInt(&vm.op2);
      if (errState.pending) break;
      // CMD_MODE_SET applies the permission even when it is 0. The other two commands act only if
      // a change bit is given, and otherwise end without an error.
      if (code == CMD_MODE_SET) failIf(sysFileModeSet(name.c_str(), permissionOf(bits)) == 0);
      else if (!permissionOf(bits)) break;
      else if (code == CMD_WRITABLE) failIf(sysFileModeSet(name.c_str(), PERMISSION_WRITE) == 0);
      else failIf(sysFileReadOnlySet(name.c_str(), PERMISSION_WRITE) == 0);
      break;
    }
    case CMD_CHDIR: failIf(sysChangeDir(vmOperandName(&vm.op1).c_str()) != 0); break;
    // sysFileExists answers 0 for a file that exists, so the result is turned round to give the
    // program 1.
    case CMD_EXISTS: storeInt(&vm.op2, sysFileExists(vmOperandName(&vm.op1).c_str()) == 0 ? 1 : 0); break;
    case CMD_DRIVE_DIR: {
      std::string drive = vmOperandName(&vm.op1, DRIVE_TEXT_MAX);
      char dir[DIR_TEXT_MAX + 1];
      if (sysDriveCurrentDir(dir, sizeof dir, drive.c_str()) != 0) {
        errorWithText(ERR_FS, drive.c_str());
        break;
      }
      valSetText(dir, static_cast<uint32_t>(std::strlen(dir)));
      valStore(&vm.op2, TYPE_STRING);
      break;
    }
    case CMD_MKDIR: {
      std::string dir = vmOperandName(&vm.op1);
      // The value is not used, but an error in fetching it prevents the directory from being made.
      valGetInt(&vm.op2);
      if (!errState.pending) failIf(sysMakeDir(dir.c_str()) != 0);
      break;
    }
    case CMD_RMDIR: failIf(sysRemoveDir(vmOperandName(&vm.op1).c_str()) != 0); break;
    case CMD_UNIQUE: {
      std::string ext = vmOperandName(&vm.op1, DRIVE_TEXT_MAX);
      char name[DRIVE_TEXT_MAX + 32];
      // A failure is told to the program as an empty name, not as error 4358.
      if (sysTempFileCreate(name, sizeof name, ext.c_str()) != 0) name[0] = 0;
      valSetText(name, static_cast<uint32_t>(std::strlen(name)));
      valStore(&vm.op2, TYPE_STRING);
      break;
    }
    case CMD_TIME_GET: {
      std::string name = vmOperandName(&vm.op1);
      if (sysFileTimeGet(name.c_str(), &fileTime) != 0) {
        error(ERR_FS);
        break;
      }
      storeRecordDate(&vm.op2);
      break;
    }
    case CMD_HOURS: storeInt(&vm.op1, fileTime.hour); break;
    case CMD_MINUTES: storeInt(&vm.op1, fileTime.minute); break;
    case CMD_SECONDS: storeInt(&vm.op1, fileTime.second); break;
    case CMD_TIME_SET: failIf(sysFileTimeSet(vmOperandName(&vm.op1).c_str(), &fileTime) != 0); break;
    case CMD_DATE_SET: {
      std::string name = vmOperandName(&vm.op1);
      std::string date = vmOperandName(&vm.op2);
      // The file's own time is loaded first, so the hour, minute and second stay those of the file
      // when the date parts are replaced. The file itself is not changed here.
      if (sysFileTimeGet(name.c_str(), &fileTime) != 0) {
        error(ERR_FS);
        break;
      }
      setRecordDate(date);
      break;
    }
    case CMD_SET_HOURS: fileTime.hour = valGetInt(&vm.op1); break;
    case CMD_SET_MINUTES: fileTime.minute = valGetInt(&vm.op1); break;
    case CMD_SET_SECONDS: fileTime.second = valGetInt(&vm.op1); break;
    case CMD_TEXT_UNAVAILABLE: case CMD_NAME_UNAVAILABLE:
      vmOperandName(&vm.op1);
      if (!errState.pending) error(ERR_FS);
      break;
    case CMD_ZERO: storeInt(&vm.op1, 0); break;
    case CMD_FETCH_FIRST: case CMD_FETCH_LAST: valGetInt(&vm.op1); break;
    default: break;
  }
}

// The pointer is to the live record, so its contents change with later time commands.
const SYS_FILE_TIME_T* vmFileTimeRecord() { return &fileTime; }
