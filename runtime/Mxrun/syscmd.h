// The system and file-system command groups and the file services they share:
// copying, moving and erasing files by pattern, the directory listing and the
// running of command lines.
#pragma once
#include <cstdint>
#include <string>

#include "progimage.h"
#include "sysfile.h"

enum : int32_t { VM_NAME_TEXT_MAX = 511 };

// Operand `op` fetched as text, cut to `max` characters, trailing white space
// removed.
std::string vmOperandName(const OPERAND_T* op, int32_t max = VM_NAME_TEXT_MAX);

// Copy (operand 1 to operand 2), rename (1 to 2) and erase (operand 1): 0 when
// done, else the failure's error number (erase: 1); -1 for a name holding a
// double quote or a percent sign. No command interpreter is involved.
// Patterns: the directory part (through the last "\" or "/", or a leading
// drive letter "D:", which starts at that drive's current directory) says
// where to search, "*" and "?" in the name part what; an empty or blank
// name part finds nothing. Names that match as written are acted on alone;
// only when none does are the matches without regard to case taken; found
// files go in name order. A rename keeps the files in their directory (the
// new name may repeat that directory only), takes "*" and "?" in the new
// name from each old name, changes the case of a name, and never replaces a
// file.
int32_t vmCopyFile();
int32_t vmRenameFile();
int32_t vmEraseFile();
// Every file matching `pattern` copied (copy 1, replacing the target) or
// moved (copy 0, never onto an existing file) to `destination`, a directory
// or a file name: non-zero when the last file operation succeeded, 0 when
// nothing matched or it failed (errno set).
int32_t fsCopyFiles(const char* pattern, const char* destination, int32_t copy);
// Every file of the directory `pattern` names, or every file matching it,
// deleted (never a directory; a drive letter alone names none): non-zero when
// the last deletion succeeded.
int32_t fsEraseFiles(const char* pattern);
// The names the "DIR:" device reads for `pattern` (directories in brackets)
// written to the console in columns of 15, after a line feed and before one.
void vmListDirectory(const char* pattern);
// A command line started without waiting (a leading "~" is dropped); answers
// 0 or the start failure's code.
int32_t vmShellCommand(const char* commandLine);
// A command line run and waited for (unless it begins with "~"): its exit code.
int32_t vmRunExternal(const char* commandLine);
// The file time record of the file-system group.
const SYS_FILE_TIME_T* vmFileTimeRecord();
