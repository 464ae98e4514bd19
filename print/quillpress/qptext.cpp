// Text copies, line splitting and file-name trimming.
#include "print/quillpress/qptext.h"

#include <cstring>

std::string qpCopyText(const char* text, int32_t length) {
  if (!text || length <= 0) return std::string();
  return std::string(text, strnlen(text, size_t(length)));
}

std::vector<std::string> qpSplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string piece;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      piece.push_back(c);
      continue;
    }
    // A CR LF or LF CR pair ends one line.
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
    lines.push_back(piece);
    piece.clear();
  }
  lines.push_back(piece);
  return lines;
}

std::string qpTrimName(const std::string& name) {
  size_t end = name.size();
  while (end > 1 && name[end - 1] == ' ') --end;
  return name.substr(0, end);
}
