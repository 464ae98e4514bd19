// The metadata builder on small sources: where each declaration lands.
#include <gtest/gtest.h>

#include "DbFixture.h"
#include "cds/MetaTag.h"
#include "cmd/CMetadataBuilder.h"

namespace {

using namespace cmd;
using Strings = std::vector<std::string>;

class Builder : public cmdtest::DbFixture {};

TEST_F(Builder, UseOfUiParsesNothing) {
  for (const char* ui : {"ui", "UI"}) {
    Source("A.pkg", std::string("Use ") + ui + "\nUse Windows\n");
    Source("Windows.pkg", "Global_Variable Integer giW\n");
    // Marks the first pass's record as out of date, so that the source with "UI" is parsed as
    // well.
    db.InvalidateFile("A.pkg");
    db.ParseFile("A");
    EXPECT_EQ(Record("A.pkg").dependencies, Strings{"Windows"}) << ui;
    EXPECT_TRUE(Record("A.pkg").errors.empty()) << ui;
    EXPECT_TRUE(Record("Windows.pkg").variables.count("giW"));
  }
}

TEST_F(Builder, TablesFromOpen) {
  Source("A.pkg", "Open Customer\n");
  Source("Customer.fd", "#Replace CUSTOMER.NAME |FS1,2\n#Replace CUSTOMER |FN1\n#Replace CUSTOMER. |FS1,3\n");
  db.ParseFile("A");
  EXPECT_EQ(Record("A.pkg").dependencies, Strings{"Customer.fd"});
  FileInfo& fd = Record("Customer.fd");
  // operator[] would add a missing key, so the count is checked before the lookup by name. Of the
  // three source lines just CUSTOMER.NAME yields a column; the bare table name and the one with an
  // empty column part add none.
  ASSERT_EQ(fd.tables.size(), 1u);
  EXPECT_EQ(fd.tables["customer"], Strings{"NAME"});
  EXPECT_TRUE(fd.constants.empty());
  EXPECT_EQ(db.tableIndex.at("CUSTOMER"), "Customer.fd");
  EXPECT_TRUE(Record("A.pkg").errors.empty());
}

TEST_F(Builder, DuplicateClassKeepsTheFirst) {
  Source("A.pkg",
         "Class cFoo\n  Procedure One\n  End_Procedure\nEnd_Class\n"
         "Class CFOO\n  Procedure Two\n  End_Procedure\nEnd_Class\n");
  db.ParseFile("A");
  FileInfo& a = Record("A.pkg");
  // The digit is the method's prefix as a number: a procedure gives 2, a function or property
  // getter 0, a setter 1.
  EXPECT_EQ(Methods(a.classes["cFoo"].methods), Strings{"One/2"});
  EXPECT_EQ(Messages(a), Strings{"4:E:Duplicate class 'CFOO', a class with the same name has already been "
                                 "previously defined in the same file"});
  EXPECT_EQ(db.classIndex.count("cfoo"), 1u);
}

TEST_F(Builder, MixinSuperclass) {
  Source("A.pkg", "Class Mixin\nEnd_Class\nClass cM is a Mixin\nEnd_Class\n"
                  "{ ClassType = Normal }\nClass cN is a mixin\nEnd_Class\n");
  db.ParseFile("A");
  FileInfo& a = Record("A.pkg");
  // The superclass name Mixin alone makes cM a mixin and sets the tag bit, as if ClassType had
  // been given. For cN the explicit Normal wins.
  EXPECT_EQ(a.classes["cM"].classType, ctMixin);
  EXPECT_TRUE(a.classes["cM"].metaTagMask & cds::Meta_ClassType);
  EXPECT_EQ(a.classes["cN"].classType, ctNormal);
  EXPECT_TRUE(a.errors.empty());
}

TEST_F(Builder, MethodForAClassOfAFileUsedEarlier) {
  Source("A.pkg", "Use W\nUse B\n");
  Source("W.pkg", "Class cButton\nEnd_Class\n");
  Source("B.pkg", "Procedure DoIt for cButton\nEnd_Procedure\n");
  db.ParseFile("A");
  FileInfo& b = Record("B.pkg");
  // B.pkg has no Use of W.pkg; the class is reachable because A.pkg used W first. The method is
  // kept twice, in B's own record and in the class in W's, and the two records link to each other.
  EXPECT_EQ(Methods(b.forClassMethods["cButton"]), Strings{"DoIt/2"});
  EXPECT_EQ(Methods(Record("W.pkg").classes["cButton"].methods), Strings{"DoIt/2"});
  EXPECT_EQ(Messages(b), Strings{"0:W:External reference to class 'cButton'. Verify that the correct Use declaration "
                                 "is present and/or that the class is defined before this line."});
  EXPECT_EQ(b.fileMode, CMD_FILE_MODE_EXTDEP);
  EXPECT_EQ(b.linkedFiles, NameSet{"W.pkg"});
  EXPECT_EQ(Record("W.pkg").linkedFiles, NameSet{"B.pkg"});
  EXPECT_EQ(Record("A.pkg").fileMode, CMD_FILE_MODE_AUTONOMOUS);
}

TEST_F(Builder, PropertiesInMethodsOfObjectsAndClasses) {
  Source("A.pkg",
         "Object oMain\n  Procedure P\n    Property Integer piA\n  End_Procedure\n"
         "  Property Integer piO 4\nEnd_Object\n"
         "Class cK\n  Procedure Q\n    Property Integer piB 7\n  End_Procedure\n"
         "  Property String psC Private\nEnd_Class\n");
  db.ParseFile("A");
  FileInfo& a = Record("A.pkg");
  // A property inside a method of an object, piA, is left out, while one inside a class method,
  // piB, belongs to the class. The Private psC gets no entries. Names sort without regard to case,
  // which puts piB before Q.
  EXPECT_EQ(Methods(a.objects["oMain"].methods), (Strings{"P/2", "piO/0", "piO/1"}));
  EXPECT_EQ(Methods(a.classes["cK"].methods), (Strings{"piB/0", "piB/1", "Q/2"}));
  auto get = a.classes["cK"].methods.find("piB");
  EXPECT_EQ(get->second.methodType, mtProperty);
  EXPECT_EQ(get->second.initialValue, "7");
  EXPECT_EQ(get->second.returnType.name, "Integer");
  // Entries of one name keep their insertion order, getter before setter, so the next element is
  // the setter.
  auto set = std::next(get);
  EXPECT_EQ(set->second.parameters.size(), 1u);
  EXPECT_EQ(set->second.parameters[0].name, "value");
  EXPECT_TRUE(set->second.returnType.name.empty());
}

TEST_F(Builder, DefinesAndReplaces) {
  Source("W.pkg", "Class cButton\nEnd_Class\n");
  Source("A.pkg",
         "Define tInt for Integer\nDefine U_cAlias for U_cButton\nDefine C_FIVE for 5\nDefine C_TEXT for 'x'\n"
         "Define GET_Value for 3\n#Replace C_FIVE 6\nDefine cWord for Nothing\n");
  // A.pkg has no Use of W.pkg. With W parsed first, cButton is already a known class when the
  // U_cAlias line is read, and that line becomes a class alias, not a constant.
  db.ParseFile("W");
  db.ParseFile("A");
  FileInfo& a = Record("A.pkg");
  EXPECT_EQ(a.aliasTypes["tInt"].aliasedType, "Integer");
  ASSERT_EQ(a.aliasClasses.size(), 1u);
  EXPECT_EQ(a.aliasClasses.begin()->first, "cAlias");
  EXPECT_EQ(a.aliasClasses["cAlias"].aliasedClass, "cButton");
  EXPECT_EQ(a.constants["C_FIVE"].value, "5");  // the first stays
  EXPECT_EQ(a.constants["C_TEXT"].value, "'x'");
  EXPECT_EQ(a.constants["cWord"].value, "Nothing");
  // C_FIVE, C_TEXT and cWord make three, so GET_Value has left no constant.
  EXPECT_EQ(a.constants.size(), 3u);
  EXPECT_EQ(db.FindAliasClass("U_cAlias", nullptr)->aliasedClass, "cButton");
}

TEST_F(Builder, TwoObjectsOfOneName) {
  Source("A.pkg",
         "Object oMain\n  Procedure One\n  End_Procedure\nEnd_Object\n"
         "Object oMain\n  Procedure Two\n  End_Procedure\nEnd_Object\n");
  db.ParseFile("A");
  FileInfo& a = Record("A.pkg");
  EXPECT_EQ(a.objects.size(), 1u);
  // Unlike classes of one name, objects are merged: the line stays that of the first, the methods
  // of both are gathered, and no error is raised.
  EXPECT_EQ(a.objects["oMain"].line, 0);
  EXPECT_EQ(Methods(a.objects["oMain"].methods), (Strings{"One/2", "Two/2"}));
  EXPECT_TRUE(a.errors.empty());
  EXPECT_EQ(db.objectIndex.count("oMain"), 1u);
}

TEST_F(Builder, VariablesStructsAndMethods) {
  Source("A.pkg",
         "Global_Variable Integer giA giB\n"
         "{ Visibility = Private }\nStruct tPoint\n  Integer x\n  String y\nEnd_Struct\n"
         "Function Area Global Integer iW Returns Integer\nEnd_Function\n"
         "Procedure Local\n  Integer iLocal\nEnd_Procedure\n"
         "External_Function GetTicks \"GetTickCount\" Kernel32.dll Returns Integer\n");
  db.ParseFile("A");
  FileInfo& a = Record("A.pkg");
  // iLocal inside the procedure is not recorded; giA and giB make the two.
  EXPECT_EQ(a.variables.size(), 2u);
  EXPECT_EQ(a.variables["giB"].dataType.name, "Integer");
  EXPECT_EQ(a.structs["tPoint"].visibility, intfPrivate);
  EXPECT_EQ(a.structs["tPoint"].members.size(), 2u);
  EXPECT_EQ(Methods(a.globalMethods), Strings{"Area/0"});
  EXPECT_TRUE(a.globalMethods.begin()->second.isGlobal);
  EXPECT_EQ(Methods(a.fileLevelMethods), Strings{"Local/2"});
  EXPECT_EQ(Methods(a.externalFunctions), Strings{"GetTicks/0"});
  EXPECT_TRUE(a.externalFunctions.begin()->second.isGlobal);
  EXPECT_TRUE(db.IsTypeName("tPoint"));
}

TEST(BuilderHelpers, Unquote) {
  // A lone quote and a pair of different quotes stay as they are; a matching pair at both ends is
  // removed, even when nothing stands between.
  const std::pair<const char*, const char*> cases[] = {
      {"\"My Lib.pkg\"", "My Lib.pkg"}, {"'a'", "a"}, {"\"\"", ""}, {"\"", "\""}, {"'a\"", "'a\""}, {"abc", "abc"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Unquote(in), out) << in;
}

}  // namespace
