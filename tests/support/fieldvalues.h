// Field values of a database file's record buffer for tests: texts with
// their trailing blanks cut, and whole numbers. Fixtures inherit it.
#pragma once
#include <cstdint>
#include <string>

#include "dbops.h"
#include "number.h"

struct FieldValues {
  static void setText(int32_t file, int32_t field, const std::string& text, int32_t offset = 0, int32_t keep = 0) {
    Set_Field_Value(file, field, text.c_str(), offset, 0, keep);
  }
  static std::string text(int32_t file, int32_t field) {
    char buffer[64] = "";
    Get_Field_Value(file, field, buffer, 0, 0);
    std::string s = buffer;
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  static void setNumber(int32_t file, int32_t field, int32_t value) {
    NUMBER_T n;
    numFromInt(value, &n);
    Set_Field_BCD(file, field, &n);
  }
  static int32_t number(int32_t file, int32_t field) {
    NUMBER_T n;
    numClear(&n);
    Get_Field_BCD(file, field, &n);
    return numToInt(&n);
  }
};
