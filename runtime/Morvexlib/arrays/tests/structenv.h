// Fixture for struct and array tests: a data area laid out with the program
// builder, operands naming element references, and release of every struct
// and array variable (and argument-stack cell) at the end so that leak
// checking sees what the values still own.
#pragma once
#include <string>
#include <vector>

#include "structarr.h"
#include "valdata.h"
#include "tests/support/progbuilder.h"
#include "valtestenv.h"

class StructArrTest : public ValueTest {
 protected:
  void TearDown() override {
    argFree();
    for (uint32_t v : structVars) sdtSetDescriptor(structAt(v), nullptr);
    for (uint32_t v : arrayVars) arrSetDescriptor(arrayAt(v), nullptr);
    ValueTest::TearDown();
  }
  uint32_t structVar(uint32_t desc) {
    b.alignData();
    uint32_t v = b.addStruct(desc);
    structVars.push_back(v);
    return v;
  }
  uint32_t arrayVar(uint32_t desc) {
    b.alignData();
    uint32_t v = b.addArray(desc);
    arrayVars.push_back(v);
    return v;
  }
  // An element reference to a data-area variable with constant items.
  uint32_t ref(uint32_t var, uint32_t desc, const std::vector<int32_t>& items = {}, uint8_t varClass = OPERAND_DATA) {
    std::vector<OPERAND_T> ops;
    for (int32_t i : items) ops.push_back(pbConst(i));
    return b.addElementRef(varClass, int32_t(var), desc, ops);
  }
  void install() {
    bytes = b.data();
    bytes.resize(bytes.size() + 4, 0);
    prog.data = bytes.data();
    prog.dataSize = uint32_t(bytes.size());
  }
  uint8_t* at(uint32_t offset) { return bytes.data() + offset - 1; }
  STRUCT_VALUE_T* structAt(uint32_t var) { return reinterpret_cast<STRUCT_VALUE_T*>(at(var) + 4); }
  ARRAY_VALUE_T* arrayAt(uint32_t var) { return reinterpret_cast<ARRAY_VALUE_T*>(at(var) + 4); }

  // Element operands of struct or array type.
  static OPERAND_T sOp(uint32_t r) { return makeOperand(OPERAND_DATA, TYPE_STRUCT, int32_t(r)); }
  static OPERAND_T aOp(uint32_t r) { return makeOperand(OPERAND_DATA, TYPE_ARRAY, int32_t(r)); }
  void storeInt(uint32_t r, int32_t v, int32_t type = TYPE_ARRAY) {
    OPERAND_T op = makeOperand(OPERAND_DATA, type, int32_t(r));
    valReg.integer = v;
    valStore(&op, TYPE_INTEGER);
  }
  int32_t loadInt(uint32_t r, int32_t type = TYPE_ARRAY) {
    OPERAND_T op = makeOperand(OPERAND_DATA, type, int32_t(r));
    valReg.integer = -12345;
    return valGetInt(&op);
  }
  void storeText(uint32_t r, const char* text, int32_t type = TYPE_ARRAY) {
    OPERAND_T op = makeOperand(OPERAND_DATA, type, int32_t(r));
    setText(text);
    valStore(&op, TYPE_STRING);
  }
  std::string loadText(uint32_t r, int32_t type = TYPE_ARRAY) {
    OPERAND_T op = makeOperand(OPERAND_DATA, type, int32_t(r));
    setText("junk");
    valFetch(&op);
    return valReg.type == TYPE_STRING ? std::string(valReg.text) : std::string("<not a text>");
  }
  // Whole-value assignment from one element reference to another.
  void assign(uint32_t to, uint32_t from, int32_t type) {
    OPERAND_T src = makeOperand(OPERAND_DATA, type, int32_t(from));
    OPERAND_T dst = makeOperand(OPERAND_DATA, type, int32_t(to));
    valFetch(&src);
    valStore(&dst, type);
  }
  std::string extra() const { return errState.pending ? std::string(errState.extra) : std::string(); }

  ProgBuilder b;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> structVars, arrayVars;
};
