// Icode references: how the runtime and the debug information name program
// data in expression texts. An icode is "|", a class letter (S and R
// locals and arguments, F field references, V and G globals, C constants),
// a type letter and a signed decimal number ("|SI-2", "|VS120", "|GB12");
// a constant's type letter is followed by its literal text ("|CI$1F").
#pragma once
#include <cstdint>
#include <string>

namespace expr {
// The number from the fourth character on (a leading "-" allowed). Throws
// logic_error "invalid icode" for a text shorter than 4 characters or not
// starting with "|".
int32_t ParseIcode(const std::string& icode);
// The type id of the type letter (the third character; 23 has no letter).
// Throws logic_error "invalid icode" for fewer than 3 characters or no
// leading "|", runtime_error "invalid icode type" for an unknown letter.
int32_t IcodeType(const std::string& icode);
// The operand class the runtime's expression compiler gives the reference:
// S 11, R 15 (argument-stack cells), V 6 for an INTEGER (a system integer)
// and 4 otherwise (the data area), G 6 for a LOGICAL (an indicator). Throws
// logic_error "invalid icode" for fewer than 2 characters or no leading
// "|", runtime_error "unknown icode class" for any other class or type.
int32_t IcodeOperandClass(const std::string& icode);
}  // namespace expr
