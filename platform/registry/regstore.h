// The registry's tree and its text file, private to the registry calls.
//
// File format: comment lines start with ";". A line "[PATH]" opens a key (its
// full path below the root, names separated by "\"; "[]" the root itself);
// the key's values follow,
// one line each: a name ("@" for the default value, else a quoted text), "="
// and the data: sz:"TEXT", expand_sz:"TEXT", multi_sz:"A","B", dword:8 hex
// digits, binary:hex bytes separated by ",", or hex(TYPE):bytes for any other
// type or data. In quoted texts "\\", "\"" and "\xHH" are escapes.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/wintypes/wintypes.h"

struct REG_VALUE_T {
  std::string name;
  DWORD type = 0;
  std::vector<uint8_t> data;
};

struct REG_NODE_T {
  std::string name;                                            // as created
  std::vector<REG_VALUE_T> values;                             // first-set order
  std::map<std::string, std::unique_ptr<REG_NODE_T>> subkeys;  // by upper-case name
};

// Upper case for comparing names (ASCII and the letters of code page 1252).
std::string regUpper(const std::string& s);
// Adds the terminators a text value must have.
void regTerminate(DWORD type, std::vector<uint8_t>& data);
// The tree of a file's text; false when it does not parse.
bool regParse(const std::string& text, REG_NODE_T* root);
// The text of a tree (`title` names the root in the header comment).
std::string regFormat(const REG_NODE_T& root, const char* title);

// The directory and the file name of the root that holds an open key, the
// key's rights checked for `needed`; the directory is made when missing.
LSTATUS regWatchTarget(HKEY key, REGSAM needed, std::string* dir, std::string* fileName);
// Signals and drops the change requests pending on a key being closed.
void regNotifyKeyClosed(HKEY key);
