// Load_Def and apiLoadDefIntoStructure: a definition report read back into
// a structure, and the file it describes created or restructured.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbapi.h"
#include "dbops.h"
#include "dbstruct.h"
#include "deffile.h"
#include "fileio.h"
#include "mxerror.h"
#include "natfile.h"
#include "seqdev.h"

namespace {
enum : int32_t { ATTR_DRIVER_ROOT = 146, NAME_SIZE = 260 };
const char BUILTIN_DRIVER[] = "MORVEX";

// Opens the report for reading; 60 when it cannot be.
bool openReport(sfcbtype* b, const char* name) {
  seqOpen(b, name, SEQ_INPUT);
  if (!errState.pending && seqGetError(b) == 0) return true;
  apiClearErrors();
  apiPostError(DEF_ERR_UNREADABLE, name);
  return false;
}

bool endsWithNoCase(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
  return true;
}

bool isBuiltin(const char* driver) { return drvFindByName(driver) == drvAt(1) && drvAt(1) != nullptr; }

// The root the file is created under: the report's, or its file name in `directory`.
std::string rootIn(const char* directory, const char* reportRoot) {
  if (!directory || !*directory) return reportRoot;
  char name[FIO_NAME_SIZE];
  std::snprintf(name, sizeof name, "%s", reportRoot);
  pathGetFileName(name);
  std::string root = directory;
  char last = root.back();
  if (last != ':' && last != '/' && last != '\\') root += '\\';
  return root + name;
}

// An open error that says the table is not there (the only case in which a
// new one is made).
bool isMissingTable(uint16_t number) { return number == NATERR_NO_NAME || number == NATERR_NO_FILE; }

// The include file of the restructured or created file, beside its data
// file for the built-in driver and ".int" roots, else in the current directory.
void writeIncludeFile(int32_t file, const char* driver, const std::string& root, const char* logical) {
  Open(nullptr, 0, &file);
  if (errState.pending) return;
  std::string name = std::string(logical) + ".fd";
  if (isBuiltin(driver) || endsWithNoCase(root, ".int")) {
    char data[NAME_SIZE] = "";
    Get_Attribute_String(file, 0, 0, ATTR_DRIVER_ROOT, data, sizeof data);
    pathGetDirectory(data);
    if (data[0]) name = std::string(data) + name;
  }
  if (!errState.pending) Output_Aux_File(file, file, MX_AUX_FILE_FD, name.c_str());
  Close(file);
}

// The file-list entry of the loaded file. For a driver other than the
// built-in one the entry keeps the driver-qualified root ("DRIVER:root"; an
// ".int" root as it stands), so that opening the number finds the driver.
void enterInFileList(int32_t file, const char* driver, const std::string& root, const DEF_HEADER_T& h) {
  std::string entry = root;
  if (!isBuiltin(driver) && !(endsWithNoCase(root, ".int") && root.size() > 4)) entry = std::string(driver) + ":" + root;
  Set_Attribute_String(file, 0, 0, MX_FILE_ROOT_NAME, entry.c_str());
  Set_Attribute_String(file, 0, 0, MX_FILE_LOGICAL_NAME, h.logical);
  Set_Attribute_String(file, 0, 0, MX_FILE_DISPLAY_NAME, h.display);
}

void loadDefinition(sfcbtype* b, const char* reportName, int32_t file, const char* directory, const char* driverArg) {
  DEF_HEADER_T h;
  defParse(b, 0, false, &h);
  if (errState.pending) return;
  const char* driver = driverArg && *driverArg ? driverArg : h.driver;
  std::string root = rootIn(directory, h.root);
  int32_t number = file != 0 ? file : h.file;

  char openName[FIO_NAME_SIZE + 32];
  std::snprintf(openName, sizeof openName, "%s:%s", driver, root.c_str());
  int32_t opened = number;
  Open(openName, 1, &opened);
  bool existing = !errState.pending;
  if (!existing) {
    // A table that is there but cannot be opened (locked, damaged header, ...)
    // is never defined anew over its files.
    if (!isMissingTable(apiLastError())) return;
    apiClearErrors();
  }
  int32_t handle = existing ? opened : (number < 1 ? 0 : -number);
  Structure_Start(&handle, driver);
  if (errState.pending) {
    if (existing) Close(opened);
    return;
  }
  seqClose(b);
  if (openReport(b, reportName)) defParse(b, handle, existing, nullptr);
  if (!existing && !errState.pending) {
    Set_Attribute_String(handle, 0, 0, MX_FILE_PHYSICAL_NAME, root.c_str());
    char answer[NAME_SIZE] = "";
    Get_Attribute_String(handle, 0, 0, ATTR_DRIVER_ROOT, answer, sizeof answer);
    if (!errState.pending && answer[0]) root = answer;
  }
  int32_t target = existing ? opened : -handle;
  if (!errState.pending) Structure_End(handle, 0, nullptr, nullptr);
  if (errState.pending) {
    Structure_Abort(handle);
    if (existing && apiGetFileRecord(opened)) Close(opened);
    return;
  }
  if (existing && apiGetFileRecord(target)) Close(target);
  if (errState.pending) return;
  enterInFileList(target, driver, root, h);
  if (!errState.pending) writeIncludeFile(target, driver, root, h.logical);
}
}  // namespace

void Load_Def(int32_t file, const char* name, const char* directory, const char* driver) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  char reportName[FIO_NAME_SIZE];
  pathSetExtension(name ? name : "", reportName, ".def");
  sfcbtype b{};
  if (!openReport(&b, reportName)) return;
  loadDefinition(&b, reportName, file, directory, driver);
  seqClose(&b);
}

void apiLoadDefIntoStructure(int32_t handle, const char* name) {
  if (apiCheckDisabled() != 0 || errState.pending) return;
  int32_t type = Get_Attribute(handle, 0, 0, MX_FILE_HANDLE_TYPE);
  if (errState.pending) return;
  if (type != HANDLE_RESTRUCTURE_OPEN && type != HANDLE_RESTRUCTURE_NEW) {
    apiPostError(STRUCT_ERR_NOT_STRUCTURE, "Source = API.apiLoadDefIntoStructure");
    return;
  }
  sfcbtype b{};
  if (!openReport(&b, name ? name : "")) return;
  DEF_HEADER_T h;
  defParse(&b, handle, type == HANDLE_RESTRUCTURE_OPEN, &h);
  seqClose(&b);
  if (type == HANDLE_RESTRUCTURE_NEW && !errState.pending && h.root[0])
    Set_Attribute_String(handle, 0, 0, MX_FILE_PHYSICAL_NAME, h.root);
}
