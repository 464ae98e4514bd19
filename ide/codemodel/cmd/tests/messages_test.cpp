// Validation messages of the builder: texts, types, lines and file modes.
#include <gtest/gtest.h>

#include "DbFixture.h"
#include "cmd/MetaTags.h"

namespace {

using namespace cmd;
using Strings = std::vector<std::string>;

const std::string SUPER_TAIL =
    "'. Verify that the correct Use declaration is present and/or that the superclass is defined before this line.";
const std::string CLASS_TAIL =
    "'. Verify that the correct Use declaration is present and/or that the class is defined before this line.";

class Messages : public cmdtest::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // B.pkg has no Use of C.pkg, so cBase is visible to it only if the file that uses B has used C
    // first. The tests vary that outer file.
    Source("C.pkg", "Class cBase\nEnd_Class\n");
    Source("B.pkg", "Class cB is a cBase\nEnd_Class\n");
  }
};

TEST_F(Messages, SuperclassThroughTheIncludingFile) {
  Source("A.pkg", "Use C\nUse B\n");
  db.ParseFile("A");
  // Qualified because in these tests the plain name Messages means the fixture class, which hides
  // the inherited helper.
  EXPECT_EQ(DbFixture::Messages(Record("B.pkg")), Strings{"0:W:External reference to superclass 'cBase" + SUPER_TAIL});
  EXPECT_EQ(Record("B.pkg").fileMode, CMD_FILE_MODE_EXTDEP);
}

TEST_F(Messages, SuperclassNotFound) {
  // In the second source C comes after B, too late for B's superclass, so the result is the same
  // as without C.
  for (const char* source : {"Use B\n", "Use B\nUse C\n"}) {
    db.InvalidateFile("B.pkg");
    db.InvalidateFile("A.pkg");
    Source("A.pkg", source);
    db.ParseFile("A");
    EXPECT_EQ(DbFixture::Messages(Record("B.pkg")), Strings{"0:E:Undefined superclass 'cBase" + SUPER_TAIL}) << source;
    EXPECT_EQ(Record("B.pkg").fileMode, CMD_FILE_MODE_LIMITED) << source;
  }
}

TEST_F(Messages, UndefinedWinsOverExternalWhateverTheOrder) {
  Source("B.pkg", "Class cB is a cNone\nEnd_Class\nClass cB2 is a cBase\nEnd_Class\n");
  Source("A.pkg", "Use C\nUse B\n");
  db.ParseFile("A");
  EXPECT_EQ(Record("B.pkg").errors.size(), 2u);
  // cNone makes the file LIMITED first; the external cBase that follows would give EXTDEP by
  // itself and must not replace it.
  EXPECT_EQ(Record("B.pkg").fileMode, CMD_FILE_MODE_LIMITED);
}

TEST_F(Messages, MissingDependencies) {
  Source("A.pkg", "// a file\nUse Missing\n{ IgnoreError = True }\nUse Gone\nOpen NoTable\n#Include \"Lost.inc\"\n");
  db.ParseFile("A");
  EXPECT_EQ(DbFixture::Messages(Record("A.pkg")),
            (Strings{"1:E:Unable to find file: Missing.pkg", "5:E:Unable to find file: Lost.inc"}));
  EXPECT_EQ(Record("A.pkg").dependencies, (Strings{"Missing", "Gone", "NoTable.fd", "Lost.inc"}));
  EXPECT_EQ(Record("A.pkg").fileMode, CMD_FILE_MODE_AUTONOMOUS);
}

TEST_F(Messages, MethodAndPropertiesOfAnUndefinedClass) {
  Source("A.pkg",
         "Procedure DoIt for cNone\n  Property Integer piA\n  Property Integer piB Private\nEnd_Procedure\n"
         "Function Calc for cNone Returns Integer\n  Property Integer piC\nEnd_Function\n");
  db.ParseFile("A");
  EXPECT_EQ(DbFixture::Messages(Record("A.pkg")),
            (Strings{"0:E:Procedure refers to undefined class 'cNone" + CLASS_TAIL,
                     "1:E:Property declaration cannot be processed due to the enclosing procedure referring to "
                     "undefined class 'cNone" + CLASS_TAIL,
                     "4:E:Function refers to undefined class 'cNone" + CLASS_TAIL,
                     "5:E:Property declaration cannot be processed due to the enclosing function referring to "
                     "undefined class 'cNone" + CLASS_TAIL}));
  EXPECT_EQ(Methods(Record("A.pkg").forClassMethods["cNone"]), (Strings{"Calc/0", "DoIt/2", "piA/0", "piA/1", "piC/0", "piC/1"}));
  EXPECT_EQ(Record("A.pkg").fileMode, CMD_FILE_MODE_LIMITED);
}

TEST_F(Messages, NameAsWrittenAndMixins) {
  Source("A.pkg", "Use C\nClass cX is a cbutton\n  Import_Class_Protocol cNoMix\n  Import_Class_Protocol CBASE\nEnd_Class\n");
  db.ParseFile("A");
  EXPECT_EQ(DbFixture::Messages(Record("A.pkg")),
            (Strings{"1:E:Undefined superclass 'cbutton" + SUPER_TAIL,
                     "2:E:Undefined mixin class 'cNoMix'. Verify that the correct Use declaration is present and/or "
                     "that the mixin class is defined before this line."}));
  // CBASE resolves through C.pkg and raises no message. The list keeps both names as written, the
  // undefined one included.
  EXPECT_EQ(Record("A.pkg").classes["cX"].mixinClasses, (Strings{"cNoMix", "CBASE"}));
}

class Override : public cmdtest::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Label is a property. Caption has a setter and a getter too but is written as a method pair,
    // so it is no target for OverrideProperty.
    Source("Base.pkg",
           "Class cBase\n  Property String Label \"OK\"\n  Procedure Set Caption String s\n  End_Procedure\n"
           "  Function Caption Returns String\n  End_Function\nEnd_Class\n");
  }
};

TEST_F(Override, InheritedProperty) {
  Source("A.pkg",
         "Use Base\n{ OverrideProperty = Label Visibility = Private MethodType = Event }\n"
         "Class cDer is a cBase\nEnd_Class\n");
  db.ParseFile("A");
  const MethodMap& methods = Record("A.pkg").classes["cDer"].methods;
  // The inherited accessors are copied into cDer, setter first. The copies still name Base.pkg as
  // their file and keep the initial value, and noDoc is set without being asked for.
  ASSERT_EQ(Methods(methods), (Strings{"Label/1", "Label/0"}));
  for (const auto& [name, m] : methods) {
    EXPECT_TRUE(m.noDoc);
    EXPECT_EQ(m.visibility, intfPrivate);
    EXPECT_EQ(m.methodType, mtEvent);
    EXPECT_EQ(m.file, "Base.pkg");
    EXPECT_EQ(m.initialValue, "\"OK\"");
  }
  EXPECT_TRUE(Record("A.pkg").errors.empty());
  EXPECT_TRUE(Record("A.pkg").classes["cDer"].visibility == intfPublic);  // the set does not describe the class
}

TEST_F(Override, OwnPropertyAndMethodTypeMethod) {
  Source("A.pkg",
         "Use Base\n{ OverrideProperty = Label }\n{ OverrideProperty = Caption NoDoc = False }\n"
         "Class cDer is a cBase\n  Property String Label\nEnd_Class\n");
  db.ParseFile("A");
  // Getter before setter is the order of a declared property, so these are the class's own two,
  // and no copies were added beside them.
  EXPECT_EQ(Methods(Record("A.pkg").classes["cDer"].methods), (Strings{"Label/0", "Label/1"}));
  EXPECT_EQ(DbFixture::Messages(Record("A.pkg")),
            Strings{"2:E:OverrideProperty metadata tag refers to undefined property 'Caption'. Verify that the "
                    "property exists in the class hierarchy of the specified class and that its MethodType=Property."});
}

TEST_F(Override, TwoSetsForOneProperty) {
  Source("A.pkg",
         "Use Base\n{ OverrideProperty = Label Category = Alpha }\n{ OverrideProperty = Label Category += Beta NoDoc = False }\n"
         "Class cDer is a cBase\nEnd_Class\n");
  db.ParseFile("A");
  const MethodMap& methods = Record("A.pkg").classes["cDer"].methods;
  // Two sets times two accessors make four entries. The NoDoc = False of the second set reaches
  // the copies made for the first as well.
  ASSERT_EQ(methods.size(), 4u);
  for (const auto& [name, m] : methods) {
    EXPECT_EQ(m.category, "Alpha");  // a value that does not append replaces nearer ones
    EXPECT_FALSE(m.noDoc);
  }
}

}  // namespace
