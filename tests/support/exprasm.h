// Expression assembler for tests and benchmarks: writes expression code
// (16-bit words ended by a 0 word) by name, either through the builder
// calls or from text, and places it in a program image's data area.
//
// Text form, one statement per line or separated by ";":
//   label:                    names the position of the next word
//   PUSH TYPE | POP TYPE      push and pop entries
//   CONST TYPE VALUE          row 1: integers (decimal or 0x hex), reals,
//                             "texts" (\n \t \\ \" \xHH), decimal NUMBER,
//                             DATE (a day number) and DECIMAL texts
//   FIELD TYPE FILE FIELD     row 2
//   MESSAGE TYPE M | ROUTINE TYPE R   rows 3 and 4
//   OPERAND TYPE CLASS VALUE OPTYPE   row 5 with an 8-byte operand record
//   VAR TYPE W | STORED TYPE W        rows 6 and 7
//   ROWNAME TYPE              any other row: ADD SUB MUL DIV IAND IOR MIN MAX
//                             NEG LT LE EQ GE GT NE ABS STRING DATE INTEGER
//                             NUMBER REAL ROUND LENGTH OUTPUT
//   ROW R TYPE                a row by number (row 0 and unused columns too)
//   OP NAME|NUMBER            a built-in operation (names as the language
//                             spells them: LOG, UPPERCASE, CONVERT, ...)
//   JUMP L | ANDJUMP L | ORJUMP L | FALSEJUMP L   jumps to a label
//   CONVERT FROM TO           the five-word conversion sequence
//   WORD N                    a raw word
// Types are type names (STRING, NUMBER, INTEGER, ...) or numbers.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "progbuilder.h"

class ExprAsm {
 public:
  ExprAsm& word(int16_t w);
  ExprAsm& push(int32_t type);
  ExprAsm& pop(int32_t type);
  ExprAsm& row(int32_t row, int32_t type);
  ExprAsm& op(int32_t operation);

  // Row 1 constants. constInt: 2-word types take the value, 1-word types
  // (CHAR, UCHAR, SHORT, USHORT, BOOLEAN) its low 16 bits.
  ExprAsm& constInt(int32_t type, int32_t value);
  ExprAsm& constBig(int32_t type, int64_t value);   // BIGINT, UBIGINT, CURRENCY
  ExprAsm& constReal(double value);
  ExprAsm& constFloat(float value);
  ExprAsm& constString(const std::string& text);
  // NUMBER, DATE, DECIMAL, TIME, DATETIME, TIMESPAN: the raw value record.
  ExprAsm& constRecord(int32_t type, const void* record, uint32_t size);
  // NUMBER or DATE from a decimal text ("-12.5"), DECIMAL likewise.
  ExprAsm& constDecimalText(int32_t type, const std::string& text);

  ExprAsm& field(int32_t type, int16_t file, int16_t field);
  ExprAsm& message(int32_t type, int32_t number);
  ExprAsm& routine(int32_t type, int32_t number);
  ExprAsm& operand(int32_t type, const OPERAND_T& op);
  ExprAsm& variable(int32_t type, int32_t w);
  ExprAsm& stored(int32_t type, int32_t offset);
  ExprAsm& output(int32_t type);
  ExprAsm& convert(int32_t from, int32_t to);

  ExprAsm& label(const std::string& name);
  ExprAsm& jump(int32_t operation, const std::string& label);

  // The code with its labels resolved and the 0 word appended; an unknown
  // label leaves its offset 0 and sets error.
  std::vector<int16_t> code();
  std::vector<uint8_t> bytes();
  size_t size() const { return words_.size(); }   // words so far, without the 0 word

  std::string error;

 private:
  void inlineBytes(const void* bytes, uint32_t size);
  std::vector<int16_t> words_;
  std::map<std::string, size_t> labels_;
  std::vector<std::pair<size_t, std::string>> fixups_;
};

// Assembles the text form into `out`; false with out.error set on the first
// error ("statement N: message").
bool exasmAssemble(const std::string& text, ExprAsm& out);
// Assembled code of a text; an error fails with an empty vector and *error set.
std::vector<int16_t> exasmCode(const std::string& text, std::string* error = nullptr);
// Names: a row (1 to 31), a built-in operation (32 to 171), or -1.
int32_t exasmRowByName(const std::string& name);
int32_t exasmOpByName(const std::string& name);
// The 12-byte NUMBER (17-byte DECIMAL) record of a decimal text.
std::vector<uint8_t> exasmDecimalRecord(int32_t type, const std::string& text);
// Places the code (its 0 word included) in the data area; answers its
// 1-based offset.
uint32_t exasmAddToData(ProgBuilder& builder, ExprAsm& code);
