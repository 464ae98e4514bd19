// Sequential devices and channels. A channel is a control block (sfcbtype)
// bound to a device type (SEQ_DEVICE_T) that seqOpen chooses from the name:
// a plain name is a disk file, "CON:" the standard input, "LST:" the
// program's output, "NUL:" nothing, "DIR:" a directory listing, "DBMS:" a
// database field, "IMAGE:" a screen page of the program, "RESOURCE:" a
// resource of the program image (rsc.h), and the other
// subsystems register their own devices with seqNewDevice.
//
// Every channel operation copies the block's error byte into the process-wide
// end-of-file flag seqState.eof, which callers test after each call.
#pragma once
#include <cstdint>

#include "fileio.h"

struct sfcbtype;

enum : uint32_t {
  SEQ_NAME_MAX = 11,
  SEQ_CONSOLE_SLOTS = 24,     // slots 17 to 40
  SEQ_LINE_MAX = 65535,       // longest line; line buffers hold SEQ_LINE_MAX + 1 bytes
  SEQ_CHANNELS = 10,
  SEQ_DEFAULT_BUFFER = 1024,
  SEQ_RESIDENT_LIMIT = 1000000,
  SEQ_TYPEFACE_MAX = 64,
};

enum SEQ_MODE : uint8_t { SEQ_INPUT = 0, SEQ_OUTPUT = 1, SEQ_APPEND = 2 };
enum SEQ_TEXT_MODE : uint16_t { SEQ_TEXT_BINARY = 0, SEQ_TEXT = 1, SEQ_TEXT_PC = 2 };
enum SEQ_FLAGS : uint16_t {
  SEQ_F_RESIDENT = 0x2, SEQ_F_APPEND_AT_END = 0x100, SEQ_F_NO_FF = 0x200, SEQ_F_PORTRAIT = 0x400,
  SEQ_F_LANDSCAPE = 0x800, SEQ_F_NO_OEMTRANSLATE = 0x1000,
  SEQ_F_WRITE_AT_END = 0x2000,  // FILE, DIRECT opened to append: writes go to the file's end as it is then
};
enum : int32_t { SEQ_CHAR_NONE = 999, SEQ_CHAR_BINARY = -2, SEQ_SEEK_END = -1 };

enum : int {
  ERR_SEQ_SHORT_WRITE = 1, ERR_SEQ_SEEK_OUTSIDE = 27, ERR_SEQ_READ_ONLY = 29, ERR_SEQ_OUTPUT = 32,
  ERR_SEQ_INPUT = 33, ERR_SEQ_CHANNEL = 44, ERR_SEQ_UNSUPPORTED = 45, ERR_SEQ_WRITE = 4127,
  ERR_SEQ_DBMS_FIELD = 4146, ERR_SEQ_PAGE = 4151, ERR_SEQ_BROKEN_PIPE = 4165,
};

typedef int (*SEQ_CONSOLE_OP_T)(sfcbtype* b, intptr_t a1, intptr_t a2);

// One device type; slots in this order (each takes the block first).
struct SEQ_DEVICE_T {
  char name[SEQ_NAME_MAX + 1];  // upper case
  SEQ_DEVICE_T* next;
  int (*open)(sfcbtype* b, const char* arg);        // 1: non-zero fails the open
  void (*close)(sfcbtype* b);                       // 2
  int (*option)(sfcbtype* b, const char* word);     // 3: non-zero refuses the open
  int (*readChar)(sfcbtype* b);                     // 4
  int (*keyTest)(sfcbtype* b);                      // 5
  void (*writeChar)(sfcbtype* b, int c);            // 6
  int32_t (*readLine)(sfcbtype* b, char* buffer);   // 7: the length
  void (*writeText)(sfcbtype* b, const char* text); // 8
  void (*writeLineEnd)(sfcbtype* b);                // 9
  int32_t (*readBlock)(sfcbtype* b, char* buffer, int32_t count);         // 10
  void (*writeBlock)(sfcbtype* b, const char* bytes, int32_t count);      // 11
  void (*fill)(sfcbtype* b);                        // 12
  void (*flush)(sfcbtype* b);                       // 13
  int32_t (*tell)(sfcbtype* b);                     // 14
  void (*seek)(sfcbtype* b, int32_t position);      // 15: -1 the end
  void (*setTextMode)(sfcbtype* b, int mode);       // 16
  SEQ_CONSOLE_OP_T console[SEQ_CONSOLE_SLOTS];      // 17 to 40
  void* data;
};

// The channel control block; zeroed by every open.
struct sfcbtype {
  FIO_FILE_T file;            // FILE and DIRECT; its name holds the argument otherwise
  SEQ_DEVICE_T* device;
  uint8_t error;              // end of file or failure
  uint8_t mode;               // SEQ_MODE
  uint8_t timeout;
  uint8_t is_dirty;
  int32_t lineEnd;            // EOL (10)
  int32_t carriageReturn;     // CR (13)
  int32_t endOfFile;          // EOF (26; SEQ_CHAR_NONE none)
  int32_t width;              // longest line read line returns
  int32_t bufStart;           // file position of the buffer's first byte, or a device counter
  int32_t bufPos;             // next byte in the buffer
  int32_t dataEnd;            // valid bytes in the buffer
  int32_t seqbufsize;
  uint16_t flags;
  uint16_t textMode;
  uint8_t* seqbuf;
  intptr_t deviceHandle;      // device data of the channel
  uint8_t crlf;               // 1: line end is CR then EOL
  uint8_t savedEnd;           // end indicator while another channel is the current input
};

struct SEQ_STATE_T {
  SEQ_DEVICE_T* registry;     // newest first
  SEQ_DEVICE_T* defaultDevice;
  SEQ_DEVICE_T* fileDevice;
  bool builtinsRegistered;
  bool shutdownRegistered;
  uint8_t eof;                // the global end-of-file flag
  char typeFace[SEQ_TYPEFACE_MAX];
  int32_t pointSize;
};
extern SEQ_STATE_T seqState;

// Channel operations.
void seqOpen(sfcbtype* b, const char* name, int mode);
void seqClose(sfcbtype* b);
void seqReadChar(sfcbtype* b, int* out);
void seqWriteChar(sfcbtype* b, int c);
// A last line without line end is returned with the flag clear.
int32_t seqReadLine(sfcbtype* b, char* buffer);
// seqReadLine into a buffer of `capacity` bytes: at most capacity - 1
// characters (fewer when the channel's width is smaller); the rest of a
// longer line stays for the next read, as at the width.
int32_t seqReadLineMax(sfcbtype* b, char* buffer, int32_t capacity);
void seqWriteLine(sfcbtype* b, const char* text);
int32_t seqRead(sfcbtype* b, char* buffer, int32_t count);
void seqWrite(sfcbtype* b, const char* bytes, int32_t count);
void seqWriteText(sfcbtype* b, const char* bytes, int32_t count);   // leaves out NUL bytes
void seqWriteString(sfcbtype* b, const char* text);
void seqWriteNewline(sfcbtype* b);
void seqSeek(sfcbtype* b, int32_t position);
int32_t seqTell(sfcbtype* b);
uint8_t seqGetError(sfcbtype* b);
uint8_t seqGetSavedEnd(sfcbtype* b);
void seqSetSavedEnd(sfcbtype* b, uint8_t flag);
void seqResetToDefault(sfcbtype* b);
int32_t seqReadWrappedLine(sfcbtype* b, char* buffer);
void seqSetTextMode(sfcbtype* b, int mode);

// Device registry.
SEQ_DEVICE_T* seqNewDevice(const char* name);
SEQ_DEVICE_T* seqFindDevice(const char* name);   // by name, any case
void seqInitBufferedOps(SEQ_DEVICE_T* d);
void seqInitCharOps(SEQ_DEVICE_T* d);
void seqRegisterBuiltins();
// The start-up devices "DBMS", "IMAGE", "DIR" and "RESOURCE" (after the built-in ones).
void seqRegisterStartupDevices();
uint32_t seqBlockSize();
void seqFreeDevices();

// The option keywords of channel names, in order (the first seven take a number).
extern const char* const SEQ_OPTION_KEYWORDS[];
enum : int { SEQ_OPTION_COUNT = 15, SEQ_OPTION_WITH_VALUE = 7 };

// Shared helpers of the devices.
void seqSetError(sfcbtype* b);
bool seqEnsureBuffer(sfcbtype* b, int32_t size);
void seqFreeBuffer(sfcbtype* b);
// Seek of a device whose data is one value in memory: inside 0 to the data
// end (SEQ_SEEK_END: the end); outside it is error 27 and nothing moves.
void seqMemorySeek(sfcbtype* b, int32_t position);

// Disk-file channels read ahead and write behind their buffer in larger
// blocks. The blocks written behind go to their files here: at every open
// and size query of the file layer, and before another program runs. A
// failure is posted by the channel at its next write or its close.
void seqFlushPendingWrites();
// Gives up the blocks of a disk-file channel opened again without a close
// (written out first).
void seqFileRelease(sfcbtype* b);

// The ten-channel table of the channel commands.
struct SEQ_CHANNEL_T {
  sfcbtype* block;            // none until selected or opened
  int32_t lineCount;          // system integer 10 while current output
  int32_t secondCount;        // system integer 11
  int32_t pageLength;         // system integer 25
  int32_t secondPage;         // system integer 26
};
struct SEQ_CHANNELS_T {
  SEQ_CHANNEL_T table[SEQ_CHANNELS];
  int32_t currentInput;       // 0 at start
  int32_t currentOutput;      // 1 at start
  int32_t lastSelectedInput;
  bool standardOpened;
};
extern SEQ_CHANNELS_T seqChannels;
extern sfcbtype* infile;      // channel 0's standard block
extern sfcbtype* outfile;     // channel 1's standard block

enum : uint32_t { SEQ_END_INDICATOR = 121, SEQ_EOF_INDICATOR = 125 };

// Channel table defaults: infile on channel 0 and outfile on 1, marked opened.
void seqInitChannelTable();
// The same after allocating the standard blocks when missing, then opening
// them on "CON:" and "LST:".
void seqInitChannels();
// End of a run: channels 2 to 9 closed and freed, 0 and 1 reopened on "CON:" and "LST:".
void seqEndRunChannels();
// Selects channel `channel` for input (direction 0) or output (1); error 44 outside 0-9.
void seqSelectChannel(int32_t direction, int32_t channel);
sfcbtype* seqCurrentInput();
sfcbtype* seqCurrentOutput();

// How the channel commands reach their operands (through the value register).
struct SEQ_CMD_IO_T {
  bool (*hasOperand)(int n);                          // operand n (1 or 2) is given
  int32_t (*getInt)(int n);
  const char* (*fetchText)(int n, int32_t* length);   // loads operand n into the string register
  char* (*registerText)(int32_t* capacity);           // the string register's buffer
  int32_t (*registerLength)();
  void (*setRegisterLength)(int32_t length);
  void (*storeText)(int n);                           // stores the string register into operand n
  void (*storeInt)(int n, int32_t value);
  void (*nextArgument)(char* out, int size);          // next command-line token
};
extern SEQ_CMD_IO_T seqCmdIo;
// One command of group 4 (codes 256 to 319); indicator 125 is set from the
// end-of-file flag afterwards.
void seqCommand(int32_t code);
