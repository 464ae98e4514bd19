// The process command line: the saved copy and the argument buffer from
// which the loader and the commands take their tokens.
#include <cstring>
#include <string>

#include "mxrun.h"

namespace {
struct VM_CMDLINE_T {
  std::string saved;                       // the whole command line, copied on entry
  char args[VM_ARG_BUFFER_SIZE + 1];       // token source of vmNextArgument
};
VM_CMDLINE_T vmCmdline;
}  // namespace

void vmSplitCommandLine(char* text) {
  if (!text) text = const_cast<char*>("");
  vmCmdline.saved = text;
  bool quoted = false;
  for (char* p = text; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    else if (*p == ' ' && !quoted) {
      *p = 0;
      break;
    }
  }
}

const char* vmGetCommandLine() { return vmCmdline.saved.c_str(); }

void vmSetArguments(const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > VM_ARG_BUFFER_SIZE) n = VM_ARG_BUFFER_SIZE;
  if (n) std::memcpy(vmCmdline.args, text, n);
  vmCmdline.args[n] = 0;
}

// Taken characters and quotes are overwritten with blanks, so a token once
// taken is gone from the buffer.
void vmNextArgument(char* out) {
  size_t n = 0;
  bool quoted = false;
  for (char* p = vmCmdline.args; *p; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      *p = ' ';
    } else if (c == ',' || (c == ' ' && !quoted)) {
      if (n) break;
    } else {
      out[n++] = c;
      *p = ' ';
    }
  }
  out[n] = 0;
}

void vmSaveArgumentHead(char* out, uint32_t size) { std::memcpy(out, vmCmdline.args, size); }
void vmRestoreArgumentHead(const char* in, uint32_t size) { std::memcpy(vmCmdline.args, in, size); }

// Unlike vmNextArgument, a comma inside double quotes belongs to the token.
void vmNextToken(char* out) {
  size_t n = 0;
  bool quoted = false;
  for (char* p = vmCmdline.args; *p; ++p) {
    char c = *p;
    if (c == '"') {
      quoted = !quoted;
      *p = ' ';
    } else if (!quoted && (c == ',' || c == ' ')) {
      if (n) break;
    } else {
      out[n++] = c;
      *p = ' ';
    }
  }
  out[n] = 0;
}
