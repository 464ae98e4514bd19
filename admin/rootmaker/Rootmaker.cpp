/*
 * Runs one web-server administration command given as text and returns an exit code. The text is
 * split into arguments and checked into a RUN_T, and only then are COM and the two administration
 * objects started. The objects are placed in the shared webAdmin() store, where the metabase
 * operations find them, so they must be there before runCommand and are released after it.
 * Failures appear in message boxes unless "-q" was given; success shows nothing.
 */
#include "admin/rootmaker/Rootmaker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "admin/rootmaker/MetabaseOps.h"
#include "platform/com/comclass.h"
#include "platform/msgsink/msgsink.h"
#include "platform/user/winuser.h"
#include "platform/wintypes/lasterror.h"

const char ROOTMAKER_USAGE_TEXT[] =
    "Usage:\n"
    "\n"
    "Rootmaker.exe [-q] CD <path> <name> [<permissions>] [<site>]\n"
    "Rootmaker.exe [-q] RD <name> [<site>]\n"
    "Rootmaker.exe [-q] CA <metabasepath> <INPROC|OOP>\n"
    "Rootmaker.exe [-q] RA <metabasepath>\n"
    "\n"
    "Rootmaker.exe [-q] WS <1|0>\n"
    "\n"
    "-q   - quiet operation, displays no messages\n"
    "path - physical path which Virtual Directory will refer to\n"
    "name - name for virtual directory\n"
    "metabasepath - full metabase path to the relevant key: w3svc/1/root/myvr\n"
    "permissions - add desired constants below together\n"
    "\n"
    "\t1 = Read Access\n"
    "\t2 = Write Access\n"
    "\t4 = Execute Access (including Script)\n"
    "\t512 = Script Access\n"
    "\n"
    "site - defaults to 1 if not supplied\n"
    "\n"
    "INPROC|OOP - application will run in-process of out-of-process\n";

namespace {
const char CAPTION[] = "Rootmaker";
const char SHARE_CAPTION[] = "Error creating web share";
// The full HRESULT rather than a bare Windows code, because the operations store a failed call's
// HRESULT unchanged as the last error.
constexpr DWORD NAME_IN_USE = 0x800700B7u;

enum COMMAND : int { CMD_CD, CMD_RD, CMD_CA, CMD_RA, CMD_WS };

// A command line that validated.
struct RUN_T {
  COMMAND command = CMD_CD;
  std::string path, name;  // CD: physical path and name; RD: name; CA, RA: metabase path
  // This and the site below are the values that stand when the command line leaves the optional
  // arguments out.
  DWORD permissions = 1;
  DWORD site = 1;
  BOOL inProcess = TRUE;
  BOOL enable = FALSE;
};

// A decimal number as atoi reads it (leading blanks and a sign; text that
// is not a number reads 0), kept within 32 bits.
DWORD number(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  int64_t n = 0;
  // The cap is applied at each digit, so the next multiplication by 10 cannot overflow however
  // long the number is. It lies one above the largest positive value, to leave room for
  // -2147483648.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = std::min<int64_t>(n * 10 + (s[i] - '0'), 0x80000000ll);
  if (!negative && n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  // A negative number wraps into the unsigned result: "-1" gives 0xFFFFFFFF. "4294967296" gives
  // 0x7FFFFFFF, and "12abc" gives 12.
  return DWORD(int32_t(negative ? -n : n));
}

// Command words are matched exactly, upper case included, and a wrong argument count is refused
// like an unknown command. For "CD C:\web shop 513", n is 3, so permissions become 513 and the
// site keeps its default of 1.
bool validate(const std::vector<std::string>& args, RUN_T& run) {
  if (args.empty()) return false;
  const std::string& c = args[0];
  size_t n = args.size() - 1;
  if (c == "CD" && n >= 2 && n <= 4) {
    run.command = CMD_CD;
    run.path = args[1];
    run.name = args[2];
    if (n >= 3) run.permissions = number(args[3]);
    if (n >= 4) run.site = number(args[4]);
    return true;
  }
  if (c == "RD" && n >= 1 && n <= 2) {
    run.command = CMD_RD;
    run.name = args[1];
    if (n >= 2) run.site = number(args[2]);
    return true;
  }
  if (c == "CA" && n == 2 && (args[2] == "INPROC" || args[2] == "OOP")) {
    run.command = CMD_CA;
    run.path = args[1];
    run.inProcess = args[2] == "INPROC";
    return true;
  }
  if (c == "RA" && n == 1) {
    run.command = CMD_RA;
    run.path = args[1];
    return true;
  }
  if (c == "WS" && n == 1 && (args[1] == "1" || args[1] == "0")) {
    run.command = CMD_WS;
    run.enable = args[1] == "1";
    return true;
  }
  return false;
}

// The one place that tests for quiet mode. The exit code is the same either way.
struct SHOW_T {
  bool quiet;
  void operator()(const std::string& text, const char* caption, UINT style) const {
    if (!quiet) MessageBoxA(0, text.c_str(), caption, style);
  }
};

void showStartFailure(const SHOW_T& show, const char* format, HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof text, format, int(hr), unsigned(hr));
  show(text, CAPTION, MB_OK);
}

// The message of a failed virtual-directory or application step.
void showCreateFailure(const SHOW_T& show, const char* text) {
  if (GetLastError() == NAME_IN_USE)
    show("Warning: Name already in use. Virtual Directory not created.", SHARE_CAPTION, MB_ICONWARNING);
  else
    show(std::string("There was an error creating the virtual directory: ") + text, SHARE_CAPTION, MB_ICONWARNING);
}

bool runCommand(const RUN_T& run, const SHOW_T& show) {
  // Shared by the steps of a command and filled by each operation on success and failure alike, so
  // a message must be shown before the next operation runs.
  char text[WEBADMIN_TEXT_MAX];
  switch (run.command) {
    case CMD_CD:
      if (CreateVirtualRoot(run.name.c_str(), run.path.c_str(), run.permissions, run.site, text, sizeof text))
        return true;
      showCreateFailure(show, text);
      return false;
    case CMD_CA: {
      bool ok = CreateApplication(run.path.c_str(), run.inProcess, text, sizeof text);
      // Shown now because the mapping step overwrites both the text and the last error.
      if (!ok) showCreateFailure(show, text);
      // The mapping is added whatever became of the application.
      if (!CreateWebServiceMapping(run.path.c_str(), text, sizeof text)) {
        show(std::string("There was an error creating the web service mapping for virtual directory: ") + text,
             SHARE_CAPTION, MB_ICONWARNING);
        // One failed step is enough for the command to fail, even if the other succeeded.
        ok = false;
      }
      return ok;
    }
    case CMD_RD:
      if (DeleteVirtualRoot(run.name.c_str(), run.site, text, sizeof text)) return true;
      break;
    case CMD_RA:
      if (DeleteApplication(run.path.c_str(), FALSE, TRUE, text, sizeof text)) return true;
      break;
    case CMD_WS:
      if (EnableWebServices(text, sizeof text, run.enable)) return true;
      break;
  }
  // Reached only by a failed RD, RA or WS; CD and CA have shown their own messages and returned.
  show(text, CAPTION, MB_OK);
  return false;
}
}  // namespace

// Expects the text without the program name, since validate takes the first argument as the
// command. CD "C:\my web" shop gives three arguments, the middle one without its quotes; a quote
// that is not closed takes the rest. "-q" counts at any position, and `quiet` is only ever set to
// true, so the caller must start it as false.
std::vector<std::string> rootmakerSplit(const std::string& text, bool* quiet) {
  std::vector<std::string> args;
  std::string rest = text;
  while (!rest.empty()) {
    std::string arg;
    if (rest[0] == '"') {
      rest.erase(0, 1);
      size_t q = rest.find('"', 1);
      arg = rest.substr(0, q);
      rest = q == std::string::npos ? std::string() : rest.substr(q + 1);
    } else {
      size_t b = rest.find(' ', 1);
      arg = rest.substr(0, b);
      rest = b == std::string::npos ? std::string() : rest.substr(b);
    }
    rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
    if (arg == "-q") *quiet = true;
    else args.push_back(arg);
  }
  return args;
}

int rootmakerRun(const std::string& text) {
  bool quiet = false;
  std::vector<std::string> args = rootmakerSplit(text, &quiet);
  SHOW_T show{quiet};
  RUN_T run;
  // Checked before COM starts, so a wrong command line has nothing to clean up.
  if (!validate(args, run)) {
    show(ROOTMAKER_USAGE_TEXT, CAPTION, MB_ICONERROR);
    return ROOTMAKER_USAGE;
  }
  // A successful call must be paired with CoUninitialize, so the later exits call it and this
  // failure does not.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    showStartFailure(show, "CoInitializeEx failed: %d (0x%08x)", hr);
    return ROOTMAKER_FAILED;
  }
  WEBADMIN_T& objects = webAdmin();
  void* p = nullptr;
  hr = CoCreateInstance(CLSID_MSAdminBase, nullptr, CLSCTX_ALL, IMSAdminBase::IID_, &p);
  if (FAILED(hr)) {
    showStartFailure(show, "CoCreateInstance failed for CLSID_MSAdminBase: %d (0x%08x)", hr);
    CoUninitialize();
    return ROOTMAKER_FAILED;
  }
  objects.adminBase = static_cast<IMSAdminBase*>(p);
  hr = CoCreateInstance(CLSID_WamAdmin, nullptr, CLSCTX_ALL, IWamAdmin::IID_, &p);
  if (FAILED(hr)) {
    showStartFailure(show, "CoCreateInstance failed for CLSID_WamAdmin: %d (0x%08x)", hr);
    // The first object is already in the shared store, so it is released and cleared there before
    // COM is shut down.
    objects.adminBase->Release();
    objects.adminBase = nullptr;
    CoUninitialize();
    return ROOTMAKER_FAILED;
  }
  objects.wamAdmin = static_cast<IWamAdmin*>(p);
  bool ok = runCommand(run, show);
  objects.wamAdmin->Release();
  objects.adminBase->Release();
  // Leaves no pointers to released objects behind, so an operation called later does not find a
  // stale one.
  objects = WEBADMIN_T();
  CoUninitialize();
  return ok ? ROOTMAKER_OK : ROOTMAKER_FAILED;
}
