// String commands: padding, cutting, searching, inserting and removing texts,
// with positions and lengths in system integers 12 and 13, the next token of
// the command line and the maximum string length.
#include <cstring>
#include <string>

#include "dbapi.h"
#include "flow.h"
#include "mxerror.h"
#include "mxrun.h"
#include "mxstr.h"
#include "value.h"

namespace {
// Runs the string command chosen by vm.code: an operand is fetched into the value register, copied
// to a std::string, changed there and stored through the register again. The copies are needed
// because each fetch and store reuses that one register, so fetching the second operand would
// overwrite the first. Positions are 1-based with 0 for absent, and counts come clamped from
// SI_RESULT or SI_ARGUMENT. Finding and removing also set IND_FIND_FAILED to 1 when nothing
// matched.
enum : int32_t {
  CMD_PAD = 576, CMD_LEFT = 577, CMD_RIGHT = 578, CMD_APPEND = 579, CMD_FIND = 580,
  CMD_MID = 581, CMD_LENGTH = 582, CMD_CODE = 583, CMD_CHAR = 584, CMD_UPPER = 585,
  CMD_TOKEN = 586, CMD_TRIM = 587, CMD_INSERT = 588, CMD_REMOVE = 589, CMD_SET_SIZE = 590,
  CMD_GET_SIZE = 591,
  ERR_STRING_SIZE = 4126,
  MIN_STRING_SIZE = 256,
};

// Drops the write silently when the table is absent or too short for the index.
void setSysint(uint32_t index, int32_t value) {
  if (sysint.words && index < sysint.count) sysint.words[index] = value;
}

std::string op1Text() {
  vmFetchOperand1Text();
  return std::string(valReg.text ? valReg.text : "", static_cast<size_t>(vmWorkLength()));
}

std::string opText(const OPERAND_T* op) {
  valFetchAs(op, TYPE_STRING);
  int32_t n = valReg.textLength < 0 ? 0 : valReg.textLength;
  return std::string(valReg.text ? valReg.text : "", static_cast<size_t>(n));
}

void storeText(const OPERAND_T* op, const std::string& text) {
  valSetText(text.data(), static_cast<uint32_t>(text.size()));
  valStore(op, TYPE_STRING);
}

void storeInt(const OPERAND_T* op, int32_t value) {
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

// Operand 1 is the text sought, operand 2 the text searched. Finding "ab" in "xxabyy" gives
// position 3 and 6 - 3 + 1 = 4 characters from the match to the end; an absent text gives 0 and 7.
void cmdFind() {
  std::string needle = op1Text();
  std::string hay = opText(&vm.op2);
  int32_t at = needle.empty() ? -1
      : vmFindBytes(hay.data(), int32_t(hay.size()), needle.data(), int32_t(needle.size()));
  int32_t position = at < 0 ? 0 : at + 1;
  setSysint(SI_RESULT, position);
  setSysint(SI_ARGUMENT, int32_t(hay.size()) - position + 1);
  vm.indicators[IND_FIND_FAILED] = at < 0 ? 1 : 0;
}

void cmdMid() {
  std::string t = op1Text();
  int32_t start = vmClampedSysint(SI_RESULT), count = vmClampedSysint(SI_ARGUMENT);
  int32_t n = int32_t(t.size());
  std::string out;
  // The count is cut to what is left: start 3, count 10 in "abcdef" takes 6 - 3 + 1 = 4
  // characters, "cdef". A start outside 1..n stores an empty text.
  if (start >= 1 && start <= n) out = t.substr(size_t(start - 1), size_t(count < n - start + 1 ? count : n - start + 1));
  storeText(&vm.op2, out);
}

void cmdInsert() {
  std::string t = op1Text();
  std::string ins = opText(&vm.op2);
  size_t limit = valReg.maxLength;
  if (ins.size() > limit) ins.resize(limit);
  // The inserted text has priority over the tail of the old one: with a limit of 10, 8 old and 4
  // new characters, the old text keeps 6. The position is applied to the shortened text, so one
  // past its end appends.
  if (t.size() + ins.size() > limit) t.resize(limit - ins.size());
  int32_t p = vmClampedSysint(SI_RESULT);
  if (p < 1) t.insert(0, ins);
  else if (size_t(p) <= t.size()) t.insert(size_t(p - 1), ins);
  else t += ins;
  storeText(&vm.op1, t);
}

void cmdRemove() {
  std::string t = op1Text();
  std::string cut = opText(&vm.op2);
  int32_t at = cut.empty() ? -1
      : vmFindBytes(t.data(), int32_t(t.size()), cut.data(), int32_t(cut.size()));
  if (at >= 0) t.erase(size_t(at), cut.size());
  storeText(&vm.op1, t);
  setSysint(SI_RESULT, at < 0 ? 0 : at + 1);
  vm.indicators[IND_FIND_FAILED] = at < 0 ? 1 : 0;
}

void cmdUpper() {
  std::string t = op1Text();
  const uint8_t* upper = apiDefaultUpperTable();
  // The index goes through uint8_t because a plain char may be negative; without a table the text
  // stays as it is.
  for (char& c : t) c = static_cast<char>(upper ? upper[static_cast<uint8_t>(c)] : c);
  storeText(&vm.op2, t);
}

void cmdTrim() {
  std::string t = op1Text();
  std::string buffer = t;
  buffer.push_back(0);
  // The right end goes first, since the left trim needs the length that remains.
  int n = strTrimRightN(buffer.data(), int(t.size()));
  n = strTrimLeftN(buffer.data(), n);
  storeText(&vm.op2, std::string(buffer.data(), size_t(n)));
}

void cmdToken() {
  // The extra zero byte keeps strlen inside the buffer even when a token fills all
  // VM_ARG_BUFFER_SIZE bytes.
  std::string token(VM_ARG_BUFFER_SIZE + 1, '\0');
  vmNextToken(token.data());
  token.resize(std::strlen(token.c_str()));
  storeText(&vm.op1, token);
}

void cmdSetSize() {
  int32_t n = flowGetInt(&vm.op1);
  if (errState.pending) return;
  if (n < MIN_STRING_SIZE) {
    error(ERR_STRING_SIZE);
    return;
  }
  // A capacity that cannot be had leaves the old one, without an error.
  if (!vmSetStringCapacity(static_cast<uint32_t>(n)) && errState.pending) errClear();
}
}  // namespace

void vmCmdString() {
  switch (vm.code) {
    case CMD_PAD: {
      std::string t = op1Text();
      // Cuts as well as pads: "abc" becomes "ab" at length 2.
      t.resize(size_t(vmClampedSysint(SI_RESULT)), ' ');
      storeText(&vm.op2, t);
      break;
    }
    case CMD_LEFT: {
      std::string t = op1Text();
      size_t s = size_t(vmClampedSysint(SI_RESULT));
      if (t.size() > s) t.resize(s);
      storeText(&vm.op2, t);
      break;
    }
    case CMD_RIGHT: {
      std::string t = op1Text();
      // Takes SI_ARGUMENT, where cmdFind leaves the length from the match on, so after the find
      // above this keeps "abyy".
      size_t s = size_t(vmClampedSysint(SI_ARGUMENT));
      if (s < t.size()) t.erase(0, t.size() - s);
      storeText(&vm.op2, t);
      break;
    }
    case CMD_APPEND: {
      std::string t = op1Text();
      t += opText(&vm.op2);
      // Too long a result loses its end, so the appended text is cut first.
      if (t.size() > valReg.maxLength) t.resize(valReg.maxLength);
      storeText(&vm.op1, t);
      break;
    }
    case CMD_FIND: cmdFind(); break;
    case CMD_MID: cmdMid(); break;
    case CMD_LENGTH: {
      vmFetchOperand1Text();
      storeInt(&vm.op2, vmWorkLength());
      break;
    }
    case CMD_CODE: {
      std::string t = op1Text();
      storeInt(&vm.op2, t.empty() ? 0 : static_cast<uint8_t>(t[0]));
      break;
    }
    case CMD_CHAR: {
      int32_t v = flowGetInt(&vm.op1);
      if (errState.pending) break;
      // Only the low 8 bits count: 321 gives 65, "A".
      storeText(&vm.op2, std::string(1, static_cast<char>(v & 0xFF)));
      break;
    }
    case CMD_UPPER: cmdUpper(); break;
    case CMD_TOKEN: cmdToken(); break;
    case CMD_TRIM: cmdTrim(); break;
    case CMD_INSERT: cmdInsert(); break;
    case CMD_REMOVE: cmdRemove(); break;
    case CMD_SET_SIZE: cmdSetSize(); break;
    case CMD_GET_SIZE: storeInt(&vm.op1, static_cast<int32_t>(valReg.maxLength)); break;
    default: break;
  }
}
