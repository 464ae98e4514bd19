// Error texts: the error-text files of groups 0 to 6, the built-in group-7
// texts, the fallback texts and the compiled-in string table.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "errneighbours.h"
#include "errprivate.h"
#include "mxerror.h"
#include "platform/fileio/platfile.h"

namespace {
// Layout of an error-text file: a header, then records of 64 bytes whose first 40 hold the text.
// Record n starts at header + n * 64, so record 3 behind a small header is at 512 + 192 = 704.
enum : int {
  TEXT_HEADER_SMALL = 512,   // header size when the format byte is 0
  TEXT_HEADER_LARGE = 3072,  // otherwise
  TEXT_FORMAT_OFFSET = 29,
  TEXT_RECORD_SIZE = 64,
  TEXT_LENGTH = 40,
  // Room for the longest name, "morvexerrs.dat", which takes 15 bytes with its terminator.
  TEXT_NAME_SIZE = 16,
  CANT_OPEN_LIMIT = 1012,
  FALLBACK_LIMIT = 1024,
};

// The open error-text file (one at a time; the last one stays open).
struct ERR_TEXT_FILE_T {
  int fd;         // -1: none
  int group;      // group of the open file, -1: none
  uint8_t format; // byte 29 of the file
};
// The descriptor and group change together: both are -1 when nothing is open, and errOpenTextFile
// relies on that to know what to reopen.
ERR_TEXT_FILE_T textFile = {-1, -1, 0};

// Ends in a blank because errGetText appends the file name directly.
char fallbackCantOpen[CANT_OPEN_LIMIT + 1] = "No error text: Can't open ";
char fallbackNoText[FALLBACK_LIMIT + 1] = "No error text available";
char fallbackRange[FALLBACK_LIMIT + 1] = "Error number out of range";

struct ERR_BUILTIN_T {
  int record;
  const char* text;
};
// Keyed by the low 12 bits of the number: 28673 is 7 * 4096 + 1 and gives "No TERM setting.". The
// list has gaps, such as 4, which get the no-text fallback.
const ERR_BUILTIN_T ERR_BUILTIN_TEXTS[] = {
    {1, "No TERM setting."},
    {2, "Unknown terminal type."},
    {3, "Unable to open console device"},
    {5, "Console size must be at least 24 by 80 to run this utility."},
    {8, "Internal Morvex Window System Error!!"},
    {11, "This terminal/OS does not support SCO ODT 2.0 scancodes."},
    {12, "This terminal has insufficent capabilities to run Morvex."},
    {13, "Terminfo entry is larger than 4,096 bytes and can not be loaded."},
    {14, "Terminfo entry is not readable."},
    {15, "Terminfo entry is unaccessable."},
    {16, "Terminfo entry is corrupted."},
    {17, "Full path to terminfo file is too long."},
};

struct STRING_ENTRY_T {
  int entry;
  const char* text;
};
// Fatal texts are stored at this base plus the error number: number 10 is entry 30010, "Out of
// Memory". Entry 18 lies below the base and is the caption of the critical error box.
enum : int { STRING_FATAL_BASE = 30000 };
const STRING_ENTRY_T STRING_TABLE[] = {
    {18, "MORVEX CRITICAL ERROR"},
    {30000, "Untrapped Fatal Error"},
    {30003, "Cannot Close Extent"},
    {30010, "Out of Memory"},
    {30018, "Cannot Open Com File"},
    {30019, "Multiuser Time Out"},
    {30020, "Index Read Error"},
    {30021, "Index Write Error"},
    {30022, "Damaged Index File"},
    {30030, "invalid program file format"},
    {30043, "Unable to Open Index File"},
    {30070, "Not a Morvex Data File"},
    {30072, "File Is Not Open"},
    {30075, "Unable to Open Data File"},
    {30078, "Cannot Update Record Zero"},
    {30080, "Cannot Close Data File"},
    {30097, "Infinite Recursion"},
    {34123, "Bad Block CRC Check"},
    {34124, "Bad Header CRC Check"},
    {34131, "Incompatible VMX Image"},
    {34132, "Incompatible UI Subsystem"},
    {34133, "Incompatible Dataset Subsystem"},
    {34134, "Data File is Not Compatible"},
    {34177, "Cannot Gain Exclusive Access To File"},
    {34235, "Aborted Transaction"},
    {34251, "Cannot Lock File"},
    {58674, "Bad Terminal Driver Name"},
    {58675, "Cannot Open Console"},
    {58677, "Your Console is Too Small"},
    {58680, "Cannot Open FILELIST.CFG"},
};

bool isTrimmed(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void trimRight(char* text) {
  size_t n = std::strlen(text);
  while (n && isTrimmed(text[n - 1])) text[--n] = 0;
}

// Copies `text` into the 4096-byte buffer, cut to fit, and trims it.
void putText(char* buffer, const char* text) {
  std::snprintf(buffer, ERR_TEXT_BUFFER, "%s", text);
  trimRight(buffer);
}

// Opens `name` read-only along the directory search list; only a regular
// file is an error-text file (a FIFO of that name never makes the lookup wait).
int openAlongPath(const char* name) {
  // Passing the name starts the search and passing null continues it. A candidate that cannot be
  // opened is skipped, and the first that opens wins.
  for (const char* c = pathNextCandidate(name); c; c = pathNextCandidate(nullptr)) {
    int fd = platOpenFile(c, PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_ALL);
    if (fd >= 0) return fd;
  }
  return -1;
}

// Opens the group's file and reads its format byte; true when it is open.
bool openGroup(int group) {
  char name[TEXT_NAME_SIZE];
  int fd = openAlongPath(errTextFileName(group, name));
  if (fd < 0) return false;
  uint8_t format = 0;
  // A file too short to have a byte at offset 29 is refused. textFile is written only after this
  // check, so a failure leaves it as it was.
  if (::pread(fd, &format, 1, TEXT_FORMAT_OFFSET) != 1) {
    ::close(fd);
    return false;
  }
  textFile = {fd, group, format};
  return true;
}

// The limit does not count the terminator, which is why the arrays are declared one byte longer.
// Longer text is cut and null becomes an empty string.
void setLimited(char* target, size_t limit, const char* text) {
  std::snprintf(target, limit + 1, "%s", text ? text : "");
}
}  // namespace

// The buffer must hold TEXT_NAME_SIZE bytes. Group 0 has a name of its own; group 2 gives
// "mxerr002.dat". The remainder by 1000 keeps the number to three digits.
char* errTextFileName(int group, char* buffer) {
  if (!buffer) return nullptr;
  if (group == 0)
    std::snprintf(buffer, TEXT_NAME_SIZE, "morvexerrs.dat");
  else
    std::snprintf(buffer, TEXT_NAME_SIZE, "%s%03d%s", "mxerr", group % 1000, ".dat");
  return buffer;
}

// Returns 1 also when nothing was open. The state is cleared even if close reports an error, so
// the same descriptor is not closed twice.
int errCloseTextFile() {
  if (textFile.fd < 0) return 1;
  int rc = ::close(textFile.fd);
  textFile = {-1, -1, 0};
  return rc == 0 ? 1 : 0;
}

// Returns 1 when the group's file is open on return. Asking for the group already open costs no
// file access, so repeated lookups in one group reuse the descriptor.
int errOpenTextFile(int group) {
  if (group < 0 || group >= ERR_FILE_GROUPS) return 0;
  if (textFile.fd >= 0 && textFile.group == group) return 1;
  int previous = textFile.group;
  if (textFile.fd >= 0 && !errCloseTextFile()) return 0;
  if (openGroup(group)) return 1;
  // The former file is opened again so that a failed switch does not lose it. The result is still
  // 0, because the requested group is not available.
  if (previous >= 0) openGroup(previous);
  return 0;
}

// Returns 1 for a text that was found and 0 for a fallback; the buffer, of ERR_TEXT_BUFFER bytes,
// is filled either way. The number splits into group and record: 4123 is group 1, record 27.
int errGetText(int number, char* buffer) {
  int group = number >> ERR_GROUP_SHIFT;
  int recordNum = number & ERR_RECORD_MASK;
  // Group 7 is answered from memory before the range test and without opening a file.
  if (group == ERR_BUILTIN_GROUP) {
    if (recordNum == 0) {
      sysFatalError("Mxerr", __LINE__, "(errRecordNum > 0) && (errRecordNum < MXERR_LAST_MEMORY_ERROR)");
      putText(buffer, fallbackRange);
      return 0;
    }
    for (const ERR_BUILTIN_T& b : ERR_BUILTIN_TEXTS) {
      if (b.record == recordNum) {
        putText(buffer, b.text);
        return 1;
      }
    }
    putText(buffer, fallbackNoText);
    return 0;
  }
  // Record 0 is refused in the file groups too, so 4096 (group 1, record 0) gets the range text.
  if (number < ERR_FIRST_NUMBER || number > ERR_LAST_NUMBER || recordNum == 0) {
    putText(buffer, fallbackRange);
    return 0;
  }
  if (!errOpenTextFile(group)) {
    char name[TEXT_NAME_SIZE];
    std::snprintf(buffer, ERR_TEXT_BUFFER, "%s%s", fallbackCantOpen, errTextFileName(group, name));
    trimRight(buffer);
    return 0;
  }
  // The format byte chooses the header size. Record 27 is read at 512 + 1728 = 2240 in a format 0
  // file and at 4800 in the others.
  off_t header = textFile.format == 0 ? TEXT_HEADER_SMALL : TEXT_HEADER_LARGE;
  // One byte longer than the field, since a text that fills all 40 bytes has no terminator in the
  // file.
  char text[TEXT_LENGTH + 1] = {};
  ssize_t got = ::pread(textFile.fd, text, TEXT_LENGTH, header + off_t(recordNum) * TEXT_RECORD_SIZE);
  // A short read means the record lies wholly or partly past the end of the file.
  if (got != TEXT_LENGTH) {
    putText(buffer, fallbackNoText);
    return 0;
  }
  text[TEXT_LENGTH] = 0;
  // Trailing padding goes here. A blank record therefore yields an empty text, and the result is
  // still 1.
  putText(buffer, text);
  return 1;
}

void errSetFallbackText(ERR_FALLBACK which, const char* text) {
  switch (which) {
    case ERR_FALLBACK_CANT_OPEN: setLimited(fallbackCantOpen, CANT_OPEN_LIMIT, text); break;
    case ERR_FALLBACK_NO_TEXT: setLimited(fallbackNoText, FALLBACK_LIMIT, text); break;
    case ERR_FALLBACK_RANGE: setLimited(fallbackRange, FALLBACK_LIMIT, text); break;
  }
}

const char* errFallbackText(ERR_FALLBACK which) {
  switch (which) {
    case ERR_FALLBACK_CANT_OPEN: return fallbackCantOpen;
    case ERR_FALLBACK_NO_TEXT: return fallbackNoText;
    case ERR_FALLBACK_RANGE: return fallbackRange;
  }
  // Reached only with a value outside the three enumerators.
  return "";
}

// Returns null for an entry not in the table; sysShowFatalError uses that to decide whether to
// look in the error-text files.
const char* errStringTableText(int entry) {
  for (const STRING_ENTRY_T& s : STRING_TABLE)
    if (s.entry == entry) return s.text;
  return nullptr;
}

// Falls back to entry 30000, so the result is never null: number 11 has no entry and gives
// "Untrapped Fatal Error".
const char* errFatalText(int number) {
  const char* text = errStringTableText(STRING_FATAL_BASE + number);
  return text ? text : errStringTableText(STRING_FATAL_BASE);
}
