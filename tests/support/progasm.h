// Text assembler for program images: turns ".vxa" text into a ProgBuilder.
//
// One statement per line; ";" starts a comment (outside quotes). Names are
// case-sensitive, command names and keywords are not.
//
// Command line:   [label:] CODE [OPERAND [OPERAND]] [TEST ...]
//   label:        names the line; usable wherever a number is (e.g. const:loop)
//   CODE          a number (decimal, 0x hex, may be negative), a name from
//                 the code table (END, JUMP, GOSUB, RETURN, MOVE, INC, ... see
//                 progasm.cpp; extend with pasmAddCodeName), or a compare
//                 code CMP/IND/C[/NOT] = 0x4000 | IND << 6 | C (| 0x2000)
//   OPERAND       none | const:V | sysint:V | ind:V (class 6, LOGICAL)
//                 | data:V (class 4; a data name also gives its type)
//                 | stack:V | stackref:V | expr:V | form:V | formnum:V
//                 | formreal:V | indicator:N (class 14, type N)
//                 | field:FILE.FIELD (class 1) | class:C:V (any class)
//                 optionally followed by /TYPE (a type name such as STRING,
//                 NUMBER, INTEGER, LOGICAL, or a number) and /INDIRECT.
//                 V is a number, a label, a data name or an argument-list name.
//                 Default types: const, sysint, stack INTEGER; ind LOGICAL;
//                 data:NAME the declared type; otherwise 0.
//   TEST          [N] indicator N must be on, [!N] must be off; at most
//                 three, in order; [N,!M] puts several in one bracket.
//   Lines are numbered 1, 2, ... in the order the command lines appear.
//
// Directives:
//   .title "text"              header text (the title is the part before ",")
//   .header FIELD value        FIELD: format, mark252, mark253, version0..3,
//                              trapline, sysinthigh, resourcedir,
//                              resourcevalue, messagehigh, or (written over
//                              the layout, for broken images) commandcount,
//                              datacount, pagecount, fieldcount,
//                              arglistcount, commandblock, datablock,
//                              fieldblock, pageblock, symbolblock,
//                              arglistblock, messagecount; or a byte offset
//                              (32-bit value)
//   .sysint N value            header copy of system integer N (20-38, 40-61)
//   .string name MAX ["init"]  STRING variable
//   .number name | .date name  12-byte NUMBER / DATE, zero
//   .real name [value]         8-byte double
//   .var name TYPE             zeroed variable of any type with a data form
//   .bytes name B ...          raw bytes: hex bytes (01 ff) and "texts"
//   .arglist name W ...        32-bit words in the argument-list area; the
//                              name stands for their position (from 0)
//   .structdesc name MEMBER ...  struct descriptor (and its "_STRUCT_" symbol);
//                              MEMBER: a type name, struct:DESC or array:DESC,
//                              NAME=... naming the member
//   .arraydesc name ELEM DIM ... array descriptor; ELEM as MEMBER, DIM 0 dynamic
//   .structvar name DESC       struct variable (aligned); .arrayvar likewise
//   .elemref name VAR DESC [OPERAND ...]  element reference of variable VAR
//                              (data:NAME, stack:N or stackref:N) with the
//                              member numbers and indices as operands;
//                              data:name then loads and stores the element
//   .extern name ID FLAGS "LIBRARY" "FUNCTION" TYPE
//                              the record of the declaration command of an
//                              external function (1356 none const:name):
//                              routine number ID, flags, result type
//   .expr name                 expression code in the data area (expr:name),
//   ...                        its statements in the text form of exprasm.h
//   .endexpr                   one a line up to .endexpr; "OPERAND TYPE WHERE"
//                              takes an operand written as above (sysint:200)
//   .sendlist name OPERAND ... a send command's operand list (a count byte,
//                              then the operands) in the argument-list area;
//                              names in the operands must be defined above
//   .symbol name value         symbol-table entry (value bare or "quoted")
//   .message ID name           message-name index entry
//   .page "text"               page with a text; each "_" run is a field
//   .page                      page without a text; its fields follow as
//   .field LENGTH [key=value]  keys: kind, row, column, colour, flags,
//                              type, check (a data name or offset)
// Debug information (kept in PASM_OUTPUT_T::debug; vxasm -g writes it):
//   every command line gets a line entry with its text line in the source;
//   .source "NAME" [LINE]      the following text lines are lines LINE
//                              (default 1), LINE + 1, ... of file NAME
//   .nolines / .lines          commands get no line entries / again do
//   .local NAME ICODE SCOPE    local symbol (ICODE such as |SI4)
//   .fieldref NAME ICODE SCOPE field reference symbol (ICODE such as |F...)
// Texts take the escapes \n \t \\ \" and \xHH.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "dbgbuilder.h"
#include "progbuilder.h"

struct PASM_OUTPUT_T {
  std::map<std::string, uint32_t> labels;     // line numbers
  std::map<std::string, uint32_t> data;       // 1-based data-area offsets
  std::map<std::string, uint32_t> argLists;   // argument-list positions
  std::string error;                          // "line N: message" on failure
  uint32_t errorLine = 0;                     // source line of the first error
  DbgBuilder debug;                           // source files, line entries, locals
};

// Assembles `source` into `builder`; false with out->error set on the first
// error (the builder then holds a partial program).
// `sourceName` is the first source file of the debug information.
bool pasmAssemble(const std::string& source, ProgBuilder& builder, PASM_OUTPUT_T* out = nullptr,
                  const std::string& sourceName = "source.vxa");

// Reads and assembles a file; a read failure is reported as line 0.
bool pasmAssembleFile(const std::string& path, ProgBuilder& builder, PASM_OUTPUT_T* out = nullptr);

// The code table: answers false for an unknown name; names are stored in
// upper case.
bool pasmCodeByName(const std::string& name, int32_t* code);
void pasmAddCodeName(const std::string& name, int32_t code);

// Type ids by name ("STRING", "NUMBER", ...; case-insensitive), false if unknown.
bool pasmTypeByName(const std::string& name, uint8_t* type);
