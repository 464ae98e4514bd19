// Test helper of the context parser tests: what a typed text leaves in the
// parser (code, autoList, value) and whether it makes an action.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "hintwise/CHintwiseParser.h"

struct StateCase {
  const char* text;
  int code;
  bool autoList;
  const char* value;
  bool action;  // the whole text matched and the code makes an action
};

// Runs each case (behind `prefix`) on one parser and checks its state.
inline void expectStates(const StateCase* cases, size_t count, const std::string& prefix = "") {
  hintwise::impl::CHintwiseParser parser;
  for (size_t i = 0; i < count; ++i) {
    const StateCase& c = cases[i];
    std::string text = prefix + c.text;
    std::unique_ptr<hintwise::HintwiseAction> a = parser.CreateAction(text.c_str(), false);
    EXPECT_EQ(parser.actionKind, c.code) << "«" << text << "»";
    EXPECT_EQ(parser.autoList, c.autoList) << "«" << text << "»";
    EXPECT_EQ(parser.value, c.value) << "«" << text << "»";
    EXPECT_EQ(a != nullptr, c.action) << "«" << text << "»";
  }
}

inline void expectStates(std::initializer_list<StateCase> cases) { expectStates(cases.begin(), cases.size()); }
