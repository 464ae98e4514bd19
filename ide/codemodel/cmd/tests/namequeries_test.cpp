// The name queries walked over a scope: what each collects from a file, the
// walk's order (base record first), an edited file the database does not
// hold, names that differ only in case, and the class-methods query given
// an alias class.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "cmd/ClassQueries.h"
#include "cmd/MetadataQuery.h"
#include "cmd/NameListQueries.h"

namespace {

using namespace cmd;
using Names = std::vector<std::string>;

// The expectations rest on how these sources link. A uses B and opens Customer, so A's scope is
// the base record, A, B and Customer.fd. Nothing uses C, so its names may turn up only when every
// file is walked.
class NameQueries : public cmdtest::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    Source("A.pkg",
           "Use B\n"
           "Open Customer\n"
           "Class cShared\n  Procedure InA\n  End_Procedure\nEnd_Class\n"
           "Define U_cAlias for U_cShared\n"
           "Object oA\nEnd_Object\n"
           "Define C_A for 1\n"
           "Define tA for Integer\n"
           "{ Visibility = Private }\nDefine tPrivate for String\n"
           "Global_Variable String GISHARED\n"
           "External_Function xb \"x\" k.dll Returns Integer\n"
           "{ Visibility = Public }\nStruct tOpen\n  Integer y\nEnd_Struct\n");
    // B declares cShared, giShared and xb again, two of them in another letter case, so the tests
    // can tell lists that keep repeats from sets and maps that keep the first file's entry.
    Source("B.pkg",
           "Class cShared\nEnd_Class\n"
           "Object oB\nEnd_Object\n"
           "Define C_B for 2\n"
           "Global_Variable Integer giShared giB\n"
           "External_Function XB \"x\" k.dll Returns Integer\n"
           "{ Visibility = Private }\nStruct tHidden\n  Integer x\nEnd_Struct\n");
    Source("C.pkg", "Class cOther\nEnd_Class\nObject oC\nEnd_Object\n");
    // Only the replace without a dot counts as a table, so the expected table list is CUSTOMER
    // alone.
    Source("Customer.fd", "#Replace CUSTOMER.NAME |FS1,2\n#Replace CUSTOMER |FN1\n");
    // Parsing A also brings in the files it names, which is why oB and CUSTOMER show up in its
    // scope. C needs its own call because no file uses it.
    db.ParseFile("A");
    db.ParseFile("C");
    // The base record, as a workspace database holds it under the empty key.
    ClassInfo base;
    base.name = "cBase";
    base.visibility = intfPublic;
    db.files[""].classes.emplace("cBase", base);
    db.files[""].objects.emplace("oBase", ObjectInfo{});
    // The base record was written straight into the map, past the parser, so the indices are
    // rebuilt before a query relies on them.
    db.RebuildIndices();
  }
  // Builds the query for the file (null: none), walks its scope and
  // answers its result.
  template <class Query, class... Filter>
  auto Walk(const std::string* file, Filter... filter) {
    // A query's own filters come before the arguments that all these queries share, so a test
    // passes just the filters after the file.
    Query query(filter..., db, file, true);
    // The query plays both parts: it gives the scope to walk and it receives the records found
    // there.
    WalkScope(query, query);
    return query.result;
  }
  // Queries take the file by address, so the names are members that outlive each walk.
  const std::string a = "A.pkg";
  const std::string missing = "Missing.pkg";
};

TEST_F(NameQueries, EachQueryCollectsItsOwnDeclarations) {
  struct Case {
    const char* what;
    // The walk is held as a callable, so it runs inside the check and a failure is reported under
    // its own label.
    std::function<Names()> run;
    Names want;
  };
  // The lists follow walk order and keep repeats: cShared stands twice, once from A and once from
  // B. Structs are filtered by exact visibility, while alias types are not filtered, so tPrivate
  // is listed beside tA.
  const Case cases[] = {
      {"classes", [&] { return Walk<CClassNameFilter>(&a, intfPublic, ctNormal); }, {"cBase", "cShared", "cShared"}},
      {"objects", [&] { return Walk<CObjectNameListQuery>(&a); }, {"oBase", "oA", "oB"}},
      {"public structs", [&] { return Walk<CStructNameListQuery>(&a, intfPublic); }, {"tOpen"}},
      {"private structs", [&] { return Walk<CStructNameListQuery>(&a, intfPrivate); }, {"tHidden"}},
      {"tables", [&] { return Walk<CTableNameListQuery>(&a); }, {"CUSTOMER"}},
      {"constants", [&] { return Walk<CConstantNameListQuery>(&a); }, {"C_A", "C_B"}},
      {"alias types", [&] { return Walk<CAliasTypeNameListQuery>(&a); }, {"tA", "tPrivate"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.want) << c.what;
}

// After the base record the files come in key order, A, B, C, which puts cOther and oC last.
TEST_F(NameQueries, WithoutAFileEveryFileIsWalkedTheBaseRecordFirst) {
  EXPECT_EQ(Walk<CClassNameFilter>(nullptr, intfPublic, ctNormal), (Names{"cBase", "cShared", "cShared", "cOther"}));
  EXPECT_EQ(Walk<CObjectNameListQuery>(nullptr), (Names{"oBase", "oA", "oB", "oC"}));
}

// Even the base record is left out here: cBase and oBase would otherwise make the first two
// results non-empty.
TEST_F(NameQueries, AFileTheDatabaseDoesNotHoldGivesNothing) {
  EXPECT_TRUE(Walk<CClassNameFilter>(&missing, intfPublic, ctNormal).empty());
  EXPECT_TRUE(Walk<CObjectNameListQuery>(&missing).empty());
  EXPECT_TRUE(Walk<CStructNameListQuery>(&missing, intfPrivate).empty());
  EXPECT_TRUE(Walk<CTableNameListQuery>(&missing).empty());
  EXPECT_TRUE(Walk<CConstantNameListQuery>(&missing).empty());
  EXPECT_TRUE(Walk<CAliasTypeNameListQuery>(&missing).empty());
  EXPECT_TRUE(Walk<CExternalFunctionNameSetQuery>(&missing, intfPublic).empty());
  EXPECT_TRUE(Walk<CGlobalVariableQuery>(&missing).empty());
}

TEST_F(NameQueries, NamesDifferingInCaseAreOneEntryTheFirstFileKept) {
  // The visibility is read from A's record instead of being written out, so the test holds
  // whichever value the parser gives an external function with no tag.
  const Visibility visibility = Record("A.pkg").externalFunctions.begin()->second.visibility;
  const NameSet functions = Walk<CExternalFunctionNameSetQuery>(&a, visibility);
  EXPECT_EQ(Names(functions.begin(), functions.end()), Names{"xb"});
  const Visibility other = visibility == intfPublic ? intfPrivate : intfPublic;
  EXPECT_TRUE(Walk<CExternalFunctionNameSetQuery>(&a, other).empty());

  // Three declarations give two entries: GISHARED from A stays, giShared from B is dropped
  // together with its Integer type, and giB is added.
  const NameMap<VariableInfo> variables = Walk<CGlobalVariableQuery>(&a);
  ASSERT_EQ(variables.size(), 2u);
  auto shared = variables.find("giShared");
  ASSERT_NE(shared, variables.end());
  EXPECT_EQ(shared->first, "GISHARED");
  EXPECT_EQ(shared->second.dataType.name, "String");
  EXPECT_EQ(shared->second.file, "A.pkg");
  EXPECT_TRUE(variables.count("giB"));
}

// cAlias has no class body of its own; the Define in A leads the query to cShared, whose InA is
// the answer. Inheritance is off, so the name can't have come from a superclass.
TEST_F(NameQueries, TheClassMethodsOfAnAliasClassAreThoseOfItsClass) {
  CClassMethodsQuery query("cAlias", mpMsg, mtMethod, intfPublic, false, db, &a, true);
  const NameSet& names = query.Execute();
  EXPECT_EQ(Names(names.begin(), names.end()), Names{"InA"});
}

}  // namespace
