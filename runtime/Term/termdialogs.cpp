// The output window, the input dialog and the key-wait dialog of the
// physical consoles, as records over the platform message sink.
#include "termdialogs.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/msgsink/msgsink.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/gui/winfont.h"
#include "sysservices.h"
#include "value.h"

TERM_OUTPUT_WINDOW_T termOutputWindow;
int32_t termLastKey;
bool termInputTyped;

namespace {
const char OUTPUT_CAPTION[] = "Output Window";
const char INPUT_CAPTION[] = "Input Dialog";
const char KEY_CAPTION[] = "Inkey";
const char KEY_PROMPT[] = "Press OK to continue:";
const char LINE_END[] = "\r\n";

// Serialises appends to the output window.
std::mutex outputLock;

TERM_OUTPUT_WINDOW_T& ow() { return termOutputWindow; }

void freeBuffer() {
  std::free(ow().buffer);
  ow().buffer = nullptr;
  ow().capacity = 0;
}

// Index of line n of the edit text and its length (without its line end);
// a line beyond the last starts at the end of the text.
void lineOf(uint32_t n, size_t* index, size_t* length) {
  const std::string& e = ow().edit;
  size_t at = 0;
  for (uint32_t i = 0; i < n; ++i) {
    size_t next = e.find(LINE_END, at);
    if (next == std::string::npos) {
      at = e.size();
      break;
    }
    at = next + 2;
  }
  size_t end = e.find(LINE_END, at);
  *index = at;
  *length = (end == std::string::npos ? e.size() : end) - at;
}

// Room for `needed` bytes and the terminator: 2048 first, then the next
// multiple of 256 above; the contents are kept.
bool ensureBuffer(size_t needed) {
  size_t want = needed + 1;
  if (ow().capacity == 0) {
    char* b = static_cast<char*>(std::calloc(OUTWIN_FIRST_BUFFER, 1));
    if (!b) return false;
    ow().buffer = b;
    ow().capacity = OUTWIN_FIRST_BUFFER;
  }
  if (want <= ow().capacity) return true;
  size_t capacity = (want / OUTWIN_BUFFER_STEP + 1) * OUTWIN_BUFFER_STEP;
  char* b = static_cast<char*>(std::realloc(ow().buffer, capacity));
  if (!b) return false;
  std::memset(b + ow().capacity, 0, capacity - ow().capacity);
  ow().buffer = b;
  ow().capacity = uint32_t(capacity);
  return true;
}

// The current line with the text appended: built in the text buffer, then
// put in place of the line.
void appendToLine(uint32_t n, const char* text, size_t textLength) {
  if (textLength == 0) return;
  size_t index = 0, lineLength = 0;
  lineOf(n, &index, &lineLength);
  if (!ensureBuffer(lineLength + textLength)) return;
  pCwin32Info->columns = uint16_t(lineLength + textLength);
  std::memcpy(ow().buffer, ow().edit.data() + index, lineLength);
  std::memcpy(ow().buffer + lineLength, text, textLength);
  ow().buffer[lineLength + textLength] = 0;
  ow().edit.replace(index, lineLength, ow().buffer, lineLength + textLength);
}

void openDialog() {
  if (ow().open) return;
  ow().open = true;
  ow().edit.clear();
  pCwin32Info->dialog = &termOutputWindow;
}

void destroyDialog() {
  ow().open = false;
  ow().edit.clear();
  pCwin32Info->dialog = nullptr;
  pCwin32Info->currentLine = 0;
}

void newFont() { ++ow().fontChanges; }
}  // namespace

void termOutputText(const char* text, int32_t flag) {
  if (!pCwin32Info || flag == 0 || !text || !*text) return;
  std::lock_guard<std::mutex> hold(outputLock);
  // The text may live in the string register, which opening the dialog can
  // overwrite: it is copied first, whatever its length.
  std::string copy(text);
  openDialog();
  appendToLine(pCwin32Info->currentLine, copy.data(), copy.size());
}

void termOutputLineEnd() {
  if (!pCwin32Info) return;
  std::lock_guard<std::mutex> hold(outputLock);
  openDialog();
  size_t index = 0, length = 0;
  lineOf(pCwin32Info->currentLine, &index, &length);
  std::string line = ow().edit.substr(index, length);
  appendToLine(pCwin32Info->currentLine, LINE_END, 2);
  ++pCwin32Info->currentLine;
  pCwin32Info->rows = pCwin32Info->currentLine;
  platMessageBox(line.c_str(), OUTPUT_CAPTION, MB_OK);
}

void termOutputButton(int32_t id) {
  if (!pCwin32Info || !ow().open) return;
  if (id == OUTWIN_BUTTON_CLOSE) {
    destroyDialog();
    freeBuffer();
  } else if (id == OUTWIN_BUTTON_CLEAR) {
    ow().edit.clear();
    pCwin32Info->currentLine = 0;
    freeBuffer();
  }
}

void termOutputSystemClose() {
  if (pCwin32Info && ow().open) destroyDialog();
}

void termOutputFontFace(const char* face) {
  size_t n = face ? std::strlen(face) : 0;
  if (n == 0 || n > OUTWIN_FACE_MAX || std::strcmp(face, ow().face) == 0) return;
  LOGFONTA found;
  if (!fontFindFace(face, &found)) return;
  std::strncpy(ow().face, found.lfFaceName, OUTWIN_FACE_MAX);
  ow().face[OUTWIN_FACE_MAX] = 0;
  ow().charSet = found.lfCharSet;
  ow().pitchAndFamily = found.lfPitchAndFamily;
  newFont();
}

void termOutputFontSize(int32_t width, int32_t height) {
  if (width) ow().fontWidth = width;
  if (height) ow().fontHeight = height;
  newFont();
}

void* termConsoleWindow() {
  if (!pCwin32Info) sysFatalError(__FILE__, __LINE__, "pCwin32Info");
  return pCwin32Info ? pCwin32Info->dialog : nullptr;
}

int32_t termInputDialog(char* destination, int32_t size) {
  std::string prompt = valReg.text ? std::string(valReg.text) : std::string();
  int answer = platMessageBox(prompt.c_str(), INPUT_CAPTION, MB_OKCANCEL);
  std::string typed;
  termInputTyped = platMessageTakeLine(&typed);
  if (answer != IDCANCEL) {
    if (typed.size() > INPUT_TEXT_MAX) typed.resize(INPUT_TEXT_MAX);
    valSetText(typed.data(), uint32_t(typed.size()));
    if (destination && size > 0 && valReg.text) {
      size_t n = std::strlen(valReg.text);
      if (n > size_t(size) - 1) n = size_t(size) - 1;
      std::memmove(destination, valReg.text, n);
      destination[n] = 0;
    }
  } else {
    valSetText("", 0);
  }
  termLastKey = INPUT_LAST_KEY;
  return size;
}

int termKeyDialog() {
  platMessageBox(KEY_PROMPT, KEY_CAPTION, MB_OK);
  return IDOK;
}
