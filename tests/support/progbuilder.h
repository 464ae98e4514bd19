// Program-image builder for tests and examples: lays out a program image byte
// for byte (little-endian) and wraps it in a program file.
//
// Layout written by image():
//   block 0-2   the 384-byte header
//   then, each starting on its own 128-byte block:
//   command segment   records 0 .. highest line (18 bytes each; line 0 unused
//                     unless set explicitly); header 96 = highest line
//   data area         header 108 = bytes used (the highest 1-based offset);
//                     count + 1 bytes are written, the last one 0
//   argument list     only when it holds bytes; header 156 = bytes used,
//                     count + 1 bytes written; else 156 and 184 are 0
//   form fields       records 0 .. highest field (24 bytes; record 0 is the
//                     scratch record); header 116 = highest field number
//   pages             page n is record n - 1 (16 bytes); header 112 = number
//                     of pages; count + 1 records are written, the last zero
//   page texts        each text on its own block, named by the page record
//                     (block and length are 16-bit fields: a text of more
//                     than 65535 bytes gets a cut length)
//   header 208, 212   12 and 0, the compiler version the debugger checks
//   symbol table      16384 bucket heads, the message-name index (ids 0 ..
//                     header 192), the entries grouped by bucket in ascending
//                     bucket order (insertion order inside a bucket), a 0xFF
//                     byte, then the message-name texts; only when a symbol
//                     or message name was added (or forceSymbolTable)
// The image is padded with zeros to a whole block. Every header field can be
// overridden after layout (set8/16/32), which with truncate() and patch()
// gives the deliberately broken variants.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "progimage.h"

// Data type ids and operand classes as the image encodes them.
enum PB_TYPE : uint8_t {
  PB_STRING = 0, PB_NUMBER = 1, PB_DATE = 2, PB_INTEGER = 3, PB_BIGINT = 4, PB_REAL = 5,
  PB_LOGICAL = 6, PB_ADDRESS = 7, PB_TIME = 8, PB_DATETIME = 9, PB_FLOAT = 10, PB_CHAR = 11,
  PB_UCHAR = 12, PB_SHORT = 13, PB_USHORT = 14, PB_UINTEGER = 15, PB_BOOLEAN = 16,
  PB_UBIGINT = 17, PB_CURRENCY = 18, PB_STRUCT = 19, PB_TIMESPAN = 20, PB_ARRAY = 21,
  PB_DECIMAL = 22, PB_VARIANT = 24, PB_ROWID = 25,
  PB_INDIRECT = 0x80,
};

enum PB_CLASS : uint8_t {
  PB_CLASS_NONE = 0, PB_CLASS_FIELD = 1, PB_CLASS_FORM_TEXT = 2, PB_CLASS_FORM_NUMBER = 3,
  PB_CLASS_DATA = 4, PB_CLASS_CONSTANT = 5, PB_CLASS_SYSINT = 6, PB_CLASS_EXPRESSION = 9,
  PB_CLASS_FORM_REAL = 10, PB_CLASS_STACK = 11, PB_CLASS_INDICATOR = 14, PB_CLASS_STACK_REF = 15,
};

enum : uint8_t {
  PB_TEST_OFF = 0x80,  // indicator test bit: the indicator must be off
  PB_SYMBOL_END = 0xFF,
};

// Operands.
OPERAND_T pbOperand(uint8_t opClass, int32_t value, uint8_t type);
OPERAND_T pbNone();
OPERAND_T pbConst(int32_t value);                               // class 5, INTEGER
OPERAND_T pbSysint(int32_t index, uint8_t type = PB_INTEGER);   // class 6
OPERAND_T pbIndicator(int32_t number);                          // class 6, LOGICAL
OPERAND_T pbData(uint32_t offset, uint8_t type);                // class 4, 1-based offset
OPERAND_T pbStack(int32_t cell, uint8_t type);                  // class 11
OPERAND_T pbExpression(uint32_t offset, uint8_t type);          // class 9

// Indicator test bytes: on(n) passes when n is on, off(n) when it is off.
inline uint8_t pbOn(uint8_t n) { return uint8_t(n & 0x7F); }
inline uint8_t pbOff(uint8_t n) { return uint8_t(PB_TEST_OFF | (n & 0x7F)); }

// Storage size of a data-area variable of `type`; 0 for INTEGER, LOGICAL, id
// 23 and struct/array (whose size depends on a descriptor).
uint32_t pbTypeSize(uint8_t type);

// Symbol-table hash of a name: h = length; h = h * 3 + byte for each byte.
uint32_t pbSymbolHash(const std::string& name);
inline uint32_t pbSymbolBucket(const std::string& name) { return pbSymbolHash(name) & (PROG_SYMBOL_BUCKETS - 1); }

// A form field, 24 bytes; the offset at 0 is written by the loader.
struct PB_FIELD_T {
  uint32_t bufferOffset = 0;
  uint32_t checkOffset = 0;   // 4: 1-based data-area offset of the check record
  uint32_t flags = 0;         // 8
  int16_t page = 0;           // 12: set by the page calls unless given
  uint8_t itemFlags = 0;      // 14
  uint8_t colour = 255;       // 15
  uint8_t row = 0;            // 16
  uint8_t column = 0;         // 17
  uint8_t length = 1;         // 18
  uint8_t kind = 255;         // 19: 255 text
  uint8_t valueType = 0;      // 20
  uint8_t spare[3] = {0, 0, 0};
};

// A page record, 16 bytes; block and length are written by image().
struct PB_PAGE_T {
  std::string text;           // the page text (hasText)
  bool hasText = false;       // flags bit 0
  uint16_t height = 0;        // 4
  uint16_t firstField = 0;    // 6
  uint16_t lastField = 0;     // 8
  uint8_t flags = 0;          // 10: other bits (bit 0 follows hasText)
  uint8_t column = 255;       // 11
  uint8_t row = 255;          // 12
  uint8_t windowColour = 255; // 13
  uint8_t pageColour = 255;   // 14
  uint8_t width = 80;         // 15
  bool fixedBlock = false;    // true: `block` and `length` below are written as given
  uint16_t block = 0;
  uint16_t length = 0;
};

// Where image() placed each part (block numbers and byte offsets).
struct PB_LAYOUT_T {
  uint32_t commandBlock, dataBlock, argListBlock, fieldBlock, pageBlock, symbolBlock;
  uint32_t symbolOffset;      // byte offset of the symbol table, 0 when none
  uint32_t entriesOffset;     // first entry
  uint32_t endMarkOffset;     // the 0xFF byte
  std::map<std::string, uint32_t> entryOffset;    // name -> offset of its entry
  std::map<int32_t, uint32_t> messageOffset;      // id -> offset of its name text
  std::vector<uint32_t> pageTextBlock;            // by page number - 1
  uint32_t size;              // image size before truncation
};

// One member of a struct descriptor: its type and, for struct and array
// members, the data-area offset of their descriptor.
struct PB_MEMBER_T {
  uint8_t type;
  uint32_t descriptor = 0xFFFFFFFFu;
  std::string name = "";   // kept in the word before its record, which the runtime does not read
};

// Storage of a struct member or array element of `type` (STRING: the text
// pointer); 0 for struct and array, whose size depends on a descriptor.
uint32_t pbElementSize(uint8_t type);

class ProgBuilder {
 public:
  ProgBuilder();

  // Header. The header text (title before the first comma), at most 79 bytes.
  void setText(const std::string& text);
  void setFormat(uint32_t format);
  void setVersion(int word, int16_t value);            // words 0-3
  void setMarks(uint8_t mark252, uint8_t mark253);
  void setSysint(uint32_t index, int32_t value);       // 20-38 or 40-61 (header copies)
  void setTrapLine(int32_t line);
  void setSysintHigh(uint32_t highest);
  void setResource(uint32_t directory, uint32_t value);
  void setPrintTable(const uint8_t bytes[8]);
  void setMessageHigh(int32_t highest);                // default: highest named id, 0 if none
  // Overrides applied after layout (lying counts and blocks, wrong marks).
  void set8(uint32_t offset, uint8_t value);
  void set16(uint32_t offset, uint16_t value);
  void set32(uint32_t offset, uint32_t value);

  // Commands. add() places the record at the next line (1, 2, ...) and answers
  // its line number; at() writes any line, the highest becomes header 96.
  uint32_t add(int16_t code, OPERAND_T op1 = pbNone(), OPERAND_T op2 = pbNone(),
               std::vector<uint8_t> tests = {});
  void at(uint32_t line, const COMMAND_T& record);
  COMMAND_T& command(uint32_t line);                   // an existing line
  uint32_t nextLine() const { return uint32_t(commands_.size() < 2 ? 1 : commands_.size()); }
  uint32_t highestLine() const { return commands_.empty() ? 0 : uint32_t(commands_.size() - 1); }
  static COMMAND_T record(int16_t code, OPERAND_T op1 = pbNone(), OPERAND_T op2 = pbNone(),
                          std::vector<uint8_t> tests = {});

  // Data area; every call answers the 1-based offset of what it added.
  uint32_t addBytes(const void* bytes, uint32_t size);
  uint32_t addBytes(const std::vector<uint8_t>& bytes) { return addBytes(bytes.data(), uint32_t(bytes.size())); }
  uint32_t addString(uint32_t maxLength, const std::string& initial = "");  // u32 max, u32 length, max + 1 bytes
  uint32_t addVariable(uint8_t type);                  // zeroed storage of pbTypeSize; 0 when none
  uint32_t addReal(double value);
  uint32_t addStruct(uint32_t descriptorOffset);       // u32 descriptor offset + 12 zero bytes
  uint32_t addArray(uint32_t descriptorOffset);        // u32 descriptor offset + 20 zero bytes
  void patchData(uint32_t offset, const void* bytes, uint32_t size);  // 1-based offset
  // Struct descriptor: the name text (padded to 4 bytes) and the member
  // names, then the descriptor with the members laid out one after another
  // (a member's name offset in the word before its record); answers the
  // descriptor's offset. A named struct also gets its "_STRUCT_" symbol.
  uint32_t addStructDesc(const std::string& name, const std::vector<PB_MEMBER_T>& members);
  // Array descriptor; a dimension of 0 is dynamic.
  uint32_t addArrayDesc(uint8_t elementType, uint32_t elementDescriptor, const std::vector<uint32_t>& dims);
  // Storage size of a struct or array member described at `descriptor`.
  uint32_t descSize(uint8_t type, uint32_t descriptor) const;
  // Element reference: variable class and index, descriptor, member and index operands.
  uint32_t addElementRef(uint8_t varClass, int32_t varIndex, uint32_t descriptor,
                         const std::vector<OPERAND_T>& items);
  // Zero bytes up to the next multiple of 4 of the data size (value records
  // of struct and array variables are then aligned).
  void alignData();
  uint32_t dataSize() const { return uint32_t(data_.size()); }
  const std::vector<uint8_t>& data() const { return data_; }

  // Argument-list area: answers the byte position (from 0) of what it added.
  uint32_t addArgList(const void* bytes, uint32_t size);
  uint32_t addArgWords(const std::vector<int32_t>& words);

  // Form fields (numbered from 1) and pages (numbered from 1).
  uint32_t addField(const PB_FIELD_T& field);
  PB_FIELD_T& field(uint32_t number);
  uint32_t fieldCount() const { return uint32_t(fields_.size()); }
  // A page with a text: every run of "_" becomes the page's next field with
  // the run's length, row and column (other field values from `proto`).
  uint32_t addTextPage(const std::string& text, const PB_FIELD_T& proto = PB_FIELD_T());
  // A page without a text whose fields have these lengths.
  uint32_t addPlainPage(const std::vector<uint8_t>& lengths, const PB_FIELD_T& proto = PB_FIELD_T());
  uint32_t addPage(const PB_PAGE_T& page);             // as given
  PB_PAGE_T& page(uint32_t number);
  uint32_t pageCount() const { return uint32_t(pages_.size()); }

  // Symbol table.
  void addSymbol(const std::string& name, const std::string& value);
  void setMessageName(int32_t id, const std::string& name);
  void forceSymbolTable(bool on) { forceSymbols_ = on; }

  // Broken variants: patch image bytes after layout; cut the image.
  void patch(uint32_t offset, const std::vector<uint8_t>& bytes);
  void truncate(uint32_t size) { truncate_ = size; hasTruncate_ = true; }

  // The finished image, and a program file whose ".rdata" raw data it is.
  std::vector<uint8_t> image();
  std::vector<uint8_t> peFile();
  const PB_LAYOUT_T& layout() const { return layout_; }

 private:
  uint8_t header_[PROG_HEADER_SIZE];
  std::vector<COMMAND_T> commands_;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> argList_;
  std::vector<PB_FIELD_T> fields_;   // index = field number - 1
  std::vector<PB_PAGE_T> pages_;     // index = page number - 1
  std::vector<std::pair<std::string, std::string>> symbols_;
  std::map<int32_t, std::string> messages_;
  int32_t messageHigh_ = -1;         // -1: derived
  bool forceSymbols_ = false;
  std::map<uint32_t, std::vector<uint8_t>> overrides_;  // header offset -> bytes
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patches_;
  uint32_t truncate_ = 0;
  bool hasTruncate_ = false;
  PB_LAYOUT_T layout_{};
};

// A resource of the image's resource chain (pbAddResources).
struct PB_RESOURCE_T {
  int16_t number;
  std::string name;
  std::string data;
  int32_t value = 0;
  uint32_t headerBlocks = 1;
  int16_t lineEnd = 10, carriageReturn = 13, endOfFile = 26, textMode = 1;
  uint8_t crlf = 1;
};

// Appends the resources to a finished image as a chain in the given order:
// each header on a block of its own, its further header blocks and its data
// after it, each distance reaching the next header (the last 0). Sets header
// fields 188 (the first header block) and 200 (the highest number); the
// image is padded to a whole block. Answers each resource's first block.
std::vector<uint32_t> pbAddResources(std::vector<uint8_t>& image, const std::vector<PB_RESOURCE_T>& list);

// Writes `bytes` to `path`; false on failure.
bool pbWriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
