// Fixture for operator-row tests: the engine fixture plus helpers that run one
// operator over constants and read the result cell back.
#pragma once
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "exprops.h"
#include "exptestenv.h"
#include "typegard_load.h"
#include "valhooks.h"

// A small COM layer for the VARIANT column: 4-byte integers (VT_I4) and texts
// (VT_BSTR, held here by index). Values convert through valConvert.
struct FakeVariants {
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
  static VARIANT_T ofInt(int32_t v) {
    VARIANT_T r{};
    r.vt = VT_I4;
    r.lVal = v;
    return r;
  }
  static VARIANT_T ofText(const std::string& text) {
    VARIANT_T r{};
    r.vt = VT_BSTR;
    int32_t index = int32_t(texts().size());
    texts().push_back(text);
    r.lVal = index;
    return r;
  }
  static int32_t intOf(const VARIANT_T& v) {
    return v.lVal;
  }
  static std::string textOf(const VARIANT_T& v) { return texts()[size_t(intOf(v))]; }

  static int32_t load(const VARIANT_T* v) {
    if (v->vt == VT_BSTR) {
      std::string t = textOf(*v);
      valSetText(t.c_str(), uint32_t(t.size()));
      return TYPE_STRING;
    }
    valReg.integer = intOf(*v);
    return TYPE_INTEGER;
  }
  static void store(VARIANT_T* dst, int32_t from) {
    if (from == TYPE_STRING)
      *dst = ofText(std::string(valReg.text, size_t(valReg.textLength)));
    else
      *dst = ofInt(valReg.integer);
  }
  // Their texts are indexes, not BSTRs: clearing and copying stay plain.
  static void install() {
    opsHooks.variantToValue = load;
    valHooks.valueToVariant = store;
    valHooks.variantClear = [](VARIANT_T* v) {
      if (v) *v = VARIANT_T{};
    };
    valHooks.variantCopy = [](VARIANT_T* dst, const VARIANT_T* src) {
      if (dst && src) *dst = *src;
    };
  }
};

class OpTest : public ExprTest {
 protected:
  void TearDown() override {
    opsHooksReset();
    ExprTest::TearDown();
  }
  // "CONST t l; CONST t r; ROW t; OUTPUT out" (r omitted for a unary row).
  static std::string binary(const std::string& type, const std::string& left, const std::string& row,
                            const std::string& right, const std::string& out = "INTEGER") {
    return "CONST " + type + " " + left + "; CONST " + type + " " + right + "; " + row + " " + type +
           "; OUTPUT " + out;
  }
  static std::string unary(const std::string& type, const std::string& value, const std::string& row,
                           const std::string& out = "INTEGER") {
    return "CONST " + type + " " + value + "; " + row + " " + type + "; OUTPUT " + out;
  }
  // Runs a text from a clean error state; answers the pending error.
  int runFresh(const std::string& text) {
    errClear();
    run(text);
    return pendingError();
  }
  int runFresh(ExprAsm& a) {
    errClear();
    runCode(a);
    return pendingError();
  }
  // Two VARIANTs from the data area through a row's VARIANT column, with a
  // string live below them when `below` is given; answers the pending error.
  int runVariants(const VARIANT_T& left, int32_t row, const VARIANT_T& right, int32_t out,
                  const char* below = nullptr) {
    uint32_t l = data.addBytes(&left, sizeof left);
    uint32_t r = data.addBytes(&right, sizeof right);
    data.install();
    ExprAsm a;
    if (below) a.constString(below);
    a.variable(TYPE_VARIANT, int32_t(l) - 1).variable(TYPE_VARIANT, int32_t(r) - 1).row(row, TYPE_VARIANT);
    a.output(out);
    return runFresh(a);
  }
};

// The operator fixture with the date-time library loaded from the build's
// library directory; openObjects counts the library's live objects.
class OpTypesTest : public OpTest {
 protected:
  void SetUp() override {
    OpTest::SetUp();
    const char* build = std::getenv("VX_BUILD_DIR");
    std::string dir = build ? std::string(build) + "/lib"
                            : (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "lib").string();
    sysSetTypesLibraryDir(dir.c_str());
    ASSERT_EQ(sysLoadTypesLibrary(), 1);
    openObjects = reinterpret_cast<int32_t (*)()>(dlsym(sysTypesLibrary.module, "TypesOpenObjects"));
    ASSERT_NE(openObjects, nullptr);
  }
  void TearDown() override {
    sysUnloadTypesLibrary();
    sysSetTypesLibraryDir(nullptr);
    OpTest::TearDown();
  }
  int32_t (*openObjects)() = nullptr;
};
