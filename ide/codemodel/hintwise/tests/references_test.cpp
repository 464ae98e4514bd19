// The table and variable reference parsers and the definition finder on a
// small workspace.
#include <gtest/gtest.h>

#include <stdexcept>

#include "hintwise/CDefinitionFinder.h"
#include "hintwise/CTableReferenceParser.h"
#include "hintwise/CVariableReferenceParser.h"
#include "workspace.h"

namespace {
using namespace hintwise;
using Names = std::vector<std::string>;

class References : public Workspace {
 protected:
  void SetUp() override { Make(ReferenceWorkspace(), "App"); }
  cmd::CDatabaseView view{db, std::string("App.pkg")};
  cmd::VariableInfo Variable(const std::string& name, const std::string& type, Names dims = {}) {
    cmd::VariableInfo v;
    v.name = name;
    v.dataType = cmd::DataType{type, std::move(dims)};
    return v;
  }
  static Names Keys(const VariableMap& m) {
    Names out;
    for (const auto& [name, info] : m) out.push_back(name);
    return out;
  }
};

TEST_F(References, Tables) {
  const Names tables = {"Customer", "Orders"};
  const Names columns = {"NAME", "CITY", "File_Number"};
  struct Case {
    const char* text;
    Names result;
  };
  const Case cases[] = {
      {"cust", tables},  // no table matched and no blank
      {"Customer.Na", columns},
      {"CUSTOMER.", columns},
      {"Customer ", {}},
      {"Customer.Name ", {}},  // found, but not matched to the end
      {"xyz ", {}},
      {"", tables},
  };
  CTableReferenceParser parser(&view);
  for (const Case& c : cases) EXPECT_EQ(parser.Parse(c.text, tables), c.result) << c.text;
  try {
    parser.Parse("orders.", tables);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Table not found: Orders");
  }
  // Outside the attached file's scope the table is not found.
  cmd::CDatabaseView other(db, std::string("Other.pkg"));
  db.ParseFile("Other");
  EXPECT_THROW(CTableReferenceParser(&other).Parse("Customer.", tables), std::runtime_error);
}

TEST_F(References, Variables) {
  const VariableMap variables = {{"vArr", Variable("vArr", "tRow", {"5"})}, {"v", Variable("v", "tOuter")},
                                 {"x", Variable("x", "Integer")}};
  struct Case {
    const char* text;
    Names result;
    const char* error;
  };
  const Case cases[] = {
      {"varr[1].", {"s", "v"}, nullptr},
      {"VARR [ f(']', 2) ] .", {"s", "v"}, nullptr},
      {"varr.", {}, "missing array indexer"},
      {"varr[1][2]", {}, "unexpected array indexer"},
      {"v.a.b", {"b", "c"}, nullptr},  // the innermost struct's members
      {"v.a.", {"b", "c"}, nullptr},
      {"varr[1].v.z", {"a", "z"}, nullptr},
      {"v.q ", {}, nullptr},
      {"x ", {"v", "vArr", "x"}, nullptr},  // a variable, then nothing more
      {"y ", {}, nullptr},                  // not a variable
      {"x.", {}, "Struct not found: Integer"},
      {"va", {"v", "vArr", "x"}, nullptr},
  };
  CVariableReferenceParser parser(&view);
  for (const Case& c : cases) {
    try {
      const VariableMap& result = parser.Parse(c.text, variables);
      EXPECT_EQ(c.error, nullptr) << c.text;
      EXPECT_EQ(Keys(result), c.result) << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
  // An attached file the database does not hold has no structs.
  cmd::CDatabaseView missing(db, std::string("Missing.pkg"));
  EXPECT_THROW(CVariableReferenceParser(&missing).Parse("v.", variables), std::runtime_error);
  // Without an attached file every file is searched.
  cmd::CDatabaseView none(db, std::nullopt);
  EXPECT_EQ(Keys(CVariableReferenceParser(&none).Parse("v.", variables)), (Names{"a", "z"}));
}

TEST_F(References, DeepTextsGiveAnAnswerWithoutExhaustingTheStack) {
  const VariableMap variables = {{"v", Variable("v", "tOuter", {"1"})}};
  CVariableReferenceParser variable(&view);
  CTableReferenceParser table(&view);
  for (char open : {'(', '['}) {
    const std::string deep = "v[" + std::string(100000, open);
    EXPECT_EQ(Keys(variable.Parse(deep.c_str(), variables)), Names{"v"}) << open;
    EXPECT_EQ(table.Parse(deep.c_str(), {"v"}), Names{"v"}) << open;
  }
  // A struct that holds itself: a long chain of members is followed only
  // to the nesting limit.
  db.FindFileInfo("Defs.pkg")->structs["tOuter"].members["self"] = Variable("self", "tOuter");
  std::string members = "v[1]";
  for (int i = 0; i < 100000; ++i) members += ".self";
  EXPECT_EQ(Keys(variable.Parse(members.c_str(), variables)), (Names{"a", "self", "z"}));
}

class Definitions : public References {
 protected:
  std::vector<SymbolLocation> Find(const std::string& word, const std::string* file) {
    return CDefinitionFinder(word, db, file).Execute();
  }
  static std::vector<std::string> Lines(const std::vector<SymbolLocation>& found) {
    std::vector<std::string> out;
    for (const auto& l : found)
      out.push_back(std::to_string(l.kind) + " " + l.file + ":" + std::to_string(l.line) + " " + l.description);
    return out;
  }
  const std::string app = "App.pkg";
};

TEST_F(Definitions, KindsOrderAndDescriptions) {
  struct Case {
    const char* word;
    Names lines;
  };
  const Case cases[] = {
      {"cAlias", {"0 Defs.pkg:16 Alias Class cAlias cCustomer"}},  // no "Class " entry beside it
      {"u_cCustomer", {"0 Defs.pkg:14 Class cCustomer"}},
      {"CCUSTOMER", {"0 Defs.pkg:14 Class CCUSTOMER"}},
      {"tOuter", {"1 Defs.pkg:4 Struct tOuter"}},
      {"tInt", {"4 Defs.pkg:17 Alias Type tInt Integer"}},
      {"vArr", {"3 Defs.pkg:12 tRow[5] vArr"}},
      {"c_max", {"5 Defs.pkg:18 c_max = 100"}},
      {"oMain", {"6 Defs.pkg:19 Object oMain"}},
      {"msg_Go",
       {"2 App.pkg:3 Procedure Go in class cOrder", "2 Defs.pkg:20 Procedure Go in object oMain",
        "2 Defs.pkg:23 Procedure msg_Go"}},
      {"get_go",
       {"2 App.pkg:7 Property go in class cOrder", "2 Defs.pkg:25 Function get_go", "2 Defs.pkg:27 External Function get_go"}},
      {"set_Go", {"2 App.pkg:5 Procedure Set Go in class cOrder", "2 App.pkg:7 Property Go in class cOrder"}},
      {"get_", {}},  // four characters: no method name
      {"cElsewhere", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(Find(c.word, &app)), c.lines) << c.word;
  // The word itself, whatever its prefix: four methods in each file.
  EXPECT_EQ(Lines(Find("Go", &app)).size(), 8u);
}

TEST_F(Definitions, WithoutAFileOrWithAFileNotHeld) {
  db.ParseFile("Other");
  EXPECT_EQ(Lines(Find("cElsewhere", nullptr)), (Names{"0 Other.pkg:0 Class cElsewhere"}));
  EXPECT_EQ(Lines(Find("tOuter", nullptr)), (Names{"1 Defs.pkg:4 Struct tOuter"}));
  EXPECT_TRUE(Find("oMain", nullptr).empty());  // only classes, structs and alias types
  EXPECT_TRUE(Find("vArr", nullptr).empty());
  const std::string missing = "Missing.pkg";
  EXPECT_TRUE(Find("cCustomer", &missing).empty());
}

// A class declared in two files of the scope is found in each, in index
// order; a declaration outside the scope only without a file.
class ClassInTwoFiles : public Workspace {
 protected:
  void SetUp() override {
    Make({{"A.pkg", "Class cShared\nEnd_Class\n"},
          {"b.pkg", "\nClass CSHARED\nEnd_Class\n"},
          {"Far.pkg", "Class cShared\nEnd_Class\n"},
          {"App.pkg", "Use A\nUse b\n"}},
         "App");
    db.ParseFile("Far");
  }
  Names Find(const std::string& word, const std::string* file) {
    Names out;
    CDefinitionFinder finder(word, db, file);
    for (const auto& l : finder.Execute())
      out.push_back(std::to_string(l.kind) + " " + l.file + ":" + std::to_string(l.line) + " " + l.description);
    return out;
  }
};

TEST_F(ClassInTwoFiles, EachDeclarationIsALocation) {
  const std::string app = "App.pkg";
  EXPECT_EQ(Find("cshared", &app), (Names{"0 A.pkg:0 Class cshared", "0 b.pkg:1 Class cshared"}));
  EXPECT_EQ(Find("u_cShared", &app), (Names{"0 A.pkg:0 Class cShared", "0 b.pkg:1 Class cShared"}));
  EXPECT_EQ(Find("cShared", nullptr),
            (Names{"0 A.pkg:0 Class cShared", "0 b.pkg:1 Class cShared", "0 Far.pkg:0 Class cShared"}));
}

// The finder is a location query: its answer is the query's own result,
// filled afresh by each run.
TEST_F(Definitions, TheAnswerIsTheQuerysResult) {
  CDefinitionFinder finder("oMain", db, &app);
  cmd::CSymbolLocationQuery& query = finder;
  EXPECT_TRUE(query.result.empty());
  EXPECT_EQ(&finder.Execute(), &query.result);
  EXPECT_EQ(Lines(query.result), (Names{"6 Defs.pkg:19 Object oMain"}));
  EXPECT_EQ(Lines(finder.Execute()), (Names{"6 Defs.pkg:19 Object oMain"}));
}

}  // namespace
