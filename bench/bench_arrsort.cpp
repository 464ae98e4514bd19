// SORTARRAY's radix sorts beside std::sort on the same values: 10^6 random
// INTEGERs, and 10^6 random texts of 8 to 20 characters ordered by the
// collating weights. Every iteration restores the unsorted order first, in
// both variants alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "arrayops.h"
#include "collate.h"
#include "mxheap.h"
#include "structarr.h"

namespace {
const uint32_t COUNT = 1000000;

// Both arrays get a descriptor of this shape; only the first word, the element type, differs
// between them.
void* dynamicDesc(int32_t type) {
  uint8_t* d = nullptr;
  mx_newzero(&d, ARR_HEADER_SIZE + 4);
  uint32_t words[4] = {uint32_t(type), DESC_NONE, 0, 1};
  std::memcpy(d, words, sizeof words);
  return d;
}

// The values both variants sort. The fixed seed makes them the same in every run, so results can
// be compared between runs.
struct Fixture {
  ARRAY_VALUE_T ints{}, texts{};
  std::vector<int32_t> intValues;
  std::vector<uint32_t> textWords;   // the text blocks in their unsorted order
  Fixture() {
    std::mt19937 gen(42);
    arrSetDescriptor(&ints, dynamicDesc(TYPE_INTEGER));
    arrResize(&ints, int32_t(COUNT));
    // The conversion keeps all 32 bits of the generator's output, so about half of the values are
    // negative and the sort has to order signs too.
    for (uint32_t i = 0; i < COUNT; ++i) intValues.push_back(int32_t(gen()));
    arrSetDescriptor(&texts, dynamicDesc(TYPE_STRING));
    arrResize(&texts, int32_t(COUNT));
    char buffer[24];
    for (uint32_t i = 0; i < COUNT; ++i) {
      // gen() % 13 is 0 to 12, which gives 8 to 20 characters and stays within the 24 bytes of
      // buffer.
      uint32_t n = 8 + gen() % 13;
      for (uint32_t k = 0; k < n; ++k) buffer[k] = char('a' + gen() % 26);
      elemStoreText(texts.data + 4 * i, buffer, n);
    }
    textWords.resize(COUNT);
    // Taken once all texts are stored. An element is a 4-byte reference to its text block, so
    // putting these words back restores the old order without building the texts again.
    std::memcpy(textWords.data(), texts.data, 4 * COUNT);
  }
};
// Built on first use, before the calling benchmark enters its timed loop, and shared by all four
// benchmarks.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SortIntegers(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::memcpy(f.ints.data, f.intValues.data(), 4 * COUNT);
    arrSort(&f.ints);
    benchmark::DoNotOptimize(f.ints.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * COUNT);
}
BENCHMARK(BM_SortIntegers)->Unit(benchmark::kMillisecond);

void BM_StdSortIntegers(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<int32_t> v(COUNT);
  for (auto _ : state) {
    std::memcpy(v.data(), f.intValues.data(), 4 * COUNT);
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * COUNT);
}
BENCHMARK(BM_StdSortIntegers)->Unit(benchmark::kMillisecond);

void BM_SortTexts(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Relies on the sort only moving references: the blocks have to stay alive, as the next
    // iteration and BM_StdSortTexts use them again.
    std::memcpy(f.texts.data, f.textWords.data(), 4 * COUNT);
    arrSort(&f.texts);
    benchmark::DoNotOptimize(f.texts.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * COUNT);
}
BENCHMARK(BM_SortTexts)->Unit(benchmark::kMillisecond);

// The same texts by the collating comparison: weights character by
// character, a prefix first.
bool collatingLess(uint32_t a, uint32_t b) {
  const uint8_t* w = collateGetTable();
  const char* x = reinterpret_cast<const char*>(uintptr_t(a));
  const char* y = reinterpret_cast<const char*>(uintptr_t(b));
  uint32_t la, lb;
  std::memcpy(&la, x, 4);
  std::memcpy(&lb, y, 4);
  uint32_t n = la < lb ? la : lb;
  for (uint32_t i = 0; i < n; ++i) {
    // The casts keep characters above 127 from becoming negative table indexes. Different
    // characters of equal weight do not decide, and the loop goes on.
    uint8_t p = w[uint8_t(x[4 + i])], q = w[uint8_t(y[4 + i])];
    if (p != q) return p < q;
  }
  return la < lb;
}

void BM_StdSortTexts(benchmark::State& state) {
  Fixture& f = fixture();
  // Sorts a copy of the references, so the fixture's array and its saved order are left alone.
  std::vector<uint32_t> v(COUNT);
  for (auto _ : state) {
    std::memcpy(v.data(), f.textWords.data(), 4 * COUNT);
    std::sort(v.begin(), v.end(), collatingLess);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * COUNT);
}
BENCHMARK(BM_StdSortTexts)->Unit(benchmark::kMillisecond);
}  // namespace
