// The Windows rules for splitting a command line into arguments.
#include "platform/process/winprocess.h"

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}

std::vector<std::string> platSplitWindowsCommandLine(const char* commandLine) {
  std::vector<std::string> args;
  if (!commandLine) return args;
  const char* p = commandLine;
  while (isBlank(*p)) p++;
  if (!*p) return args;
  // The program: quotes toggle, backslashes are plain.
  std::string program;
  bool quoted = false;
  for (; *p && (quoted || !isBlank(*p)); ++p) {
    if (*p == '"') quoted = !quoted;
    else program.push_back(*p);
  }
  args.push_back(program);
  for (;;) {
    while (isBlank(*p)) p++;
    if (!*p) break;
    std::string arg;
    quoted = false;
    while (*p && (quoted || !isBlank(*p))) {
      if (*p == '\\') {
        size_t n = 0;
        while (*p == '\\') {
          n++;
          p++;
        }
        if (*p == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg.push_back('"');
            p++;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (*p == '"') {
        // A doubled quote inside quotes is a literal quote.
        if (quoted && p[1] == '"') {
          arg.push_back('"');
          p += 2;
        } else {
          quoted = !quoted;
          p++;
        }
      } else {
        arg.push_back(*p++);
      }
    }
    args.push_back(arg);
  }
  return args;
}
