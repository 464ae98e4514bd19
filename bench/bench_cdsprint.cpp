// The code model's tree printer (cdsparse's output) beside the parse of the
// same text: a source of 20,000 classes, each with one property, parsed from
// a buffer, then its tree printed. Printing should stay within 3 times the
// parse: BM_CdsPrintClasses / BM_CdsParseClasses.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "TreePrinter.h"
#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/CParser.h"

namespace {
enum : int { CLASSES = 20000 };

const std::string& source() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < CLASSES; i++) {
      std::string n = std::to_string(i);
      s += "Class C" + n + " is a Object\n  Property Integer p" + n + "\nEnd_Class\n";
    }
    return s;
  }();
  return text;
}

void parse(cds::CDocument& document) {
  cds::parser::CParser parser(&document, nullptr);
  parser.ParseBuffer(document.Root(), source().data(), source().size());
}

void BM_CdsParseClasses(benchmark::State& state) {
  for (auto _ : state) {
    cds::CStaticLineDataMap map;
    cds::CDocument document(&map);
    parse(document);
    benchmark::DoNotOptimize(document.Root()->firstChild.get());
  }
  state.SetItemsProcessed(state.iterations() * CLASSES);
}
BENCHMARK(BM_CdsParseClasses)->Unit(benchmark::kMillisecond);

void BM_CdsPrintClasses(benchmark::State& state) {
  cds::CStaticLineDataMap map;
  cds::CDocument document(&map);
  parse(document);
  for (auto _ : state) {
    std::ostringstream out;
    cdstool::PrintTree(out, document);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * CLASSES);
}
BENCHMARK(BM_CdsPrintClasses)->Unit(benchmark::kMillisecond);
}  // namespace
