// cdsparse: parses one source file and prints its parse tree.
//
//   cdsparse [options] FILE
//     --tokens            print the scanner's tokens instead of the tree
//     --define SYM=true|false   a conditional-parse symbol (repeatable)
//     --type NAME         a type name the host knows (repeatable); with it
//                         variable declarations are recognised
//     --buffer            parse the file's bytes as a text buffer (no OEM step)
//     --abort             end the parse at the first unclosed block
//
// Messages go to stderr as "line N: text". Exit status: 0 parsed, 1 with
// unclosed blocks, 2 when the file cannot be parsed.
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "TreePrinter.h"
#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/CParser.h"
#include "cds/parser/Scanner.h"

namespace {

using namespace cds;

// assist is set by --define and by --type and decides whether the parser gets a ToolAssist at all.
// The set compares type names without regard to case.
struct Options {
  bool tokens = false, buffer = false, abort = false;
  bool assist = false;
  parser::ConditionalSymbols symbols;
  std::set<std::string, utils::stricmpless> types;
  std::string file;
};

// Answers the parser's questions from the command line. It keeps a reference, so the Options must
// outlive it. With --define alone the type set is empty and IsTypeName says false for every name.
class ToolAssist final : public parser::CParserAssist {
 public:
  explicit ToolAssist(const Options& o) : options(o) {}
  bool IsTypeName(const std::string& name) override { return options.types.count(name) != 0; }
  const parser::ConditionalSymbols* GetConditionalSymbols() override {
    return options.symbols.empty() ? nullptr : &options.symbols;
  }

 private:
  const Options& options;
};

// The document, with its messages and errors shown on stderr.
class ReportingDocument final : public CDocument {
 public:
  using CDocument::CDocument;
  // The line is printed as it arrives, without the +1 that the tree output adds to its stored
  // lines.
  void OnParseError(Node* node, std::int32_t line) override {
    std::cerr << "line " << line << ": unclosed " << NodeKindName(node->GetNodeType()) << " block";
    if (!node->name.empty()) std::cerr << " '" << cdstool::Escape(node->name) << "'";
    std::cerr << "\n";
  }
  void OnParseMessage(std::int32_t line, const std::string& message) override {
    std::cerr << "line " << line << ": " << cdstool::Escape(message) << "\n";
  }
};

// Returns the exit status 2, so that main can return the call directly.
int Usage(const char* why) {
  std::cerr << "cdsparse: " << why << "\n"
            << "usage: cdsparse [--tokens] [--define SYM=true|false] [--type NAME] [--buffer] [--abort] FILE\n";
  return 2;
}

// Each path that returns false fills error, which main passes on to Usage. An empty argument
// leaves file empty and ends as "no file given".
bool ReadOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tokens") o.tokens = true;
    else if (a == "--buffer") o.buffer = true;
    else if (a == "--abort") o.abort = true;
    else if ((a == "--define" || a == "--type") && i + 1 < argc) {
      std::string v = argv[++i];
      o.assist = true;
      if (a == "--type") {
        o.types.insert(v);
        continue;
      }
      auto eq = v.find('=');
      std::string value = eq == std::string::npos ? "" : v.substr(eq + 1);
      // The split is at the first '=', and the value must be true or false in lower case. "A" has
      // no '=' and gives an empty value, "A=B=true" gives "B=true", and "=true" has eq 0; all
      // three are refused.
      if (eq == 0 || (value != "true" && value != "false")) {
        error = "--define wants SYM=true or SYM=false, not '" + v + "'";
        return false;
      }
      // A symbol defined twice keeps its last value.
      o.symbols[v.substr(0, eq)] = value == "true";
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown or incomplete option " + a;
      return false;
    } else if (o.file.empty()) o.file = a;
    else {
      error = "one file only";
      return false;
    }
  }
  if (o.file.empty()) error = "no file given";
  return !o.file.empty();
}

// Binary mode keeps the bytes and line ends as they are in the file, as --buffer promises.
bool ReadWhole(const std::string& name, std::string& text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int PrintTokens(const Options& o, const std::string& text) {
  // The scanner is one shared resource that has to be claimed before use. Closer is declared after
  // a successful claim, so CloseInput runs on every later way out, including the throw when the
  // input cannot be opened, and never for a claim that failed.
  if (!parser::scanner::Claim()) throw std::logic_error("Parser is already in use");
  struct Closer {
    ~Closer() { parser::scanner::CloseInput(); }
  } closer;
  const parser::ConditionalSymbols* symbols = o.symbols.empty() ? nullptr : &o.symbols;
  // The buffer is the caller's string, which lives in Run until after Closer has closed the input.
  bool opened = o.buffer ? parser::scanner::OpenInputBuffer(text.data(), text.size(), symbols)
                         : parser::scanner::OpenInputFile(o.file, symbols);
  if (!opened) throw std::runtime_error("Unable to open input file: " + o.file);
  parser::Token token;
  bool more;
  do {
    // The same Token object is reused, so the count is cleared to keep lines of the previous token
    // out of this one.
    token.pendingLines = 0;
    more = parser::scanner::NextToken(token);
    // Printing comes before the test of more, so the token delivered with the final false result
    // is shown too.
    cdstool::PrintToken(std::cout, token);
  } while (more);
  return 0;
}

int Run(const Options& o) {
  std::string text;
  // text is filled for --buffer alone; otherwise it stays empty and the scanner or parser opens
  // the file by name.
  if (o.buffer && !ReadWhole(o.file, text)) throw std::runtime_error("Unable to open input file: " + o.file);
  if (o.tokens) return PrintTokens(o, text);
  CStaticLineDataMap map;
  ReportingDocument document(&map);
  ToolAssist assist(o);
  // The parser holds pointers to the document and the assist, so both are declared before it and
  // destroyed after it.
  parser::CParser parser(&document, o.assist ? &assist : nullptr);
  parser.abortOnError = o.abort;
  bool finished = o.buffer ? parser.ParseBuffer(document.Root(), text.data(), text.size())
                           : parser.ParseFile(document.Root(), o.file);
  // The tree is printed before the status is worked out, so a parse with unclosed blocks or one
  // ended by --abort still shows the nodes it built.
  cdstool::PrintTree(std::cout, document);
  return finished && parser.errorCount == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ReadOptions(argc, argv, options, error)) return Usage(error.c_str());
  try {
    return Run(options);
  } catch (const std::exception& e) {
    // Failures to open or claim the input arrive here as exceptions and give status 2, apart from
    // the 1 that Run returns for unclosed blocks.
    std::cerr << "cdsparse: " << e.what() << "\n";
    return 2;
  }
}
