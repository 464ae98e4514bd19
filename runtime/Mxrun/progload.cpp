// The loader: reads the program file's image, checks its header, copies its
// segments into their own allocations and prepares the run's state. Every
// offset, block and count of the image is checked against its size.
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "hotcmd.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxini.h"
#include "mxinit.h"
#include "mxrun.h"
#include "platform/fileio/platfile.h"
#include "platform/module/winmodule.h"
#include "print.h"
#include "sysstubs.h"
#include "termstubs.h"
#include "valhooks.h"
#include "value.h"

namespace {
enum : int32_t {
  VERSION_WORD0 = 6, VERSION_WORD1 = 1, VERSION_WORD2 = 1, VERSION_WORD3 = 2,
  MARK_252 = 1, MARK_253 = 41,
  SI_COLOUR_AT_LOAD = 131073, SI_MARK_80_AT_LOAD = 67371016,
  RUNTIME_ATTR_4097_AT_LOAD = 100,
  FORM_OPTION_BITS = (1 << 10) | (1 << 14),
  CONSOLE_COLOUR_AT_LOAD = 1, CLEAR_COLOUR_AT_LOAD = 2,
};
// Keeps the byte count of the enlarged table below 64 MB.
enum : uint32_t { SYSINT_MAX_WORDS = 0x00FFFFFF };
const int32_t VERSION_SUPPORTED[4] = {VERSION_WORD0, VERSION_WORD1, VERSION_WORD2, VERSION_WORD3};
const char PROGRAM_EXTENSION[] = ".EXE";

struct GIVEN_IMAGE_T {
  const uint8_t* image;
  uint32_t size;
};
// Serves one load: progLoad clears the pointer when it takes the image, so a chained program is
// read from its file.
GIVEN_IMAGE_T givenImage;

uint32_t readLe32(const uint8_t* p) {
  // The top byte is made unsigned before the shift, as a shift by 24 could otherwise reach an
  // int's sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The program file under its name as written, else under the file layer's
// mapping of it (drive letters, "\", a name found without regard to case),
// which then becomes the program name.
static_assert(PLAT_PATH_MAX <= VM_PROGRAM_NAME_SIZE, "a mapped name fits the program name");
// `path` may be overwritten with the mapped name, so it must be a buffer of VM_PROGRAM_NAME_SIZE
// bytes. It changes only when the mapped file opens.
FILE* openProgramName(char* path) {
  if (FILE* f = std::fopen(path, "rb")) return f;
  char host[PLAT_PATH_MAX];
  if (platMapName(path, host, sizeof host) != 0 || std::strcmp(host, path) == 0) return nullptr;
  FILE* f = std::fopen(host, "rb");
  if (f) std::memcpy(path, host, std::strlen(host) + 1);
  return f;
}

FILE* openProgram(char* path) {
  if (FILE* f = openProgramName(path)) return f;
  size_t n = std::strlen(path);
  // The sizeof counts the terminator, so the extended name fits with its closing NUL.
  if (n + sizeof PROGRAM_EXTENSION > VM_PROGRAM_NAME_SIZE) return nullptr;
  std::memcpy(path + n, PROGRAM_EXTENSION, sizeof PROGRAM_EXTENSION);
  if (FILE* f = openProgramName(path)) return f;
  // The extension is taken off again, so the error message shows the name as it was given.
  path[n] = 0;
  return nullptr;
}

// Header checks in their fixed order; false with the error posted.
bool checkHeader() {
  if (progHeaderWord(PH_FORMAT) != static_cast<int32_t>(PROG_FORMAT)) {
    error(ERR_PROGRAM_FORMAT);
    return false;
  }
  // Read as unsigned, so a negative word becomes a huge index and is refused by the limit below.
  uint32_t highest = static_cast<uint32_t>(progHeaderWord(PH_SYSINT_HIGH));
  // The table only grows here; a program needing fewer words keeps the larger table of an earlier
  // one.
  if (highest >= sysint.count) {
    if (highest >= SYSINT_MAX_WORDS) {
      error(ERR_PROGRAM_FORMAT);
      return false;
    }
    int32_t* words = static_cast<int32_t*>(
        mx_resizezero(sysint.words, sysint.count * sizeof(int32_t), (highest + 1) * sizeof(int32_t)));
    if (!words) return false;
    sysint.words = words;
    sysint.count = highest + 1;
  }
  for (uint32_t i = SI_HEADER_FIRST; i <= SI_HEADER_LAST; ++i)
    sysint.words[i] = progHeaderWord(PH_SYSINT_20 + 4 * (i - SI_HEADER_FIRST));
  if (prog.header.bytes[PH_MARK_252] != MARK_252) {
    error(ERR_PROGRAM_MARK);
    return false;
  }
  if (prog.header.bytes[PH_MARK_253] != MARK_253 || !progCheckVersionRange(&prog.header, 0)) {
    error(ERR_PROGRAM_FORMAT);
    return false;
  }
  return true;
}

// The segments, each followed by a test of the pending error.
bool copySegments() {
  // The header gives highest indexes, not counts: a value of 9 means 10 records, which is why 1 is
  // added below. Each count is set only after its copy succeeded, so a failed segment keeps the 0
  // left by progUnload.
  uint32_t pages = static_cast<uint32_t>(progHeaderWord(PH_PAGE_COUNT));
  prog.pages = static_cast<uint8_t*>(progCopySegment(PROG_PAGE_RECORD_SIZE, pages, progHeaderWord(PH_PAGE_BLOCK)));
  if (errState.pending) return false;
  prog.pageCount = pages + 1;
  uint32_t fields = static_cast<uint32_t>(progHeaderWord(PH_FIELD_COUNT));
  prog.fields = static_cast<uint8_t*>(progCopySegment(PROG_FORM_FIELD_SIZE, fields, progHeaderWord(PH_FIELD_BLOCK)));
  if (errState.pending) return false;
  prog.fieldCount = fields + 1;
  uint32_t data = static_cast<uint32_t>(progHeaderWord(PH_DATA_COUNT));
  prog.data = static_cast<uint8_t*>(progCopySegment(1, data, progHeaderWord(PH_DATA_BLOCK)));
  if (errState.pending) return false;
  prog.dataSize = data + 1;
  uint32_t args = static_cast<uint32_t>(progHeaderWord(PH_ARGLIST_COUNT));
  if (args) {
    prog.argList = static_cast<uint8_t*>(progCopySegment(1, args, progHeaderWord(PH_ARGLIST_BLOCK)));
    if (errState.pending) return false;
    prog.argListSize = args + 1;
  } else {
    // Without a segment of its own the argument list shares the data area's allocation; progUnload
    // has to recognise this.
    prog.argList = prog.data;
    prog.argListSize = prog.dataSize;
  }
  return true;
}

// Runs before the new name and image are taken, since progUnload drops the image, segments and
// counts.
void resetInterpreterState() {
  for (uint32_t i = 0; i <= SI_RESET_LAST; ++i) sysint.words[i] = 0;
  progUnload();  // nothing is left of a run that an abort ended
  termApplyTextColor(CONSOLE_COLOUR_AT_LOAD);
  vm.clearColour = CLEAR_COLOUR_AT_LOAD;
  vm.code = 0;
  vm.currentPage = 0;
  vm.errorLine = 0;
  vm.stop = 0;
  vm.nextLine = 1;
}

void setTitle() {
  char text[VM_TITLE_SIZE];
  std::memcpy(text, prog.header.bytes + PH_TEXT, VM_TITLE_SIZE - 1);
  // The header text need not be terminated, so the copy gets its own NUL before strchr scans it.
  text[VM_TITLE_SIZE - 1] = 0;
  const char* comma = std::strchr(text, ',');
  // The title is what stands before the first comma; without a comma it is empty.
  size_t n = comma ? static_cast<size_t>(comma - text) : 0;
  std::memcpy(prog.title, text, n);
  prog.title[n] = 0;
  prog.title2[0] = 0;
}

void initialiseRun() {
  for (uint8_t& i : vm.indicators) i = 0;
  for (uint32_t i = SI_HEADER2_FIRST; i <= SI_HEADER2_LAST; ++i)
    sysint.words[i] = progHeaderWord(PH_SYSINT_40 + 4 * (i - SI_HEADER2_FIRST));
  std::memcpy(vm.printBytes, prog.header.bytes + PH_PRINT_TABLE, VM_PRINT_BYTES);
  vm.trace = 0;
  progSymbolReset();
  sysint.words[SI_GOSUB_LINE] = 1;
  sysint.words[SI_PAGE_SECOND] = iniOptions.pageValues[1];
  sysint.words[SI_PAGE_LENGTH] = iniOptions.pageValues[0];
  // Highest index rather than count: 25 rows are stored as 24.
  sysint.words[SI_ROWS] = termScreenRows() - 1;
  sysint.words[SI_COLUMNS] = termScreenColumns() - 1;
  sysint.words[SI_COLOUR] = SI_COLOUR_AT_LOAD;
  sysint.words[SI_MARK_80] = SI_MARK_80_AT_LOAD;
  sysint.words[SI_FREE_MEMORY] = sysGetFreeMemory();
  vm.lastLine = sysint.words[SI_LAST_LINE];
  vm.formOptions = (static_cast<uint32_t>(iniOptions.screenOption ? 1 : 0) << 8) | FORM_OPTION_BITS;
  vm.trapDepth = 0;
  vm.runtimeAttr4097 = RUNTIME_ATTR_4097_AT_LOAD;
  vm.reread = 1;
  prog.optionBit16 = (optRuntimeFlags & OPT_MULTIUSER_LOCKING) ? 1 : 0;
  conSetMode(sysint.words[SI_FORMAT] >= CON_WINDOWED_FORMAT ? 1 : 0);
  setTitle();
}
}  // namespace

// The bytes are not copied. They must stay valid until progUnload, which forgets the image without
// freeing it.
void vmSetGivenImage(const uint8_t* image, uint32_t size) {
  givenImage.image = image;
  givenImage.size = size;
}

// Needs a loaded header and an offset with four bytes left in it; nothing is checked here. Callers
// cast counts to unsigned.
int32_t progHeaderWord(uint32_t offset) {
  return static_cast<int32_t>(readLe32(prog.header.bytes + offset));
}

bool progCheckVersionRange(const PROG_HEADER_T* header, int index) {
  if (index < 0 || index > 3) return false;
  const uint8_t* p = header->bytes + PH_VERSION + 2 * index;
  int16_t word = static_cast<int16_t>(p[0] | (p[1] << 8));
  return word == VERSION_SUPPORTED[index];
}

// Copies count + 1 elements, so count 9 with 4-byte elements takes 40 bytes. Returns null only
// with an error posted; the caller owns the block.
void* progCopySegment(uint32_t elementSize, uint32_t count, uint32_t firstBlock) {
  // Computed in 64 bits, so a huge count fails the size test instead of wrapping to a small
  // allocation.
  uint64_t size = (uint64_t(count) + 1) * elementSize;
  uint64_t start = uint64_t(firstBlock) * PROG_BLOCK_SIZE;
  if (start + size > prog.imageSize || size > UINT32_MAX) {
    error(ERR_PROGRAM_FORMAT);
    return nullptr;
  }
  bool hadError = errState.pending;
  void* p = nullptr;
  // A failed allocation is tried once more before the run is aborted.
  if (!mx_new(&p, static_cast<size_t>(size)) && !mx_new(&p, static_cast<size_t>(size))) errAbort();
  // If only the first try failed, its memory error is withdrawn, because callers read a pending
  // error as a failed copy. An error that was pending before the call is left alone.
  if (!hadError && errState.pending && errState.number == ERR_NO_MEMORY) errClear();
  std::memcpy(p, prog.image + start, static_cast<size_t>(size));
  return p;
}

bool progReadImage() {
  FILE* f = openProgram(prog.name);
  if (!f) {
    termClearScreen();
    errorWithText(ERR_PROGRAM_NOT_FOUND, prog.name);
    return false;
  }
  // This first open only settles which name exists; openProgram may have changed prog.name, and
  // the steps below use the result.
  std::fclose(f);
  uint32_t size = 0;
  int32_t offset = sysProgramImageLocate(prog.name, &size);
  if (offset < 0) {
    errorWithText(ERR_PROGRAM_FORMAT, prog.name);
    return false;
  }
  // The program's module (GetModuleHandleA(NULL)) is this program file.
  char full[PATH_MAX];
  platSetProgramFile(realpath(prog.name, full) ? full : prog.name);
  f = std::fopen(prog.name, "rb");
  uint8_t* image = nullptr;
  // Each step relies on the one before it, and a short read counts as failure. A size of 0 still
  // allocates one byte.
  bool ok = f && mx_new(&image, size ? size : 1) && std::fseek(f, offset, SEEK_SET) == 0 &&
            std::fread(image, 1, size, f) == size;
  if (f) std::fclose(f);
  if (!ok) {
    mx_free(&image);
    errorWithText(ERR_PROGRAM_READ, prog.name);
    return false;
  }
  prog.image = image;
  prog.imageSize = size;
  prog.imageOwned = true;
  return true;
}

// Success or failure is told by errState.pending alone. The order is fixed: the header is checked
// before its counts are used, the page and field tables are copied before the form buffer is
// sized, and the interpreter state is set up last.
void progLoad() {
  resetInterpreterState();
  vmNextArgument(prog.name);
  sysLoadProgramSettings(prog.name);
  if (givenImage.image) {
    prog.image = const_cast<uint8_t*>(givenImage.image);
    prog.imageSize = givenImage.size;
    prog.imageOwned = false;
    givenImage.image = nullptr;
  } else if (!progReadImage()) {
    return;
  }
  if (prog.imageSize < PROG_HEADER_SIZE) {
    error(ERR_PROGRAM_FORMAT);
    progUnload();
    return;
  }
  std::memcpy(prog.header.bytes, prog.image, PROG_HEADER_SIZE);
  if (checkHeader() && copySegments()) {
    uint32_t size = progFormBufferSize();
    if (!errState.pending) {
      if (!mx_new(&prog.formBuffer, size)) {
        // The allocator's error is replaced by the form buffer's own.
        errClear();
        error(ERR_FORM_BUFFER);
      } else {
        // Set before the build, which checks each write against it.
        prog.formBufferSize = size;
        progBuildFormBuffers();
      }
    }
    if (!errState.pending) {
      uint32_t lines = static_cast<uint32_t>(progHeaderWord(PH_COMMAND_COUNT));
      prog.commands = static_cast<COMMAND_T*>(progCopySegment(sizeof(COMMAND_T), lines, progHeaderWord(PH_COMMAND_BLOCK)));
      if (!errState.pending) prog.commandCount = lines + 1;
      if (!errState.pending) {
        // Decoding needs the final size of the word table, which checkHeader may have enlarged.
        prog.hotOps = hotDecode(prog.commands, prog.commandCount, sysint.count);
        prog.hotSysintCount = sysint.count;
        prog.hotNoHandler = hotGroupsWithoutHandler();
      }
    }
    if (!errState.pending) {
      sysint.words[SI_RESOURCE] = rscOpen(nullptr);
      initialiseRun();
    }
  }
  // A load that failed part-way leaves no segments behind.
  if (errState.pending) progUnload();
}

// Also runs at the start of each load and after failed ones, so it has to cope with parts that
// were not allocated.
void progUnload() {
  for (char*& b : vm.printBuffers) mx_free(&b);
  prtFreeWrapWindows();
  mx_free(&prog.commands);
  hotFree(&prog.hotOps);
  // A shared argument list must not be freed here, or the data area would be freed twice. The test
  // needs prog.data as it was, so it comes before that is released.
  if (prog.argList != prog.data) mx_free(&prog.argList);
  prog.argList = nullptr;
  // What the program's VARIANTs hold goes with it (objects of its libraries
  // before those are unloaded), the register's own VARIANT too.
  valReleaseDataVariants();
  valHooks.variantClear(&valReg.variant);
  // The VARIANTs released above lie in this block, so it goes after them.
  mx_free(&prog.data);
  // The caller's setting is saved and put back, so the forced 1 lasts only for these three
  // releases.
  int32_t catchAll = vmGetCatchAll();
  vmSetCatchAll(1);
  mx_free(&prog.fields);
  mx_free(&prog.pages);
  mx_free(&prog.formBuffer);
  vmSetCatchAll(catchAll);
  mx_compact();
  // An image handed in through vmSetGivenImage belongs to its caller.
  if (prog.imageOwned) mx_free(&prog.image);
  prog.image = nullptr;
  prog.imageSize = 0;
  prog.imageOwned = false;
  // With zero counts, range tests such as f < prog.fieldCount refuse every index into the freed
  // tables.
  prog.commandCount = prog.dataSize = prog.argListSize = prog.fieldCount = prog.pageCount = 0;
  prog.formBufferSize = 0;
}
