// Fixture for the array operations and their built-ins: the struct and array
// fixture, a fresh expression engine, and an object whose class handler
// answers comparisons. The handler reads its two stacked arguments as
// INTEGERs or, for struct elements, member 0, and answers the order of the
// second against the first (LT, EQ, GT) unless a test sets another answer.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "arrayops.h"
#include "expr.h"
#include "mxrun.h"
#include "objects.h"
#include "rand48.h"
#include "structenv.h"
#include "tests/support/exprasm.h"

class ArrayOpsTest : public StructArrTest {
 protected:
  void SetUp() override {
    StructArrTest::SetUp();
    expHooksReset();
    expEngine = EXPR_ENGINE_T{};
    expEngine.maxSize = EXP_AREA_MAX;
    expInit();
    vm.stop = 0;
    objInitTables();
    cls = clsAddClass(compareHandler, 2, 0, 0, 0, -1);
    object = objCreate(nullptr, OBJ_RECORD_SIZE, cls, "", 1, 0, 0);
    ASSERT_NE(object, nullptr);
    calls = 0;
    answer = nullptr;
  }
  void TearDown() override {
    for (ARRAY_VALUE_T* a : owned) {
      arrSetDescriptor(a, nullptr);
      delete a;
    }
    arrSetDescriptor(&valReg.arrayValue, nullptr);
    shutRunHandlers();
    expShutdown();
    expEngine = EXPR_ENGINE_T{};
    expHooksReset();
    StructArrTest::TearDown();
  }

  static constexpr int32_t MSG_COMPARE = 7001;
  ARR_METHOD_T method() const { return ARR_METHOD_T{object->id, MSG_COMPARE}; }

  // The element value the handler reads from a stacked argument.
  static int32_t argumentValue(int32_t v) {
    valLoadLocal(v);
    if (valReg.type == TYPE_STRUCT) {
      const STRUCT_VALUE_T& s = valReg.structValue;
      int32_t m = 0;
      if (s.data) std::memcpy(&m, s.data, 4);
      return m;
    }
    return valReg.integer;
  }
  static int32_t compareHandler(OBJECT_T*, int32_t message, int32_t, int32_t) {
    if (message != MSG_COMPARE) return 0;
    ++calls;
    int32_t first = argumentValue(-3), second = argumentValue(-2);
    if (answer) return answer(first, second);
    return second < first ? 0 : (second == first ? 2 : 4);
  }
  static inline int calls = 0;
  static inline std::function<int32_t(int32_t, int32_t)> answer;

  // A new array of the element type and dimensions (0: dynamic), owned here.
  ARRAY_VALUE_T* make(int32_t type, std::vector<uint32_t> dims = {0}, uint32_t elemDesc = DESC_NONE) {
    uint32_t desc = b.addArrayDesc(uint8_t(type), elemDesc, dims);
    install();
    auto* a = new ARRAY_VALUE_T{};
    arrSetDescriptor(a, arrCopyDataDesc(arrDescAt(desc)));
    owned.push_back(a);
    return a;
  }
  // Dynamic arrays take n elements; fixed ones keep their size.
  static void resizeTo(ARRAY_VALUE_T* a, size_t n) {
    if (arrIsDynamic(a->descriptor)) arrResize(a, int32_t(n));
  }
  static void setInts(ARRAY_VALUE_T* a, const std::vector<int64_t>& v) {
    resizeTo(a, v.size());
    uint32_t size = arrElemSize(a->descriptor);
    for (size_t i = 0; i < v.size(); ++i) std::memcpy(a->data + i * size, &v[i], size);
  }
  static std::vector<int64_t> ints(const ARRAY_VALUE_T* a) {
    std::vector<int64_t> out;
    int32_t type = arrElemType(a->descriptor);
    uint32_t size = arrElemSize(a->descriptor);
    bool isSigned = type == TYPE_INTEGER || type == TYPE_SHORT || type == TYPE_CHAR || type == TYPE_BIGINT ||
                    type == TYPE_CURRENCY;
    for (uint32_t i = 0; a->data && i < a->used / size; ++i) {
      uint64_t u = 0;
      std::memcpy(&u, a->data + size_t(i) * size, size);
      if (isSigned && size < 8 && (u >> (8 * size - 1) & 1)) u |= ~uint64_t(0) << (8 * size);
      out.push_back(int64_t(u));
    }
    return out;
  }
  static void setTexts(ARRAY_VALUE_T* a, const std::vector<std::string>& v) {
    resizeTo(a, v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      valSetText(v[i].data(), uint32_t(v[i].size()));
      valReg.type = TYPE_STRING;
      elemStoreText(a->data + i * 4, v[i].data(), uint32_t(v[i].size()));
    }
  }
  static std::vector<std::string> texts(const ARRAY_VALUE_T* a) {
    std::vector<std::string> out;
    for (uint32_t i = 0; a->data && i < a->used / 4; ++i) {
      const char* block = elemTextPtr(a->data + size_t(i) * 4);
      uint32_t n = 0;
      if (block) std::memcpy(&n, block, 4);
      out.push_back(block ? std::string(block + 4, n) : std::string());
    }
    return out;
  }
  static void setRecords(ARRAY_VALUE_T* a, int32_t type, const std::vector<std::string>& v) {
    resizeTo(a, v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      std::vector<uint8_t> r = exasmDecimalRecord(type, v[i]);
      std::memcpy(a->data + i * r.size(), r.data(), r.size());
    }
  }
  static uint8_t* arrAt(const ARRAY_VALUE_T* a, uint32_t i) { return a->data + size_t(i) * arrElemSize(a->descriptor); }
  // The register's value for a search, count or fill.
  static void registerInt(int32_t type, int32_t v) {
    valReg.integer = v;
    valReg.address = uint32_t(v);
    valReg.type = type;
  }

  std::vector<ARRAY_VALUE_T*> owned;
  int32_t cls = 0;
  OBJECT_T* object = nullptr;
};
