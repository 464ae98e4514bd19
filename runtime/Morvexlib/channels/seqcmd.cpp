// Command group 4: the sequential channel commands.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "mxerror.h"
#include "rsc.h"
#include "seqdev.h"
#include "vmstate.h"



namespace {
// Carries out the channel commands of the virtual machine: seqCommand takes a code, fetches
// operands through the seqCmdIo hooks and works on the current input and output blocks. Text
// passes through the shared register, whose bytes, terminator and length are set before storeText
// hands it to operand 1. Results also show in two indicators: the end indicator, set by some
// commands, and the eof indicator, copied from seqState.eof after the switch.
enum : int32_t {
  CMD_DIRECT_INPUT = 256, CMD_DIRECT_OUTPUT = 257, CMD_CLOSE_INPUT = 258, CMD_CLOSE_OUTPUT = 259,
  CMD_READLN = 260, CMD_WRITELN = 261, CMD_WRITE = 262, CMD_NEWLINE = 263, CMD_READ = 264,
  CMD_READ_BLOCK = 265, CMD_SELECT = 266, CMD_GET_POSITION = 267, CMD_SET_POSITION = 268,
  CMD_GET_INPUT = 269, CMD_GET_OUTPUT = 270, CMD_WRITE_HEX = 271, CMD_READ_HEX = 272,
  CMD_GET_SIZE = 273, CMD_RESOURCE_VALUE = 274, CMD_RESOURCE_LIBRARY = 275, CMD_RESOURCE_NAME = 276,
};
enum : int32_t { READ_BLOCK_MAX = 65535, READ_HEX_MAX = 65534, NAME_TEXT_MAX = 1024 };

// Returns a reference, so callers assign to the indicator directly.
uint8_t& endIndicator() { return vm.indicators[SEQ_END_INDICATOR]; }

int32_t* lineCount() {
  return sysint.words && SI_LINE_COUNT < sysint.count ? &sysint.words[SI_LINE_COUNT] : nullptr;
}

// Counts in the table as well, so the channel keeps a line count even when the sysint word is not
// available.
void countLine() {
  if (int32_t* w = lineCount()) ++*w;
  ++seqChannels.table[seqChannels.currentOutput].lineCount;
}

// The channel name of operand 1, or the next command-line token without it.
void channelName(char* out, const char* fallback) {
  out[0] = 0;
  // The buffer must hold NAME_TEXT_MAX bytes; longer operand text is cut to leave room for the
  // terminator.
  if (seqCmdIo.hasOperand(1)) {
    int32_t n = 0;
    const char* t = seqCmdIo.fetchText(1, &n);
    if (n >= NAME_TEXT_MAX) n = NAME_TEXT_MAX - 1;
    std::memcpy(out, t, static_cast<size_t>(n));
    out[n] = 0;
  } else {
    seqCmdIo.nextArgument(out, NAME_TEXT_MAX);
  }
  // An empty name or a single blank selects the fallback device.
  if (out[0] == 0 || (out[0] == ' ' && out[1] == 0)) std::strcpy(out, fallback);
}

// Null can mean a bad number or a channel not yet opened. The callers check the range first, so
// for them it means only the latter.
sfcbtype* channelOf(int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(SEQ_CHANNELS)) {
    error(ERR_SEQ_CHANNEL);
    return nullptr;
  }
  return seqChannels.table[n].block;
}

void writeRegister(sfcbtype* out) {
  if (seqCmdIo.hasOperand(1)) {
    int32_t n;
    // The returned text is not used: what gets written is read from the register afterwards, so
    // the fetch has to come first. Without operand 1 the register is written as it stands.
    seqCmdIo.fetchText(1, &n);
  }
  int32_t cap;
  const char* text = seqCmdIo.registerText(&cap);
  int32_t len = seqCmdIo.registerLength();
  if (len > 0) seqWrite(out, text, len);
}

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = std::toupper(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// One field of a delimited line; answers whether the line ended.
bool readField(sfcbtype* in, char* out, int32_t capacity, int32_t* length) {
  int32_t n = 0;
  int c;
  bool lineEnded = false;
  for (;;) {
    seqReadChar(in, &c);
    // Blanks and control characters before a field are skipped, but a line end among them gives an
    // empty field and ends the line. The buffer is not terminated here; the caller does that.
    if (seqState.eof || c == '\n') return *length = 0, true;
    if (c > ' ') break;
  }
  // Inside quotes a comma is ordinary text. The line  "a,b" x, 12  gives the field a,b with the
  // line still open, then 12 with the line ended.
  int quote = c == '"' || c == '\'' ? c : 0;
  if (!quote && c != ',') out[n++] = static_cast<char>(c);
  if (!quote && c == ',') {
    *length = 0;
    return false;
  }
  for (;;) {
    seqReadChar(in, &c);
    if (seqState.eof || c == '\n') {
      lineEnded = true;
      break;
    }
    if (c == '\r') continue;
    if (quote ? c == quote : c == ',') break;
    // Characters beyond the capacity are still read but dropped, so the next field starts in the
    // right place.
    if (n < capacity - 1) out[n++] = static_cast<char>(c);
  }
  if (quote && !lineEnded) {
    // Text between the closing quote and the comma is discarded.
    for (;;) {  // the rest up to the delimiter
      seqReadChar(in, &c);
      if (seqState.eof || c == '\n') {
        lineEnded = true;
        break;
      }
      if (c == ',') break;
    }
  }
  out[n] = 0;
  *length = n;
  return lineEnded;
}

void cmdReadHex(sfcbtype* in) {
  int32_t max = seqCmdIo.getInt(2);
  // A count below 1 or above the limit means as much as possible, and the register then limits it
  // further, less one byte for the terminator.
  if (max < 1 || max > READ_HEX_MAX) max = READ_HEX_MAX;
  int32_t cap;
  char* text = seqCmdIo.registerText(&cap);
  if (max > cap - 1) max = cap - 1;
  int32_t n = 0;
  while (n < max) {
    int32_t before = seqTell(in);
    int hi, lo;
    seqReadChar(in, &hi);
    if (seqState.eof) break;
    seqReadChar(in, &lo);
    int h = hexValue(hi), l = hexValue(lo);
    if (seqState.eof || h < 0 || l < 0) {
      // Goes back to the start of an incomplete or invalid pair so that the next read begins
      // there: "4A6Fzz" yields the bytes 4A and 6F and leaves the channel in front of "zz".
      seqSeek(in, before);
      break;
    }
    text[n++] = static_cast<char>(h * 16 + l);
  }
  text[n] = 0;
  seqCmdIo.setRegisterLength(n);
  seqCmdIo.storeText(1);
}
}  // namespace

void seqCommand(int32_t code) {
  // Until the hooks are installed no operand can be fetched, so the command only reports the end
  // of input.
  if (!seqCmdIo.hasOperand) {
    seqState.eof = 1;
    vm.indicators[SEQ_EOF_INDICATOR] = 1;
    return;
  }
  sfcbtype* in = seqCurrentInput();
  sfcbtype* out = seqCurrentOutput();
  char name[NAME_TEXT_MAX];
  switch (code) {
    case CMD_DIRECT_INPUT:
      // The name is fetched before the channel is closed, and the same block is then reused for
      // the new file.
      channelName(name, "CON:");
      if (in) {
        seqClose(in);
        seqOpen(in, name, SEQ_INPUT);
      }
      endIndicator() = 0;
      break;
    case CMD_DIRECT_OUTPUT: {
      int32_t mode = seqCmdIo.hasOperand(2) ? seqCmdIo.getInt(2) : SEQ_OUTPUT;
      // Any mode other than append is treated as plain output.
      if (mode != SEQ_APPEND) mode = SEQ_OUTPUT;
      channelName(name, "LST:");
      if (out) {
        seqClose(out);
        seqOpen(out, name, mode);
      }
      if (int32_t* w = lineCount()) *w = 0;
      // The sysint word and the table entry both restart, so the count does not carry over to the
      // newly opened output.
      seqChannels.table[seqChannels.currentOutput].lineCount = 0;
      endIndicator() = seqState.eof;
      break;
    }
    case CMD_CLOSE_INPUT:
      if (in) {
        seqClose(in);
        // The channel returns to the console instead of staying closed, so later reads still find
        // an opened block.
        seqOpen(in, "CON:", SEQ_INPUT);
      }
      break;
    case CMD_CLOSE_OUTPUT:
      if (out) {
        seqClose(out);
        seqOpen(out, "LST:", SEQ_OUTPUT);
      }
      break;
    case CMD_READLN: {
      int32_t cap;
      char* text = seqCmdIo.registerText(&cap);
      int32_t n = 0;
      // With the channel's error flag or the end indicator set nothing is read: the line is empty
      // and eof takes the error flag, or 1 if there is no block.
      if (in && !in->error && !endIndicator()) n = seqReadLineMax(in, text, cap);
      else seqState.eof = in ? in->error : 1;
      text[n] = 0;
      seqCmdIo.setRegisterLength(n);
      endIndicator() = seqState.eof;
      seqCmdIo.storeText(1);
      break;
    }
    case CMD_WRITELN:
      if (out) {
        writeRegister(out);
        out->device->writeLineEnd(out);
        seqState.eof = out->error;
      }
      // The line is counted even when the output channel has no block.
      countLine();
      break;
    case CMD_WRITE:
      if (out) writeRegister(out);
      break;
    case CMD_NEWLINE:
      if (out) {
        out->device->writeLineEnd(out);
        seqState.eof = out->error;
      }
      countLine();
      break;
    case CMD_READ: {
      int32_t cap, n = 0;
      char* text = seqCmdIo.registerText(&cap);
      bool ended = in ? readField(in, text, cap, &n) : true;
      // Needed because readField leaves the buffer without a terminator when the field is empty.
      text[n] = 0;
      seqCmdIo.setRegisterLength(n);
      // For this command the indicator tells that the line has ended, not only the file.
      endIndicator() = ended;
      seqCmdIo.storeText(1);
      break;
    }
    case CMD_READ_BLOCK: {
      int32_t max = seqCmdIo.getInt(2), cap, n = 0;
      char* text = seqCmdIo.registerText(&cap);
      if (max > READ_BLOCK_MAX) max = READ_BLOCK_MAX;
      // Leaves room for the terminator: with a capacity of 256 a request for 1000 bytes reads at
      // most 255. Line ends are stored like other characters.
      if (max > cap - 1) max = cap - 1;
      // Clears an eof left by an earlier command, which would otherwise be reported again when the
      // loop does not run.
      seqState.eof = 0;
      while (in && n < max) {
        int c;
        seqReadChar(in, &c);
        if (seqState.eof) break;
        text[n++] = static_cast<char>(c);
      }
      text[n] = 0;
      seqCmdIo.setRegisterLength(n);
      seqCmdIo.storeText(1);
      break;
    }
    case CMD_SELECT:
      seqSelectChannel(seqCmdIo.getInt(1), seqCmdIo.getInt(2));
      break;
    case CMD_GET_POSITION: {
      int32_t ch = seqCmdIo.getInt(1);
      if (ch < 0 || ch >= static_cast<int32_t>(SEQ_CHANNELS)) {
        error(ERR_SEQ_CHANNEL);
        break;
      }
      sfcbtype* b = channelOf(ch);
      // A channel without a block reports position 0.
      seqCmdIo.storeInt(2, b ? seqTell(b) : 0);
      break;
    }
    case CMD_SET_POSITION: {
      int32_t ch = seqCmdIo.getInt(1);
      if (ch < 0 || ch >= static_cast<int32_t>(SEQ_CHANNELS)) {
        error(ERR_SEQ_CHANNEL);
        break;
      }
      sfcbtype* b = channelOf(ch);
      if (!b) break;
      seqSeek(b, seqCmdIo.getInt(2));
      // Replaces the remembered end state, so selecting this channel later does not bring back an
      // end reached before the move. The live indicator follows only when it is the current input.
      b->savedEnd = b->error;
      if (b == in) endIndicator() = b->error;
      break;
    }
    case CMD_GET_INPUT: seqCmdIo.storeInt(1, seqChannels.currentInput); break;
    case CMD_GET_OUTPUT: seqCmdIo.storeInt(1, seqChannels.currentOutput); break;
    case CMD_WRITE_HEX: {
      if (!out) break;
      if (seqCmdIo.hasOperand(1)) {
        int32_t n;
        seqCmdIo.fetchText(1, &n);
      }
      int32_t cap;
      // Read as unsigned bytes so that values from 80 hex upward print as two digits; a negative
      // value would print as FFFFFFE9 and be cut to FF.
      const uint8_t* text = reinterpret_cast<const uint8_t*>(seqCmdIo.registerText(&cap));
      int32_t len = seqCmdIo.registerLength();
      char hex[3];
      for (int32_t i = 0; i < len; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", text[i]);
        seqWrite(out, hex, 2);
      }
      break;
    }
    case CMD_READ_HEX:
      if (in) cmdReadHex(in);
      break;
    case CMD_GET_SIZE: {
      int32_t ch = seqCmdIo.getInt(1);
      if (ch < 0 || ch >= static_cast<int32_t>(SEQ_CHANNELS)) {
        error(ERR_SEQ_CHANNEL);
        break;
      }
      sfcbtype* b = channelOf(ch);
      int32_t size = 0;
      if (b) {
        int32_t here = seqTell(b);
        if (b->error) {
          // A channel in error is not moved; its present position stands in for the size.
          size = here;
        } else {
          uint8_t mode = b->mode;
          // Measures by moving: at position 40 of a 100-byte file it seeks to the end, reads 100
          // and returns to 40. The mode is put back too, so the query leaves the channel as it
          // was.
          seqSeek(b, SEQ_SEEK_END);
          size = seqTell(b);
          seqSeek(b, here);
          b->mode = mode;
        }
      }
      seqCmdIo.storeInt(2, size);
      break;
    }
    case CMD_RESOURCE_VALUE: rscCmdGetValue(); break;
    case CMD_RESOURCE_LIBRARY: rscCmdOpen(); break;
    case CMD_RESOURCE_NAME: rscCmdGetName(); break;
    default:
      break;
  }
  // Reached by unknown codes and rejected channel numbers as well, which then report the eof state
  // left by earlier work.
  vm.indicators[SEQ_EOF_INDICATOR] = seqState.eof;
}

void vmCmdSequential() { seqCommand(vm.code); }
