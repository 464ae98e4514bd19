// Environment commands: drives and directories, the registry, the window
// layer's settings, external functions, DDE names and the keyboard.
#include <cstdlib>
#include <cstring>
#include <string>

#include "envservices.h"
#include "expparse.h"
#include "fileio.h"
#include "runtime/gui/guistubs.h"
#include "mxerror.h"
#include "mxrun.h"
#include "mxstr.h"
#include "platform/keyboard/keyboard.h"
#include "platform/module/winmodule.h"
#include "sysfile.h"
#include "sysextern.h"
#include "sysregistry.h"
#include "sysservices.h"
#include "uistubs.h"
#include "value.h"

namespace {
// The CMD_ numbers are matched against vm.code in vmCmdEnvironment; the gaps between them have no
// case there. The remaining names are results, signatures and limits used by the command
// functions.
enum : int32_t {
  CMD_DRIVE_TYPE = 1345, CMD_REG_PREPARE = 1346, CMD_REG_READ = 1347, CMD_REG_LOCATION = 1348,
  CMD_REG_WRITE = 1349, CMD_REG_RESET = 1350, CMD_PLAY = 1351, CMD_WINDOWS_DIR = 1352,
  CMD_PRINT_SETUP = 1353, CMD_ICON_COUNT = 1354, CMD_ADDRESS = 1355, CMD_EXTERNAL = 1356,
  CMD_EXTERNAL_KIND1 = 1357, CMD_WINDOW_DEFAULT = 1358, CMD_CURRENT_DIR = 1359,
  CMD_GET_WINDOW_DEFAULT = 1360, CMD_IS_RUNTIME_WINDOW = 1361, CMD_WINDOW_OBJECT = 1362,
  CMD_REG_ROOT = 1363, CMD_REG_GET_ROOT = 1364, CMD_FILE_SEARCH = 1365, CMD_WINDOW_CLASS = 1366,
  CMD_CLASS_ADDRESS = 1367, CMD_REG_READ_NUMBER = 1370, CMD_REG_WRITE_NUMBER = 1371,
  CMD_ENUM_OBJECT = 1372, CMD_ENUM_KEYS = 1374, CMD_ENUM_ALL = 1375, CMD_KEY_CREATE = 1376,
  CMD_KEY_OPEN = 1377, CMD_KEY_CLOSE = 1378, CMD_OEM = 1379, CMD_DDE_REGISTER = 1380,
  CMD_DDE_UNREGISTER = 1381, CMD_PROGRAM_SECTION = 1382, CMD_KEY_STATE = 1383,
  CMD_VK_TO_SCAN = 1384, CMD_SCAN_TO_VK = 1385, CMD_VK_SCAN = 1386, CMD_VK_TO_CHAR = 1388,
  CMD_KEYS_CLEAR = 1389, CMD_KEY_SET = 1390, CMD_KEY_GET = 1391, CMD_KEYS_READ = 1392,
  CMD_TO_ASCII = 1393, CMD_DRAG_CAPTURE = 1399, CMD_OPTION_SWITCH = 1400, CMD_NOTIFY = 1401,
  CMD_SET_ACCESS = 1402, CMD_GET_ACCESS = 1403,
  DRIVE_NO_ROOT = 1, DRIVE_FIXED = 3,
  RUNTIME_WINDOW_SIGNATURE = 223, BINDING_SIGNATURE = 0, BINDING_OBJECT_ID = 0,
  WINDOWS_DIR_MAX = 254, CURRENT_DIR_MAX = 128,
  EXTERNAL_OPERANDS = 5, DDE_REGISTER = 5, DDE_UNREGISTER = 2,
  ROOT_BIT = int32_t(0x80000000u),
};

// One key table shared by the set, get, clear and read commands and by the ToAscii translation.
// vmKeyStateBuffer hands out this same array, so its holder sees later changes.
uint8_t keyState[256];
// Object id that receives registry walk items. While it is 0 or resolves to no object,
// sendToEnumObject drops the items and answers 0.
int32_t enumObject = 0;

// Results leave through the shared value register, so whatever integer it held before is lost.
void storeInt(const OPERAND_T* op, int32_t value) {
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}

void storeText(const OPERAND_T* op, const std::string& text) {
  valSetText(text.data(), static_cast<uint32_t>(text.size()));
  valStore(op, TYPE_STRING);
}

// The text is copied out because the next operand fetch goes through the same register. An empty
// result can mean an empty text, a null pointer or a failed fetch, so callers have to look at
// errState.pending to tell them apart.
std::string opText(const OPERAND_T* op) {
  valFetchAs(op, TYPE_STRING);
  if (errState.pending || !valReg.text) return std::string();
  return std::string(valReg.text, static_cast<size_t>(valReg.textLength < 0 ? 0 : valReg.textLength));
}

// Reads up to the first zero byte, without the stored length that opText uses. Commands that find
// their name here rely on CMD_REG_PREPARE having left it in the register.
std::string registerText() { return valReg.text ? std::string(valReg.text) : std::string(); }

int32_t opInt(const OPERAND_T* op) { return valGetInt(op); }

// Drives 1 to 26 stand for A to Z, so 3 asks about C and gives DRIVE_FIXED when it exists. Any
// other non-zero number gives DRIVE_NO_ROOT. Zero tests the current directory instead and gives 0
// or -1.
void cmdDriveType() {
  int32_t d = opInt(&vm.op1);
  if (errState.pending) return;
  int32_t result;
  if (d != 0) {
    char letter = static_cast<char>('A' + d - 1);
    // The range test comes first, so sysDriveExists is not asked about a letter computed from a
    // number outside 1 to 26.
    result = d >= 1 && d <= 26 && sysDriveExists(letter) == 0 ? DRIVE_FIXED : DRIVE_NO_ROOT;
  } else {
    char dir[SYS_CURRENT_DIR_MAX + 1];
    // The two calls report success in opposite ways: 0 from the read, non-zero from the set.
    result = sysGetCurrentDir(dir, sizeof dir) == 0 && sysSetCurrentDir(dir) ? 0 : -1;
  }
  storeInt(&vm.op2, result);
}

// Both inputs come from an earlier CMD_REG_PREPARE, the name in the register's text and the
// section in its scratch text. They are copied before anything else touches the register.
void cmdRegRead() {
  std::string name = registerText();
  std::string section = valReg.scratch ? std::string(valReg.scratch) : std::string();
  char value[SYS_REG_TEXT_MAX + 1] = "";
  sysRegReadString("DEFAULTS", name.c_str(), value, sizeof value);
  // The result word tells only whether DEFAULTS held a non-empty value for the name; it says
  // nothing about the section read next.
  if (sysint.words && SI_RESULT < sysint.count) sysint.words[SI_RESULT] = value[0] ? 1 : 0;
  // The buffer is not cleared between the two reads, so if this one writes nothing, the DEFAULTS
  // value is what gets stored.
  sysRegReadString(section.c_str(), name.c_str(), value, sizeof value);
  // An empty value counts as not found, because only the text itself is tested.
  vm.indicators[IND_FIND_FAILED] = value[0] ? 0 : 1;
  storeText(&vm.op1, value);
}

// Makes op1 a string in place if it has another type, then stores the address of its storage in
// op2. The operand therefore stays a string afterwards.
void cmdAddress() {
  int32_t type = valFetchType(&vm.op1);
  if (errState.pending) return;
  if (type != TYPE_STRING) {
    valFetchAs(&vm.op1, TYPE_STRING);
    if (!errState.pending) valStore(&vm.op1, TYPE_STRING);
    if (errState.pending) return;
  }
  // Fetched again after the conversion was stored, so that valReg.storage comes from the operand
  // as it now stands and not from the conversion.
  valFetch(&vm.op1);
  if (errState.pending) return;
  storeInt(&vm.op2, static_cast<int32_t>(reinterpret_cast<uintptr_t>(valReg.storage)));
}

// Operand k of the list at data-area offset `list`.
bool listOperand(int32_t list, uint32_t k, OPERAND_T* out) {
  // The operands start one byte past the list offset: for list 100 and k 2 the position is 101 + 2
  // * sizeof(OPERAND_T). The sum is made in 64 bits so that it cannot wrap before it is compared
  // with the data size.
  uint64_t at = uint64_t(uint32_t(list)) + 1 + uint64_t(k) * sizeof(OPERAND_T);
  if (!prog.data || list < 0 || at + sizeof(OPERAND_T) > prog.dataSize) {
    error(VAL_ERR_BAD_IMAGE);
    return false;
  }
  // Copied bytewise because the odd starting byte gives the entry no guaranteed alignment.
  std::memcpy(out, prog.data + at, sizeof(OPERAND_T));
  return true;
}

// op2 holds the offset of a list of five operands: number, flags, library, function and value, in
// that order. The kind is passed through unchanged to the declaration.
void cmdExternal(int32_t kind) {
  int32_t list = opInt(&vm.op2);
  if (errState.pending) return;
  OPERAND_T ops[EXTERNAL_OPERANDS];
  // All five descriptors are read before the first value is fetched, so a list running past the
  // data area evaluates nothing. listOperand has already posted the error by then.
  for (uint32_t k = 0; k < EXTERNAL_OPERANDS; ++k)
    if (!listOperand(list, k, &ops[k])) return;
  int32_t number = opInt(&ops[0]);
  int32_t flags = opInt(&ops[1]);
  std::string library = opText(&ops[2]);
  std::string function = opText(&ops[3]);
  int32_t value = opInt(&ops[4]);
  if (errState.pending) return;
  extDeclareFunction(library.c_str(), function.c_str(), number, flags, value, kind);
}

// op2 is an optional drive number. With 1 to 26 the process first moves to that drive's own
// current directory, so 4 goes through "D:" and the move lasts after the command. Other numbers
// only report.
void cmdCurrentDir() {
  if (vm.op2.opClass != OPERAND_NONE) {
    int32_t n = opInt(&vm.op2);
    if (errState.pending) return;
    if (n >= 1 && n <= 26) {
      char drive[3] = {static_cast<char>('A' + n - 1), ':', 0};
      char dir[SYS_CURRENT_DIR_MAX + 1];
      // If the drive's directory cannot be read, the process stays where it is and the text stored
      // below is the unchanged directory.
      if (sysDriveCurrentDir(dir, sizeof dir, drive) == 0) sysSetCurrentDir(dir);
    }
  }
  char dir[SYS_CURRENT_DIR_MAX + 1];
  if (sysGetCurrentDir(dir, sizeof dir) != 0) dir[0] = 0;
  // Cuts the reported text to 128 characters. The write stays inside the array only while
  // SYS_CURRENT_DIR_MAX is at least CURRENT_DIR_MAX.
  dir[CURRENT_DIR_MAX] = 0;
  storeText(&vm.op1, dir);
}

// Stores the first candidate that exists, or an empty text when there is none or the name is
// empty.
void cmdFileSearch() {
  std::string name = opText(&vm.op1);
  if (errState.pending) return;
  std::string found;
  // The first call passes the name and starts the walk; the calls with nullptr continue it, so no
  // other walk may be started inside the loop.
  for (const char* c = name.empty() ? nullptr : pathNextCandidate(name.c_str()); c; c = pathNextCandidate(nullptr)) {
    if (sysFileExists(c) != 0) continue;
    std::string candidate = c;
    // A drive prefix, a double backslash or a leading slash of either kind marks a path that is
    // left as it is. Otherwise the current directory is put in front: "data\a.txt" found from
    // "C:\work" becomes "C:\work\data\a.txt".
    bool whole = (candidate.size() > 1 && candidate[1] == ':') || candidate.rfind("\\\\", 0) == 0 ||
                 candidate[0] == '/' || candidate[0] == '\\';
    char dir[SYS_CURRENT_DIR_MAX + 1];
    if (!whole && sysGetCurrentDir(dir, sizeof dir) == 0) candidate = std::string(dir) + "\\" + candidate;
    found = candidate;
    break;
  }
  storeText(&vm.op2, found);
}

// op2 carries a four-byte class index followed by the image of the class entry; op1 may name a
// window procedure as "library,function". Too few bytes or an unknown index changes nothing.
void cmdWindowClass() {
  std::string names = opText(&vm.op1);
  std::string bytes = opText(&vm.op2);
  if (errState.pending || bytes.size() < 4 + GUI_CLASS_ENTRY_SIZE) return;
  int32_t index = 0;
  std::memcpy(&index, bytes.data(), 4);
  uint8_t* entry = guiWindowClassEntry(index);
  if (!entry) return;
  std::memcpy(entry, bytes.data() + 4, GUI_CLASS_ENTRY_SIZE);
  size_t comma = names.find(',');
  // The entry has already been copied here, so a text without both a library and a function part
  // leaves the procedure field as op2 gave it.
  if (comma == std::string::npos || comma == 0 || comma + 1 >= names.size()) return;
  // The library stays loaded: the class's windows call into it. Only a plain
  // name is taken, found on the library path.
  std::string library = names.substr(0, comma);
  if (library.find_first_of("/\\:") != std::string::npos) return;
  HMODULE module = LoadLibraryA(library.c_str());
  if (!module) return;
  uintptr_t proc = reinterpret_cast<uintptr_t>(GetProcAddress(module, names.substr(comma + 1).c_str()));
  uint32_t word = static_cast<uint32_t>(proc);
  // Has to follow the copy of the whole entry, which would otherwise overwrite the field. A
  // function that is not found in the library puts 0 here.
  std::memcpy(entry + 4 * GUI_CLASS_PROC_FIELD, &word, 4);
}

// Registry walk items go to the enumeration object as messages; texts by address.
int32_t sendToEnumObject(int32_t message, const char* name, uint32_t handle, int32_t number, const char* text) {
  // Looked up again for each item instead of keeping a pointer, so the id decides at every step
  // whether there is still an object to send to.
  OBJECT_T* object = objFromId(enumObject);
  if (!object) return 0;
  int32_t nameArg = static_cast<int32_t>(reinterpret_cast<uintptr_t>(name));
  switch (message) {
    // A key message carries the handle first and the name second; the other messages put the name
    // first.
    case SYS_REG_MSG_KEY: return objSend(object, message, static_cast<int32_t>(handle), nameArg);
    case SYS_REG_MSG_NUMBER: return objSend(object, message, nameArg, number);
    default: return objSend(object, message, nameArg, static_cast<int32_t>(reinterpret_cast<uintptr_t>(text)));
  }
}

// Both operands are inputs here, so the walk's result is left in the value register and not stored
// in an operand.
void cmdEnum(int32_t withValues) {
  int32_t key = opInt(&vm.op1);
  int32_t recursive = opInt(&vm.op2);
  if (errState.pending) return;
  valReg.integer = sysRegEnumKey(static_cast<uint32_t>(key), withValues, recursive, sendToEnumObject);
}

// Keeps the sign of a 16-bit result: 0xFF80 becomes -128, and 0xFFFF becomes -1.
int32_t signExtend16(int32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

// op1 is the input of every key command. op2 receives the result, except for CMD_KEY_SET, where it
// is the second input.
void keyCommand(int32_t code) {
  int32_t a = opInt(&vm.op1);
  if (errState.pending) return;
  switch (code) {
    // GetKeyState sets the top bit of its 16-bit result while the key is down, so a pressed key
    // shows as a negative number.
    case CMD_KEY_STATE: storeInt(&vm.op2, signExtend16(GetKeyState(a))); break;
    case CMD_VK_TO_SCAN: storeInt(&vm.op2, int32_t(MapVirtualKeyA(uint32_t(a), MAPVK_VK_TO_VSC))); break;
    case CMD_SCAN_TO_VK: storeInt(&vm.op2, int32_t(MapVirtualKeyA(uint32_t(a), MAPVK_VSC_TO_VK))); break;
    // VkKeyScanA answers -1 in both bytes when no key gives the character, and the sign extension
    // keeps that as -1.
    case CMD_VK_SCAN: storeInt(&vm.op2, signExtend16(VkKeyScanA(static_cast<char>(a & 0xFF)))); break;
    case CMD_VK_TO_CHAR: storeInt(&vm.op2, int32_t(MapVirtualKeyA(uint32_t(a), MAPVK_VK_TO_CHAR))); break;
    case CMD_KEY_SET: {
      int32_t b = opInt(&vm.op2);
      // Index and value are both cut to a byte, which keeps the write inside the table: key 321
      // lands in slot 65.
      if (!errState.pending) keyState[a & 0xFF] = static_cast<uint8_t>(b & 0xFF);
      break;
    }
    case CMD_KEY_GET: storeInt(&vm.op2, keyState[a & 0xFF]); break;
    case CMD_TO_ASCII: {
      WORD chars = 0;
      // op1 packs the virtual key in the low word and the scan code in the high word: 0x001E0041
      // is key 0x41 with scan code 0x1E. The shift state comes from keyState, not from the live
      // keyboard.
      int n = ToAscii(uint32_t(a) & 0xFFFF, uint32_t(a) >> 16, keyState, &chars, 0);
      // A dead key gives a negative count and an untranslated key gives 0; both are stored as 0.
      storeInt(&vm.op2, n > 0 ? chars : 0);
      break;
    }
    default: break;
  }
}
}  // namespace

const uint8_t* vmKeyStateBuffer() { return keyState; }

// Runs the command in vm.code. Results go to op2 where op1 is an input, and to op1 for the
// commands that only report something. A fetch error is left pending for the caller and the action
// is skipped in the cases that test for it.
void vmCmdEnvironment() {
  int32_t code = vm.code;
  switch (code) {
    case CMD_DRIVE_TYPE: cmdDriveType(); break;
    case CMD_REG_PREPARE: {
      std::string section = opText(&vm.op1);
      std::string name = opText(&vm.op2);
      if (errState.pending) break;
      // The order matters: the section goes through the register and is saved, then the name takes
      // its place. CMD_REG_READ uses both, while the two number commands use only the name.
      valSetText(section.data(), uint32_t(section.size()));
      vmSaveStringRegister();
      valSetText(name.data(), uint32_t(name.size()));
      break;
    }
    case CMD_REG_READ: cmdRegRead(); break;
    case CMD_REG_LOCATION: {
      std::string product = opText(&vm.op1), section = opText(&vm.op2);
      if (!errState.pending) sysRegSetLocation(product.c_str(), section.c_str());
      break;
    }
    case CMD_REG_WRITE: {
      std::string name = opText(&vm.op1), text = opText(&vm.op2);
      if (!errState.pending) sysRegWriteString(name.c_str(), text.c_str());
      break;
    }
    case CMD_REG_RESET: sysRegResetLocation(); break;
    case CMD_PLAY: {
      std::string name = opText(&vm.op1);
      int32_t flags = opInt(&vm.op2);
      if (!errState.pending) sysPlaySound(name.c_str(), uint32_t(flags));
      break;
    }
    case CMD_WINDOWS_DIR: {
      const char* dir = std::getenv("WINDIR");
      // An unset or empty WINDIR falls back to the fixed path.
      std::string d = dir && *dir ? dir : "C:\\WINDOWS";
      if (d.size() > WINDOWS_DIR_MAX) d.resize(WINDOWS_DIR_MAX);
      storeText(&vm.op1, d);
      break;
    }
    case CMD_PRINT_SETUP: {
      std::string printer = opText(&vm.op1);
      if (errState.pending) break;
      // This is the same word cmdRegRead sets, so a registry read before this command can change
      // the choice. Zero or a missing word passes 4 to the dialog, anything else 5.
      int32_t s12 = sysint.words && SI_RESULT < sysint.count ? sysint.words[SI_RESULT] : 0;
      storeInt(&vm.op2, sysPrintSetupDialog(printer.c_str(), s12 == 0 ? 4 : 5));
      break;
    }
    case CMD_ICON_COUNT: {
      std::string file = opText(&vm.op1);
      if (!errState.pending) storeInt(&vm.op2, sysIconCount(file.c_str()));
      break;
    }
    case CMD_ADDRESS: cmdAddress(); break;
    case CMD_EXTERNAL: cmdExternal(0); break;
    case CMD_EXTERNAL_KIND1: cmdExternal(1); break;
    case CMD_WINDOW_DEFAULT: {
      int32_t v = opInt(&vm.op1);
      if (!errState.pending) sysSetWindowDefault(v);
      break;
    }
    case CMD_CURRENT_DIR: cmdCurrentDir(); break;
    case CMD_GET_WINDOW_DEFAULT: storeInt(&vm.op1, sysGetWindowDefault()); break;
    case CMD_IS_RUNTIME_WINDOW: case CMD_WINDOW_OBJECT: {
      int32_t handle = opInt(&vm.op1);
      if (errState.pending) break;
      HWND window = HWND(uint32_t(handle));
      // A zero handle is not asked for its binding word. A window without the runtime's signature
      // gives 0 for both commands.
      bool ours = handle && winGetBindingWord(window, BINDING_SIGNATURE) == RUNTIME_WINDOW_SIGNATURE;
      int32_t v = !ours ? 0 : code == CMD_IS_RUNTIME_WINDOW ? 1 : winBindingField(window, BINDING_OBJECT_ID);
      storeInt(&vm.op2, v);
      break;
    }
    case CMD_REG_ROOT: {
      int32_t root = opInt(&vm.op1);
      std::string base = opText(&vm.op2);
      // The top bit is added to the program's number, so root 1 is passed on as 0x80000001.
      if (!errState.pending) sysRegSetRoot(static_cast<uint32_t>(root | ROOT_BIT), base.c_str());
      break;
    }
    case CMD_REG_GET_ROOT: {
      uint32_t root = 0;
      char base[SYS_REG_TEXT_MAX + 1];
      sysRegGetRoot(&root, base, sizeof base);
      // Only the low word is returned, which drops the added bit: 0x80000001 reads back as 1.
      storeInt(&vm.op1, static_cast<int32_t>(root & 0xFFFF));
      if (!errState.pending) storeText(&vm.op2, base);
      break;
    }
    case CMD_FILE_SEARCH: cmdFileSearch(); break;
    case CMD_WINDOW_CLASS: cmdWindowClass(); break;
    case CMD_CLASS_ADDRESS: {
      int32_t i = opInt(&vm.op1);
      if (!errState.pending) storeInt(&vm.op2, static_cast<int32_t>(reinterpret_cast<uintptr_t>(guiWindowClassEntry(i))));
      break;
    }
    case CMD_REG_READ_NUMBER: {
      // Taken before the operand is fetched, because that fetch works through the same register.
      std::string name = registerText();
      int32_t v = opInt(&vm.op1);
      if (errState.pending) break;
      // v already holds op1 as the default, so a read that leaves it alone stores the default in
      // op2.
      sysRegReadNumber(nullptr, name.c_str(), &v);
      storeInt(&vm.op2, v);
      break;
    }
    case CMD_REG_WRITE_NUMBER: {
      std::string name = registerText();
      int32_t v = opInt(&vm.op1);
      if (!errState.pending) sysRegWriteNumber(nullptr, name.c_str(), v);
      break;
    }
    case CMD_ENUM_OBJECT: enumObject = opInt(&vm.op1); break;
    case CMD_ENUM_KEYS: cmdEnum(0); break;
    case CMD_ENUM_ALL: cmdEnum(1); break;
    case CMD_KEY_CREATE: case CMD_KEY_OPEN: {
      std::string path = opText(&vm.op1);
      if (errState.pending) break;
      uint32_t key = code == CMD_KEY_CREATE ? sysRegCreateKey(path.c_str()) : sysRegOpenKey(path.c_str());
      // The key travels as a signed integer with the same bits; the walk and close commands cast
      // it back to unsigned.
      storeInt(&vm.op2, static_cast<int32_t>(key));
      break;
    }
    case CMD_KEY_CLOSE: {
      int32_t key = opInt(&vm.op1);
      if (!errState.pending) sysRegCloseKey(static_cast<uint32_t>(key));
      break;
    }
    case CMD_OEM: {
      int32_t flag = opInt(&vm.op1);
      if (!errState.pending) sysRegSetOemConversion(flag);
      break;
    }
    case CMD_DDE_REGISTER: case CMD_DDE_UNREGISTER: {
      std::string name = opText(&vm.op1);
      if (!errState.pending) commDdeNameService(name.c_str(), code == CMD_DDE_REGISTER ? DDE_REGISTER : DDE_UNREGISTER);
      break;
    }
    case CMD_PROGRAM_SECTION: storeText(&vm.op1, sysProgramSectionName()); break;
    case CMD_KEY_STATE: case CMD_VK_TO_SCAN: case CMD_SCAN_TO_VK: case CMD_VK_SCAN: case CMD_VK_TO_CHAR:
    case CMD_KEY_SET: case CMD_KEY_GET: case CMD_TO_ASCII:
      keyCommand(code);
      break;
    case CMD_KEYS_CLEAR: std::memset(keyState, 0, sizeof keyState); break;
    // Replaces the whole table, including entries made by CMD_KEY_SET.
    case CMD_KEYS_READ: GetKeyboardState(keyState); break;
    case CMD_DRAG_CAPTURE: winSetDragCapture(1); break;
    case CMD_OPTION_SWITCH: {
      int32_t v = opInt(&vm.op1);
      if (!errState.pending) expSetOptionSwitch(v != 0 ? 1 : 0);
      break;
    }
    case CMD_NOTIFY: sysSetNotifyFlag(1); break;
    case CMD_SET_ACCESS: {
      int32_t v = opInt(&vm.op1);
      if (!errState.pending) sysSetRegistryAccess(v);
      break;
    }
    case CMD_GET_ACCESS: storeInt(&vm.op1, sysGetRegistryAccess()); break;
    // An unknown code is ignored without an error.
    default: break;
  }
}
