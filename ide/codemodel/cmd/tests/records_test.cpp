/*
 * Checks the metadata records by themselves, with no database and no parsed source. The tests fill
 * records by hand and look at what the rest of the model builds on: default values, name lookup
 * that ignores case, copying, and the text form of a data type. One test takes a bare class node
 * through the tag code to see which values are filled in when no tag is given.
 */
#include <gtest/gtest.h>

#include "cds/MetaTag.h"
#include "cds/Nodes.h"
#include "cmd/FileInfo.h"
#include "cmd/MetaTags.h"

namespace {

using namespace cmd;

TEST(Records, NewRecordsHoldDefaults) {
  MethodMetadata m;
  EXPECT_EQ(m.line, 0);
  EXPECT_EQ(m.metaTagMask, 0u);
  EXPECT_EQ(m.visibility, intfPrivate);
  EXPECT_EQ(m.namePrefix, mpGet);
  EXPECT_EQ(m.methodType, mtMethod);
  EXPECT_FALSE(m.designTime);
  EXPECT_TRUE(m.returnType.name.empty() && m.parameters.empty());
  ClassInfo c;
  EXPECT_EQ(c.classType, ctNormal);
  EXPECT_EQ(c.componentType, cmpntNone);
  FileInfo f;
  EXPECT_EQ(f.fileMode, CMD_FILE_MODE_AUTONOMOUS);
  EXPECT_TRUE(f.dependencyClosure.empty());
  EXPECT_EQ(f.closureGeneration, 0);
  EXPECT_FALSE(f.closureIncomplete);
}

// The second emplace differs only in case, so it inserts nothing and the first spelling stays as
// the key.
TEST(Records, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  FileInfo f;
  ClassInfo window;
  window.name = "Window";
  f.classes.emplace("Window", window);
  auto it = f.classes.find("WINDOW");
  ASSERT_NE(it, f.classes.end());
  EXPECT_EQ(it->first, "Window");
  EXPECT_FALSE(f.classes.emplace("window", ClassInfo{}).second);
  EXPECT_EQ(f.classes.begin()->first, "Window");
}

// The container allows equal keys and keeps them in order of insertion. A lookup by name therefore
// returns every prefix mixed together, and the caller has to compare namePrefix itself.
TEST(Records, MethodsOfOneNameKeepPrefixAndOrder) {
  ClassInfo c;
  auto method = [](MethodPrefix prefix, const char* category) {
    MethodMetadata m;
    m.name = "Label";
    m.namePrefix = prefix;
    m.category = category;
    return m;
  };
  c.methods.emplace("Label", method(mpMsg, "first"));
  c.methods.emplace("label", method(mpSet, "write"));
  c.methods.emplace("LABEL", method(mpMsg, "second"));
  auto [first, last] = c.methods.equal_range("Label");
  std::vector<std::string> seen;
  for (auto i = first; i != last; ++i) seen.push_back(i->second.category);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "write", "second"}));
}

TEST(Records, NoVisibilityTagLeavesItsBitClear) {
  cds::DocumentNode root;
  // The tree owns the node and hands back a plain pointer, which stays good while root lives.
  auto* node = static_cast<cds::ClassNode*>(root.InsertChild(nullptr, std::make_unique<cds::ClassNode>()));
  ClassInfo c;
  ApplyClassTags(c, *node);
  EXPECT_EQ(c.visibility, intfPublic);
  // The visibility is filled in as public, yet its bit stays clear, so a default can be told from
  // a tag that was really given.
  EXPECT_EQ(c.metaTagMask & cds::Meta_Visibility, 0u);
  EXPECT_EQ(c.classLibrary, "Windows");
}

TEST(Records, CopiesCarryEveryField) {
  // The fields get values other than their defaults, so one lost in copying would show up as a
  // difference.
  MethodMetadata m;
  m.file = "a.pkg";
  m.line = 7;
  m.name = "Area";
  m.metaTagMask = cds::Meta_Category;
  m.visibility = intfPublic;
  m.description = "d";
  m.obsolete = true;
  m.namePrefix = mpSet;
  m.methodType = mtEvent;
  m.category = "c";
  m.designTime = true;
  m.itemParameter = 3;
  m.returnType = {"Integer", {"2", "n"}};
  m.parameters.push_back({{"String", {}}, true, "s"});
  MethodMetadata copy(m);
  EXPECT_EQ(copy, m);
  MethodMetadata assigned;
  assigned = m;
  EXPECT_EQ(assigned, m);

  FileInfo f;
  f.dependencies = {"b.pkg"};
  f.dependencyClosure = {"a.pkg", "", "b.pkg"};
  f.closureGeneration = 4;
  f.closureIncomplete = true;
  f.globalMethods.emplace("Area", m);
  FileInfo g(f);
  // The closure fields are also compared one by one, so the check doesn't rest on the equality
  // operator alone.
  EXPECT_EQ(g.dependencyClosure, f.dependencyClosure);
  EXPECT_EQ(g.closureGeneration, 4);
  EXPECT_TRUE(g.closureIncomplete);
  EXPECT_EQ(g, f);
  FileInfo h;
  h = f;
  EXPECT_EQ(h, f);
}

TEST(Records, FormatDataType) {
  struct Case {
    DataType type;
    const char* text;
  };
  // Each dimension is put in brackets as written, without being evaluated, and an empty one still
  // gives a pair: tPoint with an empty text and n+1 becomes tPoint[][n+1].
  const Case cases[] = {
      {{"", {}}, ""},
      {{"Integer", {}}, "Integer"},
      {{"String", {"10"}}, "String[10]"},
      {{"tPoint", {"", "n+1"}}, "tPoint[][n+1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDataType(c.type), c.text);
}

}  // namespace
