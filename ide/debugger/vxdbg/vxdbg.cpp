// vxdbg [--web NAME] [--url URL] PROGRAM [ARGS...]: runs a program under the
// debugger engine, driven by commands on stdin (--web: as the web application
// NAME, whose session goes through Rigwatch; --url: the browser's start
// page):
//   run, start (stops at the first command with a source line), continue,
//   step, next, finish, pause, kill, quit;
//   where (the call levels, innermost first), frame N (select a level);
//   info line FILE:LINE | info files | info messages;
//   x/KIND ADDRESS (KIND a type name such as integer, number, datetime or
//   variant; ADDRESS a number or data:OFFSET, a 1-based offset into the
//   data area): the value's text as the debugger's windows show it;
//   x/struct ADDRESS (the members), x/array ADDRESS[I]... (the elements);
//   print EXPR: the value of an expression of the paused program at the
//   selected call level, computed by the debugger or, for calls and listed
//   fields, by the program's runtime (its value then comes back as a text in
//   double quotes); "[Error: TEXT]" for what the text refuses, a quoted
//   "Error: TEXT" for what the runtime refuses, "Internal Error: TEXT" for a
//   fault of the evaluator;
//   eval& EXPR: has the runtime evaluate EXPR at the program's next pause
//   (at once when paused) and goes on; "queued N" names the evaluation and
//   "result N: TEXT" comes when its answer arrives;
//   info tables: the program's open tables at this pause, one line each
//   (NAME (id=N) active=0|1 changed=0|1), followed by their fields
//   ("  NAME = TEXT", overlap fields left out);
//   info icode EXPR: the text the runtime would be given to evaluate EXPR;
//   break FILE:LINE, delete FILE:LINE, until FILE:LINE, info breakpoints.
// Breakpoints given before run or start are set when the program has been
// loaded, before its first command, and again at every later run.
// FILE is a stored source name or, when unique, its last component. Running
// commands come back when the program pauses or ends, unless the command
// ends in "&". Ctrl-C pauses. Every event is one line on stdout: init,
// paused [at FILE:LINE] [limited], continuing, exception: TEXT, error: TEXT,
// message N, exit N; those of a web session: web session offered (the offer
// is refused), web log ID: TEXT, web error: TEXT. A prompt is shown only when
// stdin is a terminal.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/CDebuggerEngine.h"
#include "engine/FileSnapshot.h"
#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/CExpressionEvaluator.h"
#include "expr/CMXVariant.h"
#include "expr/CRTExpressionParser.h"
#include "expr/IcodeTranslation.h"
#include "expr/ProgramData.h"
#include "expr/ResultType.h"
#include "expr/ValueText.h"
#include "platform/cmdline/cmdline.h"
#include "platform/user/winuser.h"

namespace {
const char USAGE[] = "usage: vxdbg [--web NAME] [--url URL] PROGRAM [ARGS...]\n"
                     "commands: run[&], start[&], continue[&], step, next, finish, pause, kill, quit,\n"
                     "          where, frame N, info line FILE:LINE, info files, info messages,\n"
                     "          info breakpoints, break FILE:LINE, delete FILE:LINE, until FILE:LINE,\n"
                     "          x/KIND ADDRESS, x/struct ADDRESS, x/array ADDRESS[I]...,\n"
                     "          print EXPR, eval& EXPR, info icode EXPR, info tables\n";
const char PROMPT[] = "(vxdbg) ";
enum : int { RETRY_MS = 50 };

// Prints the events and counts pauses and ends for the waiting commands.
class Console : public dbg::IDebuggerEngineEvents {
 public:
  explicit Console(dbg::CDebuggerEngine* engine) : engine_(engine) {}
  // The runtime is held here: breakpoints set now stand before its first command.
  dbg::HRESULT OnProgramInit() override {
    if (stopAtStart) engine_->StopAtFirstLine();
    stopAtStart = false;
    line("init");
    std::lock_guard<std::mutex> g(wantedLock);
    for (Location& l : wanted) setBreakpoint(&l);
    return dbg::S_OK;
  }
  bool stopAtStart = false;

  // The breakpoints the user asked for, set at every program start.
  struct Location {
    std::string file;
    uint32_t line;
  };
  std::mutex wantedLock;
  std::vector<Location> wanted;
  // Sets the breakpoint of `l` and prints the line used (kept in `l`).
  void setBreakpoint(Location* l);
  dbg::HRESULT OnProgramExit() override {
    line("exit " + std::to_string(engine_->ExitCode()));
    std::lock_guard<std::mutex> g(m_);
    exits_++;
    cv_.notify_all();
    return dbg::S_OK;
  }
  dbg::HRESULT OnProgramStartupError(const char* m) override { return line(std::string("error: ") + m); }
  dbg::HRESULT OnProgramInitError(const char* m) override { return line(std::string("error: ") + m); }
  dbg::HRESULT OnProgramPaused(const char* file, uint32_t ln, bool limited) override {
    std::string text = "paused";
    if (file) text += std::string(" at ") + file + ":" + std::to_string(ln);
    if (limited) text += " limited";
    line(text);
    std::lock_guard<std::mutex> g(m_);
    pauses_++;
    cv_.notify_all();
    return dbg::S_OK;
  }
  dbg::HRESULT OnProgramContinue() override {
    line("continuing");
    std::lock_guard<std::mutex> g(m_);
    continues_++;
    cv_.notify_all();
    return dbg::S_OK;
  }
  dbg::HRESULT OnNewMessage(int stepping) override { return line("message " + std::to_string(stepping)); }
  dbg::HRESULT OnUnhandledProgramException(const char* d) override { return line(std::string("exception: ") + d); }
  dbg::HRESULT OnAcceptHalyardSession(int16_t*) override { return line("web session offered"); }
  dbg::HRESULT OnHalyardLog(int32_t id, const char* text) override {
    return line("web log " + std::to_string(id) + ": " + (text ? text : ""));
  }
  dbg::HRESULT OnHalyardError(const char* text) override {
    return line(std::string("web error: ") + (text ? text : ""));
  }

  std::pair<int, int> marks() {
    std::lock_guard<std::mutex> g(m_);
    return {pauses_, exits_};
  }
  // Waits until a pause or an end after `since`.
  void waitAfter(std::pair<int, int> since) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return pauses_ > since.first || exits_ > since.second; });
  }
  // The same, for at most `ms`; true when one came.
  bool waitAfterFor(std::pair<int, int> since, int ms) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms),
                        [&] { return pauses_ > since.first || exits_ > since.second; });
  }
  int continues() {
    std::lock_guard<std::mutex> g(m_);
    return continues_;
  }
  // Waits until the program has gone on (or ended) after `sinceContinues`
  // and `since`: the engine's run state then no longer says paused.
  void waitContinued(int sinceContinues, std::pair<int, int> since) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return continues_ > sinceContinues || exits_ > since.second; });
  }
  void waitEnd(int sinceExits) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return exits_ > sinceExits; });
  }
  // One event line; a line break that ends a system's error text is dropped.
  dbg::HRESULT line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::lock_guard<std::mutex> g(out_);
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
    return dbg::S_OK;
  }

 private:
  dbg::CDebuggerEngine* engine_;
  std::mutex m_, out_;
  std::condition_variable cv_;
  int pauses_ = 0, exits_ = 0, continues_ = 0;
};

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The stored name a user's file name stands for: itself (without regard to
// case) or the one stored name whose last component it is; "" otherwise.
std::string resolveFile(dbg::CDebuggerEngine& engine, const std::string& file) {
  std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
  const dbg::ProgramSymbols& s = engine.Symbols();
  if (const auto* f = s.FindFile(file)) return f->first;
  std::string found;
  int matches = 0;
  for (const auto& [name, lines] : s.sourceFiles) {
    size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (dbg::LowerAscii(last) == dbg::LowerAscii(file)) found = name, matches++;
  }
  return matches == 1 ? found : "";
}

void Console::setBreakpoint(Location* l) {
  std::string file = resolveFile(*engine_, l->file);
  uint32_t used = l->line;
  bool set = false;
  if (!file.empty()) engine_->SetBreakPoint(file, &used, &set);
  if (!set) {
    line("no code at " + l->file + ":" + std::to_string(l->line));
    return;
  }
  *l = Location{file, used};
  line("breakpoint at " + file + ":" + std::to_string(used));
}

// A number from 0 to 4294967295 in digits alone (base 0 also reads "0x"
// hexadecimal and a leading 0 as octal); false for a sign, a blank, any
// other character or a value past the range.
bool parseUnsigned(const std::string& text, int base, uint32_t* out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(text.c_str(), &end, base);
  if (errno == ERANGE || *end || n > UINT32_MAX) return false;
  *out = uint32_t(n);
  return true;
}

enum LOCATION_T { LOCATION_OK, LOCATION_NONE, LOCATION_BAD_LINE };

// FILE:LINE.
LOCATION_T parseLocation(const std::string& text, std::string* file, uint32_t* line) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return LOCATION_NONE;
  if (!parseUnsigned(text.substr(colon + 1), 10, line)) return LOCATION_BAD_LINE;
  *file = text.substr(0, colon);
  return LOCATION_OK;
}

std::string badLine(const std::string& location) {
  return "error: bad line number " + location.substr(location.rfind(':') + 1);
}

std::string position(dbg::CDebuggerEngine& engine, int32_t cmd) {
  int32_t ln = -1;
  std::string file;
  engine.GetSourceLineFromCommand(cmd, &ln, &file);
  return ln < 0 ? "command " + std::to_string(cmd) : file + ":" + std::to_string(ln);
}

bool paused(dbg::CDebuggerEngine& engine) {
  int32_t state = engine.RunState();
  return state == dbg::RUN_PAUSED || state == dbg::RUN_LIMITED;
}

struct KIND_NAME_T {
  const char* name;
  int32_t kind;
};
const KIND_NAME_T KINDS[] = {
    {"string", 0},    {"number", 1},     {"date", 2},      {"integer", 3},   {"bigint", 4},   {"real", 5},
    {"logical", 6},   {"address", 7},    {"time", 8},      {"datetime", 9},  {"float", 10},   {"char", 11},
    {"uchar", 12},    {"short", 13},     {"ushort", 14},   {"uinteger", 15}, {"boolean", 16}, {"ubigint", 17},
    {"currency", 18}, {"timespan", 20},  {"decimal", 22},  {"variant", 24},  {"rowid", 25},
};

// The text of a value; a STRING's between double quotes.
std::string describe(const expr::ResultType& r) {
  if (!r.IsInitialised()) return "(none)";
  try {
    std::string text = expr::ResultToText(r);
    return r.Kind() == TYPE_STRING ? "\"" + text + "\"" : text;
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

// The text of the element or member `read` gives; its failure as a text.
template <typename F>
std::string describeRead(F read) {
  try {
    return describe(read());
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

std::string examine(int32_t kind, uint32_t address) { return describe(expr::ResultType::Lvalue(kind, address, false)); }

enum : int32_t { LIST_LIMIT = 100 };   // elements listed at most

void listArray(Console& console, const expr::CMXArray& a) {
  console.line(a.Text());
  int32_t n = a.ArrayElementCount();
  for (int32_t i = 0; i < n && i < LIST_LIMIT; i++) console.line("  [" + std::to_string(i) + "] = " + describeRead([&] { return a.ReadArrayElement(i); }));
  if (n > LIST_LIMIT) console.line("  ...");
}

// x/struct and x/array of the variable at `address`, with `indexes` ("[1][2]").
void examineAggregate(Console& console, bool isStruct, uint32_t address, const std::string& indexes) {
  if (isStruct) {
    expr::CMXStruct s = expr::ResultType::Lvalue(19, address, false).GetValue<TYPE_STRUCT>();
    console.line(s.Text());
    for (int32_t i = 0; i < s.StructMemberCount() && i < LIST_LIMIT; i++)
      console.line("  " + s.StructMemberName(i) + " = " + describeRead([&] { return s.ReadStructMember(i); }));
    return;
  }
  expr::ResultType r = expr::ResultType::Lvalue(21, address, false);
  try {
    for (size_t at = 0; at < indexes.size();) {
      size_t close = indexes.find(']', at);
      char* end = nullptr;
      long i = indexes[at] == '[' && close != std::string::npos ? std::strtol(indexes.c_str() + at + 1, &end, 10) : 0;
      if (!end || end != indexes.c_str() + close || close == at + 1) return void(console.line("error: bad index " + indexes));
      if (r.Kind() != 21) return void(console.line("error: not an array"));
      r = r.GetValue<TYPE_ARRAY>().ReadArrayElement(int32_t(i));
      at = close + 1;
    }
    if (r.Kind() == 21) listArray(console, r.GetValue<TYPE_ARRAY>());
    else console.line(describe(r));
  } catch (const std::exception& e) {
    console.line(std::string("error: ") + e.what());
  }
}

bool loaded(dbg::CDebuggerEngine& engine) { return engine.SessionActive() && engine.RunState() != dbg::RUN_NONE; }

void breakpointCommand(dbg::CDebuggerEngine& engine, Console& console, const std::string& verb, Console::Location l) {
  std::string where = l.file + ":" + std::to_string(l.line);
  if (verb == "break") {
    std::lock_guard<std::mutex> g(console.wantedLock);
    console.wanted.push_back(l);
    if (loaded(engine)) console.setBreakpoint(&console.wanted.back());
    return;
  }
  std::string file = loaded(engine) ? resolveFile(engine, l.file) : "";
  if (verb == "until") {
    uint32_t found = 0;
    if (!paused(engine)) return void(console.line("error: the program is not paused"));
    if (file.empty() || !engine.FindFirstLineWithCode(file, l.line, &found)) return void(console.line("no code at " + where));
    auto since = console.marks();
    engine.RunToLine(file, l.line);
    console.waitAfter(since);
    return;
  }
  bool known = false;
  {
    std::lock_guard<std::mutex> g(console.wantedLock);
    auto& w = console.wanted;
    for (auto it = w.begin(); it != w.end();) {
      bool same = it->line == l.line && (it->file == l.file || (!file.empty() && it->file == file));
      if (same) it = w.erase(it), known = true;
      else ++it;
    }
  }
  if (!file.empty()) {
    bool hasCode = false;
    engine.RemoveBreakPoint(file, l.line, &hasCode);
    console.line(hasCode ? "deleted " + file + ":" + std::to_string(l.line) : "no code at " + where);
  } else {
    console.line(known ? "deleted " + where : "no breakpoint at " + where);
  }
}

// The value text of an expression as the engine's evaluation gives it: a
// text that is not empty between double quotes. No lock is held: an
// expression for the runtime waits for the debug thread.
std::string evaluate(dbg::CDebuggerEngine& engine, const std::string& text) {
  std::string result;
  bool done = false;
  if (engine.Eval(text, &result, &done) != dbg::S_OK) return engine.ErrorDescription();
  if (!done && result.empty()) return "error: the program is not paused";
  return result;
}

// The listener of the asynchronous evaluations: a hidden window on a thread
// of its own, which prints each result as it arrives.
class EvalListener {
 public:
  explicit EvalListener(Console& console) : console_(console) {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return ready_; });
  }
  ~EvalListener() {
    // Results posted before this are printed first: the queue keeps order.
    if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND Window() const { return window_; }

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<EvalListener*>(uintptr_t(uint32_t(GetWindowLongA(hwnd, 0))));
    if (message == dbg::WM_ASYNC_EVAL_RESULT && self) {
      // The record is the receiver's to free.
      auto* r = reinterpret_cast<dbg::AsyncEvalResult*>(uintptr_t(uint32_t(lParam)));
      self->console_.line("result " + std::to_string(int32_t(wParam)) + ": " + r->text);
      delete r;
      return 0;
    }
    if (message == WM_CLOSE) {
      DestroyWindow(hwnd);
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  void Run() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.cbWndExtra = sizeof(LONG);
    wc.lpszClassName = "VxdbgEvalListener";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "VxdbgEvalListener", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (hwnd) SetWindowLongA(hwnd, 0, LONG(uint32_t(reinterpret_cast<uintptr_t>(this))));
    {
      std::lock_guard<std::mutex> g(m_);
      window_ = hwnd;
      ready_ = true;
    }
    cv_.notify_all();
    if (!hwnd) return;
    MSG m;
    while (GetMessageA(&m, 0, 0, 0) > 0) DispatchMessageA(&m);
  }

  Console& console_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool ready_ = false;
  HWND window_ = 0;
};

// info tables: the open-file snapshot of the pause.
void listTables(Console& console) {
  std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
  int32_t count = dbg::FileSnapshotCount();
  if (count == 0) return void(console.line("no open tables"));
  for (int32_t i = 0; i < count; i++) {
    dbg::FileSnapshotEntry file(i);
    console.line(file.Caption() + " active=" + (file.IsActive() ? "1" : "0") +
                 " changed=" + (file.IsChanged() ? "1" : "0"));
    for (int32_t f = 0; file.HasField(f); f++)
      if (!file.IsOverlapField(f))
        console.line("  " + file.FileSnapshotFieldName(f) + " = " + file.FileSnapshotFieldText(f));
  }
}

// The text the runtime would be given for an expression.
std::string runtimeText(dbg::CDebuggerEngine& engine, const std::string& text) {
  std::string posted;
  if (!expr::RuntimeExpressionText(engine, text, &posted))
    return "error: expression too long (" + std::to_string(posted.size()) + " characters, at most " +
           std::to_string(expr::RUNTIME_EXPRESSION_LIMIT) + ")";
  return posted;
}

// Runs one inspection command; false when it is not one.
bool inspect(dbg::CDebuggerEngine& engine, Console& console, EvalListener& listener, const std::string& cmd) {
  std::istringstream in(cmd);
  std::string verb, arg;
  in >> verb;
  std::getline(in, arg);
  arg = trim(arg);
  // An eval& being answered lets the program run: what these commands show
  // is read once it is paused again, and no other answer lets it run while
  // they read. (print waits in the engine; breakpoint commands and until
  // wait for the debug thread, and so hold no lock.)
  std::unique_lock<std::recursive_mutex> held;
  if (verb == "where" || verb == "frame" || verb == "info" || verb.rfind("x/", 0) == 0) held = engine.LockHeldProgram();
  if (verb == "where") {
    if (!paused(engine)) return console.line("error: the program is not paused"), true;
    int32_t selected = engine.SelectedLevel(), top = 0;
    {
      std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
      top = dbg::CDebuggeeContext::Get().Part()->pausedLevel;
    }
    for (int32_t l = top; l >= 0; l--) {
      engine.SelectActiveQueueLevel(l);
      console.line((l == selected ? "* #" : "  #") + std::to_string(l) + " " +
                   position(engine, engine.GetSelectedLevelLine()));
    }
    engine.SelectActiveQueueLevel(selected);
    return true;
  }
  if (verb == "frame") {
    char* end = nullptr;
    long n = std::strtol(arg.c_str(), &end, 10);
    if (arg.empty() || *end || !paused(engine) || engine.SelectActiveQueueLevel(int32_t(n)) != dbg::S_OK)
      return console.line("error: no call level " + arg), true;
    console.line("#" + std::to_string(n) + " " + position(engine, engine.GetSelectedLevelLine()));
    return true;
  }
  if (verb == "print") {
    if (!paused(engine)) return console.line("error: the program is not paused"), true;
    if (arg.empty()) return console.line("error: print EXPR"), true;
    return console.line(evaluate(engine, arg)), true;
  }
  if (verb == "eval&") {
    static int32_t lastId = 0;
    if (arg.empty()) return console.line("error: eval& EXPR"), true;
    if (!loaded(engine) || !listener.Window()) return console.line("error: no program"), true;
    int32_t id = ++lastId;
    console.line("queued " + std::to_string(id));
    engine.AsyncEval(reinterpret_cast<void*>(uintptr_t(listener.Window())), id, arg);
    return true;
  }
  if (verb == "info") {
    std::istringstream a(arg);
    std::string what, location;
    a >> what >> location;
    if (what == "icode") {
      std::string text = trim(arg.substr(std::string("icode").size()));
      if (text.empty()) return console.line("error: info icode EXPR"), true;
      if (!paused(engine)) return console.line("error: the program is not paused"), true;
      console.line(runtimeText(engine, text));
    } else if (what == "tables") {
      if (!paused(engine)) return console.line("error: the program is not paused"), true;
      listTables(console);
    } else if (what == "files") {
      std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
      for (const auto& [name, lines] : engine.Symbols().sourceFiles) console.line(name);
    } else if (what == "breakpoints") {
      std::vector<std::string> lines;
      if (loaded(engine)) {
        for (uint32_t index : engine.Breakpoints()) lines.push_back("breakpoint at " + position(engine, int32_t(index)));
      } else {
        std::lock_guard<std::mutex> g(console.wantedLock);
        for (const Console::Location& l : console.wanted)
          lines.push_back("breakpoint at " + l.file + ":" + std::to_string(l.line) + " (not set)");
      }
      if (lines.empty()) lines.push_back("no breakpoints");
      for (const std::string& l : lines) console.line(l);
    } else if (what == "messages") {
      std::vector<std::string> names;
      engine.GetAllMessages(&names);
      for (const std::string& n : names) console.line(n);
    } else if (what == "line") {
      std::string name;
      uint32_t ln = 0;
      LOCATION_T parsed = parseLocation(location, &name, &ln);
      if (parsed == LOCATION_BAD_LINE) return console.line(badLine(location)), true;
      std::string file = parsed == LOCATION_OK ? resolveFile(engine, name) : "";
      if (file.empty()) return console.line("error: no source line " + location), true;
      int32_t c = 0;
      engine.GetCommandFromSourceLine(file, ln, &c);
      console.line(c ? file + ":" + std::to_string(ln) + " is command " + std::to_string(c)
                     : file + ":" + std::to_string(ln) + " has no code");
    } else {
      console.line(
          "error: info line FILE:LINE | info files | info messages | info breakpoints | info icode EXPR | info tables");
    }
    return true;
  }
  if (verb.rfind("x/", 0) == 0) {
    std::string kindName = dbg::LowerAscii(verb.substr(2));
    int32_t kind = -1;
    for (const KIND_NAME_T& k : KINDS)
      if (kindName == k.name) kind = k.kind;
    bool aggregate = kindName == "struct" || kindName == "array";
    std::string indexes;
    if (kindName == "array" && arg.find('[') != std::string::npos) {
      indexes = arg.substr(arg.find('['));
      arg = trim(arg.substr(0, arg.find('[')));
    }
    if (aggregate) kind = kindName == "struct" ? 19 : 21;
    if (kind < 0 || arg.empty()) return console.line("error: x/KIND ADDRESS"), true;
    uint32_t address = 0;
    bool inData = arg.rfind("data:", 0) == 0;
    if (!parseUnsigned(inData ? arg.substr(5) : arg, 0, &address) || (inData && address == 0))
      return console.line("error: bad address " + arg), true;
    if (!paused(engine)) return console.line("error: the program is not paused"), true;
    if (inData) {
      uint32_t data = 0;
      {
        std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
        dbg::DebuggeePart* part = dbg::CDebuggeeContext::Get().Part();
        if (part && part->view) data = part->view->dataAddress;
      }
      // A 1-based offset into the data area, which must not wrap past the top.
      if (data == 0 || address - 1 > UINT32_MAX - data) return console.line("error: bad address " + arg), true;
      address = data + (address - 1);
    }
    if (aggregate) examineAggregate(console, kind == 19, address, indexes);
    else console.line(examine(kind, address));
    return true;
  }
  if (verb == "break" || verb == "delete" || verb == "until") {
    Console::Location l;
    LOCATION_T parsed = parseLocation(arg, &l.file, &l.line);
    if (parsed == LOCATION_BAD_LINE) return console.line(badLine(arg)), true;
    if (parsed != LOCATION_OK) return console.line("error: " + verb + " FILE:LINE"), true;
    return breakpointCommand(engine, console, verb, l), true;
  }
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // Ctrl-C pauses: the signal is taken by a thread of its own.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);

  std::string webName, url;
  int first = 1;
  while (first + 1 < argc && (std::strcmp(argv[first], "--web") == 0 || std::strcmp(argv[first], "--url") == 0)) {
    (std::strcmp(argv[first], "--web") == 0 ? webName : url) = argv[first + 1];
    first += 2;
  }
  if (first >= argc || std::strcmp(argv[first], "--web") == 0 || std::strcmp(argv[first], "--url") == 0) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  std::string commandLine = platBuildCommandLine(argc - first, argv + first);
  dbg::CDebuggerEngine engine;
  Console console(&engine);
  engine.Advise(&console);
  EvalListener listener(console);
  std::thread([&engine, interrupt] {
    for (;;) {
      int sig = 0;
      if (sigwait(&interrupt, &sig) == 0) engine.Pause();
    }
  }).detach();

  bool terminal = isatty(0);
  std::string input;
  for (;;) {
    if (terminal) {
      std::fputs(PROMPT, stdout);
      std::fflush(stdout);
    }
    if (!std::getline(std::cin, input)) input = "quit";
    std::string cmd = trim(input);
    bool background = !cmd.empty() && cmd.back() == '&';
    if (background) cmd = trim(cmd.substr(0, cmd.size() - 1));
    auto since = console.marks();
    int continuesBefore = console.continues();
    if (cmd.empty()) {
      continue;
    } else if (cmd == "run" || cmd == "start") {
      console.stopAtStart = cmd == "start";
      if (engine.StartProgram(commandLine, &webName, &url) != dbg::S_OK) {
        console.line("error: " + engine.ErrorDescription());
        continue;
      }
      if (!background) console.waitAfter(since);
    } else if (cmd == "continue") {
      bool wasPaused = paused(engine);
      engine.Continue();
      // Until the program has gone on, the next command would see it paused.
      if (wasPaused) console.waitContinued(continuesBefore, since);
      if (!background && wasPaused && engine.SessionActive()) console.waitAfter(since);
    } else if (cmd == "step" || cmd == "next" || cmd == "finish") {
      if (!paused(engine)) {
        console.line("error: the program is not paused");
        continue;
      }
      if (cmd == "step") engine.StepInto();
      else if (cmd == "next") engine.StepOver();
      else engine.StepOut();
      console.waitContinued(continuesBefore, since);
      if (!background) console.waitAfter(since);
    } else if (inspect(engine, console, listener, cmd)) {
      continue;
    } else if (cmd == "pause") {
      if (!engine.SessionActive()) continue;
      int32_t state = engine.RunState();
      if (state != dbg::RUN_NONE && state != dbg::RUN_RUNNING) continue;
      // Asked again until it is taken: a session just started has no block yet.
      do engine.Pause();
      while (!console.waitAfterFor(since, RETRY_MS) && engine.SessionActive());
    } else if (cmd == "kill" || cmd == "quit") {
      if (engine.SessionActive()) {
        engine.StopProgram();
        console.waitEnd(since.second);
      }
      if (cmd == "quit") break;
    } else {
      std::fprintf(stderr, "vxdbg: unknown command \"%s\"\n", cmd.c_str());
    }
  }
  return 0;
}
