// A played session (see guiscript.h).
#include "runtime/gui/guiscript.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/gdiscreen.h"
#include "platform/user/userinput.h"
#include "platform/user/winuser.h"
#include "runtime/gui/winpump.h"

namespace {
// Plays a session of user input from the file named by VX_GUI_SCRIPT. guiScriptStart reads its
// lines into a queue and installs scriptWait as the pump's wait; each wait then takes a step off
// the queue, and play turns it into mouse, key or text input, a snapshot or a window listing. Once
// a wait finds no step left, it uninstalls itself. Failed steps are reported on stderr and the
// session goes on.
struct GUI_SCRIPT_T {
  bool started = false;
  std::deque<std::string> steps;
};
GUI_SCRIPT_T script;

struct FOUND_T {
  const std::string* text;
  HWND window;
  std::vector<HWND>* all;
};

std::string textOf(HWND w) {
  // Titles are cut at 255 characters, so a longer click text finds no match. The zeroed buffer
  // gives an empty string when nothing is read.
  char text[256] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

BOOL collectChild(HWND w, LPARAM param) {
  auto* all = reinterpret_cast<std::vector<HWND>*>(param);
  if (IsWindowVisible(w)) all->push_back(w);
  return TRUE;
}

BOOL collectTop(HWND w, LPARAM param) {
  auto* all = reinterpret_cast<std::vector<HWND>*>(param);
  if (!IsWindowVisible(w)) return TRUE;
  all->push_back(w);
  // EnumChildWindows also visits deeper descendants, so collectChild need not recurse. A hidden
  // top-level window returned earlier, so its children are left out too.
  EnumChildWindows(w, collectChild, param);
  return TRUE;
}

// Every shown window, each top-level window before its children.
std::vector<HWND> shownWindows() {
  std::vector<HWND> all;
  EnumWindows(collectTop, LPARAM(&all));
  return all;
}

void click(const std::string& text) {
  for (HWND w : shownWindows()) {
    if (textOf(w) != text) continue;
    RECT r{};
    GetWindowRect(w, &r);
    // Aims at the centre: left 100, right 180, top 40 and bottom 60 give (140, 50).
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    platUserMouse(x, y, VK_LBUTTON, true);
    platUserMouse(x, y, VK_LBUTTON, false);
    // Only the first match is clicked, so a top-level window wins over its own child with the same
    // text.
    return;
  }
  std::fprintf(stderr, "script: no shown window \"%s\" to click\n", text.c_str());
}

void where(const std::string& file) {
  std::ofstream out(file);
  for (HWND w : shownWindows()) {
    RECT r{};
    GetWindowRect(w, &r);
    out << textOf(w) << '\t' << r.left << '\t' << r.top << '\t' << r.right << '\t' << r.bottom << '\n';
  }
}

void snapshot(HWND w, const std::string& file) {
  if (!platGdiSnapshot(w, file.c_str())) std::fprintf(stderr, "script: no snapshot written to %s\n", file.c_str());
}

void play(const std::string& line) {
  size_t space = line.find(' ');
  // Splits at the first space only, so "type a b" types "a b". Without a space the whole line is
  // the verb.
  std::string verb = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "click") click(rest);
  else if (verb == "at") {
    char* end = nullptr;
    // The first strtol leaves end just past x, and the second starts there: "10 20" gives x 10 and
    // y 20.
    int x = int(std::strtol(rest.c_str(), &end, 10)), y = int(std::strtol(end, nullptr, 10));
    platUserMouse(x, y, VK_LBUTTON, true);
    platUserMouse(x, y, VK_LBUTTON, false);
  }
  else if (verb == "type") platUserType(rest.c_str());
  else if (verb == "key") {
    UINT vk = UINT(std::strtoul(rest.c_str(), nullptr, 10));
    platUserKey(vk, true);
    platUserKey(vk, false);
  } else if (verb == "snapshot") {
    HWND w = GetActiveWindow();
    if (!w) {
      std::vector<HWND> shown = shownWindows();
      w = shown.empty() ? 0 : shown.front();
    }
    snapshot(w, rest);
  } else if (verb == "screen") snapshot(0, rest);
  else if (verb == "where") where(rest);
  else std::fprintf(stderr, "script: unknown step \"%s\"\n", line.c_str());
}

// The pump's wait: one step per wait, as if the user had just done it.
DWORD scriptWait(DWORD) {
  while (!script.steps.empty()) {
    std::string line = script.steps.front();
    script.steps.pop_front();
    // Blank lines and lines starting with a semicolon use up no wait.
    if (line.empty() || line[0] == ';') continue;
    play(line);
    // Returning after a single step gives the pump its turn before the next one is played.
    return WAIT_OBJECT_0;
  }
  winSetPumpWait(nullptr);
  return WAIT_TIMEOUT;
}
}  // namespace

void guiScriptStart() {
  if (script.started) return;
  // Set before the file is opened, so a missing or unreadable script is not tried again.
  script.started = true;
  const char* path = std::getenv("VX_GUI_SCRIPT");
  if (!path || !*path) return;
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "script: cannot read %s\n", path);
    return;
  }
  for (std::string line; std::getline(in, line);) {
    // Drops the carriage return of CRLF files, which would otherwise become part of the step's
    // text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    script.steps.push_back(line);
  }
  winSetPumpWait(scriptWait);
}
