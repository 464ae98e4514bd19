// Program-image builder: layout of the header, segments and symbol table.
#include "progbuilder.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "pewriter.h"

namespace {
// One byte less than the text area, so that setText leaves a zero behind even the longest text.
const uint32_t HEADER_TEXT_MAX = 79;       // the text ends before the system integers at 80
const uint32_t FORMAT_DEFAULT = PROG_FORMAT;
const int16_t VERSION_DEFAULT[4] = {6, 1, 1, 2};
const uint8_t MARK_252 = 1, MARK_253 = 41;
// Sizes of a struct value and an array value themselves. addStruct and addArray put a 4-byte
// descriptor offset in front, so the variables take 16 and 24 bytes.
const uint32_t STRUCT_VALUE_SIZE = 12, ARRAY_VALUE_SIZE = 20;
// The message index follows directly after the bucket heads of the symbol table, which take 4
// bytes each.
const uint32_t MESSAGE_INDEX_AT = PROG_SYMBOL_BUCKETS * 4;

// Stores the low byte first, whatever the alignment of p; the caller makes sure that two bytes are
// there.
void pbPut16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void pbPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Rounds up: 0 bytes need 0 blocks, 1 byte needs 1, and a full block plus 1 byte needs 2. For a
// size that is no multiple of the block size this is also the number of the next block to start.
uint32_t pbBlocks(size_t bytes) { return uint32_t((bytes + PROG_BLOCK_SIZE - 1) / PROG_BLOCK_SIZE); }

// Appends `bytes` at the next block boundary of `img`; answers its block.
uint32_t pbPlace(std::vector<uint8_t>& img, const uint8_t* bytes, size_t size) {
  // The block number has to be taken before the resize pads the image to that boundary. With size
  // 0 only the padding is added, so the next piece placed gets the same block number. The insert
  // may move the buffer, so pointers into img are stale after a call.
  const uint32_t block = pbBlocks(img.size());
  img.resize(size_t(block) * PROG_BLOCK_SIZE, 0);
  img.insert(img.end(), bytes, bytes + size);
  return block;
}
}  // namespace

OPERAND_T pbOperand(uint8_t opClass, int32_t value, uint8_t type) {
  OPERAND_T op;
  op.value = value;
  op.opClass = opClass;
  op.type = type;
  return op;
}

OPERAND_T pbNone() { return pbOperand(PB_CLASS_NONE, 0, 0); }
OPERAND_T pbConst(int32_t value) { return pbOperand(PB_CLASS_CONSTANT, value, PB_INTEGER); }
OPERAND_T pbSysint(int32_t index, uint8_t type) { return pbOperand(PB_CLASS_SYSINT, index, type); }
// Shares its class with pbSysint; only the LOGICAL type tells an indicator from a system integer
// of the same number.
OPERAND_T pbIndicator(int32_t number) { return pbOperand(PB_CLASS_SYSINT, number, PB_LOGICAL); }
OPERAND_T pbData(uint32_t offset, uint8_t type) { return pbOperand(PB_CLASS_DATA, int32_t(offset), type); }
OPERAND_T pbStack(int32_t cell, uint8_t type) { return pbOperand(PB_CLASS_STACK, cell, type); }
OPERAND_T pbExpression(uint32_t offset, uint8_t type) {
  return pbOperand(PB_CLASS_EXPRESSION, int32_t(offset), type);
}

// Size of a variable's form in the data area; the mask ignores bit 7 of the type. A result of 0
// means that the type has no such form, and addVariable then allocates nothing. STRING gives the 4
// bytes it takes inside a struct or array, since addVariable sends string variables to addString
// instead.
uint32_t pbTypeSize(uint8_t type) {
  switch (type & 0x7F) {
    case PB_STRING: return 4;
    case PB_NUMBER: case PB_DATE: return 12;
    case PB_BIGINT: case PB_UBIGINT: case PB_CURRENCY: case PB_REAL: return 8;
    case PB_FLOAT: case PB_ADDRESS: case PB_UINTEGER: return 4;
    case PB_TIME: return 6;
    case PB_DATETIME: case PB_TIMESPAN: case PB_VARIANT: return 16;
    case PB_CHAR: case PB_UCHAR: case PB_BOOLEAN: return 1;
    case PB_SHORT: case PB_USHORT: return 2;
    case PB_DECIMAL: return 17;
    case PB_ROWID: return 8;   // length and a 32-bit pointer
    default: return 0;         // INTEGER, LOGICAL, 23, struct, array
  }
}

enum : uint32_t { PH_COMPILER_VERSION = 208 };

// Starts from the length, then multiplies by 3 and adds each byte, wrapping at 32 bits. "AB" gives
// 2, then 2 * 3 + 65 = 71, then 71 * 3 + 66 = 279. The unsigned char matters: bytes above 127 must
// add a positive value, whatever the host's plain char is.
uint32_t pbSymbolHash(const std::string& name) {
  uint32_t h = uint32_t(name.size());
  for (unsigned char c : name) h = h * 3 + c;
  return h;
}

// Starts from a zeroed header with default format, version and marks. Counts and block numbers are
// not kept here; image() writes them into its own copy once the layout is known.
ProgBuilder::ProgBuilder() {
  memset(header_, 0, sizeof header_);
  pbPut32(header_ + PH_FORMAT, FORMAT_DEFAULT);
  for (int i = 0; i < 4; i++) pbPut16(header_ + PH_VERSION + 2 * i, uint16_t(VERSION_DEFAULT[i]));
  header_[PH_MARK_252] = MARK_252;
  header_[PH_MARK_253] = MARK_253;
}

void ProgBuilder::setText(const std::string& text) {
  // Clears the whole area first, so a shorter text leaves no rest of an earlier, longer one.
  memset(header_ + PH_TEXT, 0, HEADER_TEXT_MAX + 1);
  memcpy(header_ + PH_TEXT, text.data(), text.size() < HEADER_TEXT_MAX ? text.size() : HEADER_TEXT_MAX);
}

void ProgBuilder::setFormat(uint32_t format) { pbPut32(header_ + PH_FORMAT, format); }

// A word number outside 0 to 3 is ignored without notice.
void ProgBuilder::setVersion(int word, int16_t value) {
  if (word >= 0 && word < 4) pbPut16(header_ + PH_VERSION + 2 * word, uint16_t(value));
}

void ProgBuilder::setMarks(uint8_t mark252, uint8_t mark253) {
  header_[PH_MARK_252] = mark252;
  header_[PH_MARK_253] = mark253;
}

// The header holds two separate runs, 20 to 38 and 40 to 61; 39 and numbers outside both runs are
// dropped silently. Index 25, for example, lands 4 * 5 = 20 bytes after PH_SYSINT_20.
void ProgBuilder::setSysint(uint32_t index, int32_t value) {
  if (index >= 20 && index <= 38) pbPut32(header_ + PH_SYSINT_20 + 4 * (index - 20), uint32_t(value));
  if (index >= 40 && index <= 61) pbPut32(header_ + PH_SYSINT_40 + 4 * (index - 40), uint32_t(value));
}

void ProgBuilder::setTrapLine(int32_t line) { pbPut32(header_ + PH_TRAP_LINE, uint32_t(line)); }
void ProgBuilder::setSysintHigh(uint32_t highest) { pbPut32(header_ + PH_SYSINT_HIGH, highest); }

// Both fields are overwritten if pbAddResources later runs on the finished image.
void ProgBuilder::setResource(uint32_t directory, uint32_t value) {
  pbPut32(header_ + PH_RESOURCE_DIR, directory);
  pbPut32(header_ + PH_RESOURCE_VALUE, value);
}

void ProgBuilder::setPrintTable(const uint8_t bytes[8]) { memcpy(header_ + PH_PRINT_TABLE, bytes, 8); }
// A negative value makes image() derive the highest id from the message names.
void ProgBuilder::setMessageHigh(int32_t highest) { messageHigh_ = highest; }

// The set functions only record an override by offset; image() applies it after its own header
// fields, so it wins over the computed layout. A second call for the same offset replaces the
// whole earlier entry: set32 and then set8 at one offset leaves a single overridden byte.
void ProgBuilder::set8(uint32_t offset, uint8_t value) { overrides_[offset] = {value}; }

void ProgBuilder::set16(uint32_t offset, uint16_t value) {
  overrides_[offset] = {uint8_t(value), uint8_t(value >> 8)};
}

void ProgBuilder::set32(uint32_t offset, uint32_t value) {
  overrides_[offset] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

COMMAND_T ProgBuilder::record(int16_t code, OPERAND_T op1, OPERAND_T op2, std::vector<uint8_t> tests) {
  COMMAND_T c;
  // Zeroes the record first, so unused test slots are 0. The records are later copied into the
  // image byte for byte.
  memset(&c, 0, sizeof c);
  c.op1 = op1;
  c.op2 = op2;
  // Only three test slots exist; further tests are dropped.
  for (size_t i = 0; i < tests.size() && i < 3; i++) c.test[i] = tests[i];
  c.code = code;
  return c;
}

uint32_t ProgBuilder::add(int16_t code, OPERAND_T op1, OPERAND_T op2, std::vector<uint8_t> tests) {
  const uint32_t line = nextLine();
  at(line, record(code, op1, op2, std::move(tests)));
  return line;
}

void ProgBuilder::at(uint32_t line, const COMMAND_T& rec) {
  if (commands_.size() <= line) commands_.resize(line + 1, record(0));
  commands_[line] = rec;
}

// Creates the line if it is not there yet. The reference holds only until commands_ grows again
// through add, at or another call of this method.
COMMAND_T& ProgBuilder::command(uint32_t line) {
  if (commands_.size() <= line) commands_.resize(line + 1, record(0));
  return commands_[line];
}

// Answers a 1-based offset, which leaves 0 free to mean "none" in descriptors and in the result of
// addVariable. A null pointer reserves `size` zero bytes. The bytes must not lie in data_ itself,
// because the insert may move them.
uint32_t ProgBuilder::addBytes(const void* bytes, uint32_t size) {
  const uint32_t offset = uint32_t(data_.size()) + 1;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (p) data_.insert(data_.end(), p, p + size);
  else data_.resize(data_.size() + size, 0);
  return offset;
}

uint32_t ProgBuilder::addString(uint32_t maxLength, const std::string& initial) {
  // Maximum length, current length, the characters and a final zero. A maximum of 5 takes 8 + 5 +
  // 1 = 14 bytes, and a longer initial text is cut to 5 characters.
  std::vector<uint8_t> v(8 + size_t(maxLength) + 1, 0);
  const uint32_t n = uint32_t(initial.size() < maxLength ? initial.size() : maxLength);
  pbPut32(&v[0], maxLength);
  pbPut32(&v[4], n);
  memcpy(&v[8], initial.data(), n);
  return addBytes(v);
}

uint32_t ProgBuilder::addVariable(uint8_t type) {
  // Strings need their two length words, so even a maximum of 0 takes 9 bytes, not the 4 that
  // pbTypeSize gives.
  if ((type & 0x7F) == PB_STRING) return addString(0);
  const uint32_t size = pbTypeSize(type);
  return size ? addBytes(nullptr, size) : 0;
}

uint32_t ProgBuilder::addReal(double value) {
  uint8_t b[8];
  memcpy(b, &value, 8);   // the host is little-endian, as the image is
  return addBytes(b, 8);
}

// The offset answered is that of the descriptor word; the zeroed struct value starts 4 bytes
// later. Nothing is aligned here, so a caller that needs alignment calls alignData first.
uint32_t ProgBuilder::addStruct(uint32_t descriptorOffset) {
  std::vector<uint8_t> v(4 + STRUCT_VALUE_SIZE, 0);
  pbPut32(&v[0], descriptorOffset);
  return addBytes(v);
}

uint32_t ProgBuilder::addArray(uint32_t descriptorOffset) {
  std::vector<uint8_t> v(4 + ARRAY_VALUE_SIZE, 0);
  pbPut32(&v[0], descriptorOffset);
  return addBytes(v);
}

// Overwrites bytes already in the data area and extends it with zeros if the range reaches past
// the end. Offset 0 stands for no variable and is ignored.
void ProgBuilder::patchData(uint32_t offset, const void* bytes, uint32_t size) {
  if (offset == 0) return;
  if (data_.size() < size_t(offset - 1) + size) data_.resize(size_t(offset - 1) + size, 0);
  memcpy(&data_[offset - 1], bytes, size);
}

// Size of a value inside a struct or array. It differs from pbTypeSize for INTEGER, LOGICAL and
// arrays, which have a size here but no plain form in the data area.
uint32_t pbElementSize(uint8_t type) {
  switch (type & 0x7F) {
    case PB_INTEGER: return 4;
    case PB_LOGICAL: return 1;
    case PB_ARRAY: return ARRAY_VALUE_SIZE;
    default: return pbTypeSize(type);
  }
}

// Pads to a multiple of 4 counted from the start of the area. As offsets are 1-based, an aligned
// item has an offset such as 1, 5 or 9: with 5 bytes used, the padding goes to 8 and the next
// offset is 9.
void ProgBuilder::alignData() {
  while (data_.size() % 4) data_.push_back(0);
}

// Works out a member's size by reading back descriptors already stored in data_, so a nested
// descriptor must be added before the one that uses it. Words outside the area read as 0, so a
// struct with a missing descriptor gets size 0.
uint32_t ProgBuilder::descSize(uint8_t type, uint32_t descriptor) const {
  auto word = [&](uint32_t at) {
    uint32_t w = 0;
    if (descriptor >= 1 && size_t(descriptor - 1) + at + 4 <= data_.size()) memcpy(&w, &data_[descriptor - 1 + at], 4);
    return w;
  };
  // Word 4 of a struct descriptor is the total size that addStructDesc stored there.
  if ((type & 0x7F) == PB_STRUCT) return word(4);
  if ((type & 0x7F) != PB_ARRAY) return pbElementSize(type);
  // The element size times each dimension: INTEGER elements with dimensions 3 and 5 give 4 * 3 * 5
  // = 60. One dimension of 0 makes the whole array dynamic, whatever the others are. An array as
  // element counts with the fixed array value size.
  uint64_t size = word(0) == PB_STRUCT ? descSize(PB_STRUCT, word(4)) : pbElementSize(uint8_t(word(0)));
  for (uint32_t d = 0; d < word(12); d++) {
    if (word(16 + 4 * d) == 0) return 4;   // dynamic: a pointer to a heap array
    size *= word(16 + 4 * d);
  }
  return uint32_t(size);
}

uint32_t ProgBuilder::addStructDesc(const std::string& name, const std::vector<PB_MEMBER_T>& members) {
  uint32_t nameOffset = 0;
  alignData();
  if (!name.empty()) {
    nameOffset = addBytes(name.c_str(), uint32_t(name.size() + 1));
    alignData();
  }
  // The descriptor is built in a local buffer because the member names go into data_ in the
  // meantime; it has to follow them as one unbroken piece.
  std::vector<uint8_t> d(16 + 16 * members.size(), 0);
  for (size_t m = 0; m < members.size(); m++)
    if (!members[m].name.empty()) {
      // The name offset of member m sits in the word just before its own record: for member 0 that
      // is the last word of the 16-byte head, for later members the last word of the preceding
      // record.
      pbPut32(&d[12 + 16 * m], addBytes(members[m].name.c_str(), uint32_t(members[m].name.size() + 1)));
      alignData();
    }
  uint32_t at = 0;
  for (size_t m = 0; m < members.size(); m++) {
    uint8_t* r = &d[16 + 16 * m];
    r[0] = members[m].type;
    pbPut32(r + 4, members[m].descriptor);
    // Members are packed without padding: CHAR followed by INTEGER gives offsets 0 and 1 and a
    // total size of 5.
    pbPut32(r + 8, at);
    at += descSize(members[m].type, members[m].descriptor);
  }
  pbPut32(&d[0], nameOffset);
  pbPut32(&d[4], at);
  pbPut32(&d[8], uint32_t(members.size()));
  uint32_t offset = addBytes(d);
  if (!name.empty()) {
    std::string upper = name;
    for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    // The symbol makes the descriptor findable by its upper-case name; its value is "STR" and the
    // decimal offset, such as "STR41". Unnamed descriptors get no symbol.
    addSymbol("_STRUCT_" + upper, "STR" + std::to_string(offset));
  }
  return offset;
}

// Type, element descriptor and number of dimensions fill a 16-byte head, followed by one word for
// each dimension. descSize reads the same positions, so the two must change together.
uint32_t ProgBuilder::addArrayDesc(uint8_t elementType, uint32_t elementDescriptor, const std::vector<uint32_t>& dims) {
  alignData();
  std::vector<uint8_t> d(16 + 4 * dims.size(), 0);
  d[0] = elementType;
  pbPut32(&d[4], elementDescriptor);
  pbPut32(&d[12], uint32_t(dims.size()));
  for (size_t i = 0; i < dims.size(); i++) pbPut32(&d[16 + 4 * i], dims[i]);
  return addBytes(d);
}

// A 16-byte head with the variable's class, index, descriptor and item count, then one 8-byte slot
// for each operand. The slots are filled by raw copy, so OPERAND_T must not be larger than 8
// bytes.
uint32_t ProgBuilder::addElementRef(uint8_t varClass, int32_t varIndex, uint32_t descriptor,
                                    const std::vector<OPERAND_T>& items) {
  std::vector<uint8_t> r(16 + 8 * items.size(), 0);
  r[0] = varClass;
  pbPut32(&r[4], uint32_t(varIndex));
  pbPut32(&r[8], descriptor);
  pbPut32(&r[12], uint32_t(items.size()));
  for (size_t i = 0; i < items.size(); i++) memcpy(&r[16 + 8 * i], &items[i], sizeof(OPERAND_T));
  return addBytes(r);
}

// Positions here count from 0, unlike the 1-based offsets of addBytes. A null pointer again
// reserves zero bytes.
uint32_t ProgBuilder::addArgList(const void* bytes, uint32_t size) {
  const uint32_t at = uint32_t(argList_.size());
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  if (p) argList_.insert(argList_.end(), p, p + size);
  else argList_.resize(argList_.size() + size, 0);
  return at;
}

uint32_t ProgBuilder::addArgWords(const std::vector<int32_t>& words) {
  std::vector<uint8_t> v(words.size() * 4);
  for (size_t i = 0; i < words.size(); i++) pbPut32(&v[4 * i], uint32_t(words[i]));
  return addArgList(v.data(), uint32_t(v.size()));
}

// Field numbers start at 1, so the number answered is the new size of the list.
uint32_t ProgBuilder::addField(const PB_FIELD_T& f) {
  fields_.push_back(f);
  return uint32_t(fields_.size());
}

// Number 0 is treated as 1, and missing fields up to the number are created. The reference ends
// with the next growth of fields_.
PB_FIELD_T& ProgBuilder::field(uint32_t number) {
  if (number == 0) number = 1;
  if (fields_.size() < number) fields_.resize(number);
  return fields_[number - 1];
}

uint32_t ProgBuilder::addPage(const PB_PAGE_T& p) {
  pages_.push_back(p);
  return uint32_t(pages_.size());
}

PB_PAGE_T& ProgBuilder::page(uint32_t number) {
  if (number == 0) number = 1;
  if (pages_.size() < number) pages_.resize(number);
  return pages_[number - 1];
}

// Turns each run of "_" into a field at its place in the text. "Name: ___\nAge: __" gives a field
// at row 0, column 6, length 3 and one at row 1, column 5, length 2, with a page height of 2.
// Page, row, column and length of `proto` are replaced; its other values go to every field.
uint32_t ProgBuilder::addTextPage(const std::string& text, const PB_FIELD_T& proto) {
  PB_PAGE_T p;
  p.text = text;
  p.hasText = true;
  // The page is added last, so its number must be foreseen here for the fields to refer to it.
  const int16_t number = int16_t(pages_.size() + 1);
  p.firstField = uint16_t(fields_.size() + 1);
  uint8_t row = 0, column = 0;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '_') {
      size_t run = 0;
      while (i + run < text.size() && text[i + run] == '_' && run < 255) run++;
      // A field's length is one byte, so a run stops at 255: 300 underscores become two adjoining
      // fields of 255 and 45.
      PB_FIELD_T f = proto;
      f.page = number;
      f.row = row;
      f.column = column;
      f.length = uint8_t(run);
      addField(f);
      i += run;
      column = uint8_t(column + run);
    } else {
      if (text[i] == '\n') {
        row++;
        column = 0;
      } else {
        column++;
      }
      i++;
    }
  }
  // Without any field the last number is one below the first, for example 5 and 4, which marks an
  // empty range.
  p.lastField = uint16_t(fields_.size());
  uint16_t rows = 1;
  for (char c : text) rows = uint16_t(rows + (c == '\n'));
  p.height = rows;
  return addPage(p);
}

// Fields get only page and length here; row and column stay as in `proto`. An empty list gives an
// empty range as in addTextPage.
uint32_t ProgBuilder::addPlainPage(const std::vector<uint8_t>& lengths, const PB_FIELD_T& proto) {
  PB_PAGE_T p;
  const int16_t number = int16_t(pages_.size() + 1);
  p.firstField = uint16_t(fields_.size() + 1);
  for (uint8_t len : lengths) {
    PB_FIELD_T f = proto;
    f.page = number;
    f.length = len;
    addField(f);
  }
  p.lastField = uint16_t(fields_.size());
  return addPage(p);
}

void ProgBuilder::addSymbol(const std::string& name, const std::string& value) {
  symbols_.emplace_back(name, value);
}

void ProgBuilder::setMessageName(int32_t id, const std::string& name) { messages_[id] = name; }

// Unlike the overrides, a patch may reach past the end of the image and then enlarges it.
void ProgBuilder::patch(uint32_t offset, const std::vector<uint8_t>& bytes) {
  patches_.emplace_back(offset, bytes);
}

std::vector<uint8_t> ProgBuilder::image() {
  // Every call lays the image out afresh, so the previous layout has to go; page text blocks would
  // otherwise pile up in it.
  layout_ = PB_LAYOUT_T{};
  std::vector<uint8_t> img(header_, header_ + PROG_HEADER_SIZE);

  // Commands: lines 0 .. highest.
  if (commands_.empty()) commands_.resize(1, record(0));
  const uint32_t highest = uint32_t(commands_.size() - 1);
  layout_.commandBlock =
      pbPlace(img, reinterpret_cast<const uint8_t*>(commands_.data()), commands_.size() * sizeof(COMMAND_T));

  // Data area and argument list: count = bytes used, count + 1 bytes written.
  std::vector<uint8_t> data = data_;
  // The extra byte goes into a copy, so data_ keeps its size and the header count stays the number
  // of bytes used.
  data.push_back(0);
  layout_.dataBlock = pbPlace(img, data.data(), data.size());
  if (!argList_.empty()) {
    std::vector<uint8_t> args = argList_;
    args.push_back(0);
    layout_.argListBlock = pbPlace(img, args.data(), args.size());
  }

  // Form fields: record 0 scratch, then field 1 .. highest.
  std::vector<uint8_t> fields((fields_.size() + 1) * PROG_FORM_FIELD_SIZE, 0);
  for (size_t i = 0; i < fields_.size(); i++) {
    const PB_FIELD_T& f = fields_[i];
    uint8_t* r = &fields[(i + 1) * PROG_FORM_FIELD_SIZE];
    pbPut32(r + 0, f.bufferOffset);
    pbPut32(r + 4, f.checkOffset);
    pbPut32(r + 8, f.flags);
    pbPut16(r + 12, uint16_t(f.page));
    r[14] = f.itemFlags;
    r[15] = f.colour;
    r[16] = f.row;
    r[17] = f.column;
    r[18] = f.length;
    r[19] = f.kind;
    r[20] = f.valueType;
    memcpy(r + 21, f.spare, 3);
  }
  // Written even when there are no fields, as record 0 is then still there.
  layout_.fieldBlock = pbPlace(img, fields.data(), fields.size());

  // Pages: the records first (texts follow, so the blocks are known after).
  std::vector<uint8_t> pages((pages_.size() + 1) * PROG_PAGE_RECORD_SIZE, 0);
  layout_.pageBlock = pbPlace(img, pages.data(), pages.size());
  for (size_t i = 0; i < pages_.size(); i++) {
    const PB_PAGE_T& p = pages_[i];
    uint16_t block = p.block, length = p.length;
    // A page with fixedBlock set keeps the block and length it was given, and its text is not
    // written.
    if (p.hasText && !p.fixedBlock) {
      block = uint16_t(pbPlace(img, reinterpret_cast<const uint8_t*>(p.text.data()), p.text.size()));
      length = uint16_t(p.text.size());
    }
    layout_.pageTextBlock.push_back(block);
    // Record 0 is scratch; page n is record n.
    uint8_t* r = &img[size_t(layout_.pageBlock) * PROG_BLOCK_SIZE + (i + 1) * PROG_PAGE_RECORD_SIZE];
    // The record pointer is taken again for each page, after its text is placed, because pbPlace
    // may move the image buffer.
    pbPut16(r + 0, block);
    pbPut16(r + 2, length);
    pbPut16(r + 4, p.height);
    pbPut16(r + 6, p.firstField);
    pbPut16(r + 8, p.lastField);
    // Bit 0 follows hasText, whatever the caller put into the flags; the other bits pass through.
    r[10] = uint8_t((p.flags & ~1u) | (p.hasText ? 1 : 0));
    r[11] = p.column;
    r[12] = p.row;
    r[13] = p.windowColour;
    r[14] = p.pageColour;
    r[15] = p.width;
  }

  // Symbol table.
  int32_t msgHigh = messageHigh_;
  // Takes the largest id, and at least 0. Ids 3 and 7 give 7, so the index below has 8 words, 32
  // bytes, with 0 for ids without a name.
  if (msgHigh < 0) msgHigh = messages_.empty() ? 0 : (messages_.rbegin()->first > 0 ? messages_.rbegin()->first : 0);
  if (!symbols_.empty() || !messages_.empty() || forceSymbols_) {
    const uint32_t indexSize = uint32_t(msgHigh + 1) * 4;
    std::vector<uint8_t> table(MESSAGE_INDEX_AT + indexSize, 0);
    // Bucket heads and index are placed as zeros first and filled in while the entries are
    // appended, because their offsets are not known earlier.
    const uint32_t block = pbPlace(img, table.data(), table.size());
    const uint32_t base = block * PROG_BLOCK_SIZE;
    layout_.symbolBlock = block;
    layout_.symbolOffset = base;
    layout_.entriesOffset = uint32_t(img.size());
    // Entries of each bucket in turn, ascending; a bucket head names its first.
    std::vector<std::vector<size_t>> byBucket(PROG_SYMBOL_BUCKETS);
    for (size_t i = 0; i < symbols_.size(); i++) byBucket[pbSymbolBucket(symbols_[i].first)].push_back(i);
    for (uint32_t b = 0; b < PROG_SYMBOL_BUCKETS; b++) {
      for (size_t n = 0; n < byBucket[b].size(); n++) {
        const auto& s = symbols_[byBucket[b][n]];
        // Offsets are counted from the start of the image, not of the table. The head of an empty
        // bucket stays 0.
        const uint32_t at = uint32_t(img.size());
        if (n == 0) pbPut32(&img[base + 4 * b], at);
        layout_.entryOffset.emplace(s.first, at);
        img.insert(img.end(), s.first.begin(), s.first.end());
        img.push_back(0);
        img.insert(img.end(), s.second.begin(), s.second.end());
        img.push_back(0);
      }
    }
    layout_.endMarkOffset = uint32_t(img.size());
    img.push_back(PB_SYMBOL_END);
    for (const auto& m : messages_) {
      const uint32_t at = uint32_t(img.size());
      layout_.messageOffset[m.first] = at;
      // With a highest id set by hand, names outside the index are still written but get no index
      // word; the check keeps the write inside the table.
      if (m.first >= 0 && m.first <= msgHigh) pbPut32(&img[base + MESSAGE_INDEX_AT + 4 * uint32_t(m.first)], at);
      img.insert(img.end(), m.second.begin(), m.second.end());
      img.push_back(0);
    }
  }
  // Pads the last block, so the image size is a whole number of blocks before overrides, patches
  // and truncation.
  img.resize(size_t(pbBlocks(img.size())) * PROG_BLOCK_SIZE, 0);

  // Header fields the layout decides.
  pbPut32(&img[PH_COMMAND_COUNT], highest);
  pbPut32(&img[PH_DATA_COUNT], uint32_t(data_.size()));
  pbPut32(&img[PH_PAGE_COUNT], uint32_t(pages_.size()));
  pbPut32(&img[PH_FIELD_COUNT], uint32_t(fields_.size()));
  pbPut32(&img[PH_ARGLIST_COUNT], uint32_t(argList_.size()));
  pbPut32(&img[PH_COMMAND_BLOCK], layout_.commandBlock);
  pbPut32(&img[PH_DATA_BLOCK], layout_.dataBlock);
  pbPut32(&img[PH_FIELD_BLOCK], layout_.fieldBlock);
  pbPut32(&img[PH_PAGE_BLOCK], layout_.pageBlock);
  pbPut32(&img[PH_SYMBOL_BLOCK], layout_.symbolBlock);
  pbPut32(&img[PH_ARGLIST_BLOCK], layout_.argListBlock);
  pbPut32(&img[PH_MESSAGE_COUNT], uint32_t(msgHigh));
  pbPut32(&img[PH_COMPILER_VERSION], 12);   // the compiler version the debugger checks
  pbPut32(&img[PH_COMPILER_VERSION + 4], 0);
  layout_.size = uint32_t(img.size());

  // The order counts: overrides replace the computed header fields, patches replace overrides, and
  // truncation comes last so that neither can lengthen the result again. Override bytes beyond the
  // end are skipped.
  for (const auto& o : overrides_)
    for (size_t i = 0; i < o.second.size() && o.first + i < img.size(); i++) img[o.first + i] = o.second[i];
  for (const auto& p : patches_) {
    if (img.size() < size_t(p.first) + p.second.size()) img.resize(size_t(p.first) + p.second.size(), 0);
    memcpy(&img[p.first], p.second.data(), p.second.size());
  }
  if (hasTruncate_ && truncate_ < img.size()) img.resize(truncate_);
  return img;
}

std::vector<uint8_t> ProgBuilder::peFile() { return peWrapImage(image()); }

bool pbWriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition, so the file is closed even after a short write. Its
  // result matters too, since buffered bytes may fail to reach the disk only then.
  return fclose(f) == 0 && ok;
}

// Appends each resource as header blocks and data from a block boundary, chained by distances in
// blocks. With an image of 10 blocks and a first resource of one header and one data block, the
// resources start at blocks 10 and 12 and the first one's distance is 2. The last distance stays
// 0. Answers the start blocks in list order.
std::vector<uint32_t> pbAddResources(std::vector<uint8_t>& image, const std::vector<PB_RESOURCE_T>& list) {
  const uint32_t NUMBER = 20, DISTANCE = 22, LINE_END = 24, CR = 26, END_OF_FILE = 28, TEXT_MODE = 30,
                 CRLF = 32, NAME = 36, NAME_SIZE = 92;
  std::vector<uint32_t> blocks;
  // Makes sure that the two resource fields written at the end lie inside the image.
  if (image.size() < PROG_HEADER_SIZE) image.resize(PROG_HEADER_SIZE, 0);
  int32_t highest = 0;
  for (const PB_RESOURCE_T& r : list) {
    const uint32_t block = pbBlocks(image.size());
    // A header count of 0 is stored as 0 below but still takes one block, as the header fields
    // need room.
    const uint32_t blocksUsed = (r.headerBlocks ? r.headerBlocks : 1) + pbBlocks(r.data.size());
    image.resize(size_t(block + blocksUsed) * PROG_BLOCK_SIZE, 0);
    // Taken after the resize, which may move the buffer.
    uint8_t* h = image.data() + size_t(block) * PROG_BLOCK_SIZE;
    pbPut32(h + 8, r.headerBlocks);
    pbPut32(h + 12, uint32_t(r.data.size()));
    pbPut32(h + 16, uint32_t(r.value));
    pbPut16(h + NUMBER, uint16_t(r.number));
    pbPut16(h + LINE_END, uint16_t(r.lineEnd));
    pbPut16(h + CR, uint16_t(r.carriageReturn));
    pbPut16(h + END_OF_FILE, uint16_t(r.endOfFile));
    pbPut16(h + TEXT_MODE, uint16_t(r.textMode));
    h[CRLF] = r.crlf;
    // A name of 92 bytes or more fills the area without a closing zero; a shorter one ends in the
    // zeros of the new block.
    memcpy(h + NAME, r.name.data(), r.name.size() < NAME_SIZE ? r.name.size() : NAME_SIZE);
    memcpy(h + size_t(r.headerBlocks ? r.headerBlocks : 1) * PROG_BLOCK_SIZE, r.data.data(), r.data.size());
    if (!blocks.empty()) {
      uint8_t* previous = image.data() + size_t(blocks.back()) * PROG_BLOCK_SIZE;
      pbPut16(previous + DISTANCE, uint16_t(block - blocks.back()));
    }
    blocks.push_back(block);
    if (r.number > highest) highest = r.number;
  }
  // An empty list writes 0 to both fields and so clears whatever setResource had put there.
  pbPut32(image.data() + PH_RESOURCE_DIR, blocks.empty() ? 0 : blocks.front());
  pbPut32(image.data() + PH_RESOURCE_VALUE, uint32_t(highest));
  return blocks;
}
