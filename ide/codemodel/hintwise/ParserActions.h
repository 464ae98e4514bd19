// The semantic actions of the completion grammars: small function objects
// that write the fields of the context parser. They run as soon as their
// part matches, also inside alternatives that fail later. Those that ignore
// the matched text also take the single character of a character parser.
#pragma once
#include "hintwise/CHintwiseParser.h"

namespace hintwise {
namespace impl {

typedef const char* Iter;

// Each run overwrites the last: for "if x " the first If alternative sets 2 before it fails, then
// a later one sets 30. With clearValue false the text captured earlier is kept for the new code.
struct ParserSetAction {
  CHintwiseParser* p;
  int code;
  bool autoList, clearValue;
  void operator()(char) const { (*this)(nullptr, nullptr); }
  void operator()(Iter, Iter) const {
    p->actionKind = code;
    p->autoList = autoList;
    if (clearValue) p->value.clear();
  }
};

struct ParserClearAction {
  CHintwiseParser* p;
  void operator()(char) const { (*this)(nullptr, nullptr); }
  void operator()(Iter, Iter) const {
    p->actionKind = 0;
    p->autoList = false;
    p->value.clear();
  }
};

struct ParserSetValue {
  CHintwiseParser* p;
  void operator()(Iter first, Iter last) const {
    // Once the reference is marked broken, the value keeps what it had; no action here resets the
    // flag.
    if (!p->brokenVariableRef) p->value.assign(first, last);
  }
};

struct ParserSetBrokenVariableRef {
  CHintwiseParser* p;
  void operator()(char) const { (*this)(nullptr, nullptr); }
  void operator()(Iter, Iter) const { p->brokenVariableRef = true; }
};

struct ParserEnableAutoList {
  CHintwiseParser* p;
  bool on;
  void operator()(char) const { (*this)(nullptr, nullptr); }
  void operator()(Iter, Iter) const { p->autoList = on; }
};

struct ParserSetParameterBlockStart {
  CHintwiseParser* p;
  int kind;
  bool push;
  void operator()(Iter first, Iter last) const {
    // A function call saves the enclosing block for ParserPopParameterBlock; a message command
    // passes false and overwrites the block in place.
    if (push) {
      p->blockStack.push_back(p->block);
      p->blockStack.back().currentScope = false;
    }
    p->block.name.assign(first, last);
    p->block.start = last;
    p->block.kind = kind;
    p->block.nested = push;
    // Counting restarts here, so an alternative that parses the same message again does not add to
    // the count of a failed one.
    p->block.argument = 0;
    p->block.argumentSpan = 1;
  }
};

struct ParserSetParameterBlockArgumentListStart {
  CHintwiseParser* p;
  void operator()(Iter first, Iter) const { p->block.argumentListStart = first; }
};

struct ParserIncrementParameter {
  CHintwiseParser* p;
  void operator()(char) const { (*this)(nullptr, nullptr); }
  void operator()(Iter, Iter) const {
    // An argument can fill several slots: after file_field sets the span to 2, the next separator
    // moves argument from 0 to 2, and the span returns to 1.
    p->block.argument += p->block.argumentSpan;
    p->block.argumentSpan = 1;
  }
};

struct ParserSetArgCount {
  CHintwiseParser* p;
  int n;
  void operator()(char) const { (*this)(nullptr, nullptr); }
  void operator()(Iter, Iter) const { p->block.argumentSpan = n; }
};

struct ParserSetCurrentScope {
  CHintwiseParser* p;
  bool on;
  void operator()(char) const { (*this)(nullptr, nullptr); }
  void operator()(Iter, Iter) const { p->block.currentScope = on; }
};

struct ParserPopParameterBlock {
  CHintwiseParser* p;
  void operator()(char) const { (*this)(nullptr, nullptr); }
  void operator()(Iter, Iter) const {
    if (p->blockStack.empty()) return;
    // The enclosing count resumes where it stood: in "Foo(1, Bar(2), " the parenthesis after 2
    // restores argument 1 and the next comma makes it 2.
    p->block = p->blockStack.back();
    p->blockStack.pop_back();
  }
};

struct ParserSetReceivingArgument {
  CHintwiseParser* p;
  void operator()(char) const { (*this)(nullptr, nullptr); }
  // This is the same number that CParameterPositionParser::Find takes as the index of the Returns
  // part.
  void operator()(Iter, Iter) const { p->block.argument = -2; }
};

}  // namespace impl
}  // namespace hintwise
