// The metadata queries on a small workspace: inherited class and method
// metadata, method names through mixins and superclasses, cycles, object
// nodes of an edited tree and the per-file collectors.
#include <gtest/gtest.h>

#include <stdexcept>

#include "DbFixture.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/parser/CParser.h"
#include "cmd/ClassQueries.h"
#include "cmd/FileCollectors.h"
#include "cmd/ObjectQueries.h"

namespace {

using namespace cmd;
using Names = std::vector<std::string>;

const char* const WORKSPACE =
    "{ HelpTopic = base.hlp ClassLibrary = Lib }\n"
    "Class cA\n"
    "  { Category = CatA }\n"
    "  Procedure DoIt Integer iBase\n"
    "  End_Procedure\n"
    "  { Visibility = Private }\n"
    "  Procedure Hidden\n"
    "  End_Procedure\n"
    "End_Class\n"
    "Class cB is a cA\n"
    "  { MethodType = Event }\n"
    "  Procedure DoIt String sOwn Integer iMore\n"
    "  End_Procedure\n"
    "End_Class\n"
    "{ HelpTopic = own.hlp }\n"
    "Class cC is a cB\n"
    "End_Class\n"
    "Class cMixBase\n"
    "  Procedure FromMixBase\n"
    "  End_Procedure\n"
    "End_Class\n"
    "{ ClassType = Mixin }\n"
    "Class cMix is a cMixBase\n"
    "  Procedure Mixed\n"
    "  End_Procedure\n"
    "End_Class\n"
    "Class cD is a cB\n"
    "  Import_Class_Protocol cMix\n"
    "  Procedure Own\n"
    "  End_Procedure\n"
    "End_Class\n"
    "Class cY\n"
    "End_Class\n"
    "Class cX is a cY\n"
    "  Procedure InX\n"
    "  End_Procedure\n"
    "End_Class\n";

// The edited file: uses the workspace, declares an object and a class.
const char* const EDITED =
    "Use W\n"
    "Object oMain is a cB\n"
    "  Procedure Local\n"
    "  End_Procedure\n"
    "  Procedure DoIt Integer iObj\n"
    "  End_Procedure\n"
    "  Property Integer piSecret Private 0\n"
    "  Property Integer piOpen 0\n"
    "End_Object\n"
    "Class cE is a cB\n"
    "  Procedure DoIt\n"
    "  End_Procedure\n"
    "End_Class\n";

// Holds the same edited text twice: as the database record of E.pkg and as a parsed node tree.
// Queries that take a node read the tree and look up superclasses in the database.
class Queries : public cmdtest::DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    Source("W.pkg", WORKSPACE);
    Source("E.pkg", EDITED);
    // Brings in W.pkg as well, through the Use line; the changes below need its record.
    db.ParseFile("E");
    // cY is a cX once the records exist: a superclass cycle.
    Record("W.pkg").classes["cY"].superClass = "cX";
    // Gives cY a method of its own, so a walk round the cycle must visit both classes to find InX
    // and InY.
    MethodMetadata inY;
    inY.name = "InY";
    inY.namePrefix = mpMsg;
    inY.visibility = intfPublic;
    Record("W.pkg").classes["cY"].methods.emplace("InY", inY);
    cds::parser::CParser parser(&edited, nullptr);
    const std::string text = EDITED;
    parser.ParseBuffer(edited.Root(), text.data(), text.size());
  }
  // Looks only at the top-level nodes and matches case exactly. It throws on a missing name, so a
  // test never gets a null node.
  const cds::Node& Child(const std::string& name) {
    for (const cds::Node* n = edited.Root()->firstChild.get(); n; n = n->nextSibling.get())
      if (n->name == name) return *n;
    throw std::runtime_error("no node " + name);
  }
  const cds::ObjectNode& Object() { return static_cast<const cds::ObjectNode&>(Child("oMain")); }
  static Names List(const NameSet& s) { return Names(s.begin(), s.end()); }
  // Runs the class-methods query in the scope of E.pkg, by default for public methods of the plain
  // method type.
  NameSet ClassMethods(const std::string& cls, MethodPrefix prefix, bool inherited, Visibility v = intfPublic,
                       MethodType t = mtMethod) {
    return CClassMethodsQuery(cls, prefix, t, v, inherited, db, &file, false).Execute();
  }

  const std::string file = "E.pkg";
  // Must be declared before the document, which takes its address: members are built in this order
  // and destroyed in reverse.
  cds::CStaticLineDataMap map;
  cds::CDocument edited{&map};
};

TEST_F(Queries, ClassMetadataInheritsTagsTheClassLeavesUnset) {
  // cB sets neither tag, so both come from cA, and the mask marks the inherited tag as set.
  // Methods are left out of the answer and the superclass stays cB's own.
  ClassInfo b = CClassMetadataQuery("cB", db, &file, false).Execute();
  EXPECT_EQ(b.helpTopic, "base.hlp");
  EXPECT_EQ(b.classLibrary, "Lib");
  EXPECT_TRUE(b.metaTagMask & cds::Meta_HelpTopic);
  EXPECT_TRUE(b.methods.empty());
  EXPECT_EQ(b.superClass, "cA");
  // cC's own HelpTopic wins, while ClassLibrary is filled from cA, two levels up.
  ClassInfo c = CClassMetadataQuery("cC", db, &file, false).Execute();
  EXPECT_EQ(c.helpTopic, "own.hlp");
  EXPECT_EQ(c.classLibrary, "Lib");
  EXPECT_EQ(CClassMetadataQuery("cC", db, nullptr, false).Execute().helpTopic, "own.hlp");  // every file
  EXPECT_EQ(CClassMetadataQuery("cx", db, &file, false).Execute().name, "cX");            // the cycle ends
  const std::string nowhere = "Nowhere.pkg";
  struct Case {
    const char* cls;
    const std::string* file;
    const char* error;
  } cases[] = {{"cNone", &file, "Class not found: cNone"}, {"cA", &nowhere, "Class not found: cA"}};
  // An unknown class and a known class asked for from a file the database doesn't hold fail alike,
  // and so does the methods query.
  for (const Case& k : cases) {
    try {
      CClassMetadataQuery(k.cls, db, k.file, false).Execute();
      ADD_FAILURE() << k.cls;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), k.error);
    }
    EXPECT_THROW(CClassMethodsQuery(k.cls, mpMsg, mtMethod, intfPublic, true, db, k.file, false).Execute(),
                 std::runtime_error);
  }
}

TEST_F(Queries, ClassMethodNamesThroughMixinsAndSuperclasses) {
  EXPECT_EQ(List(ClassMethods("cD", mpMsg, false)), (Names{"Own"}));
  // The mixin's own methods, not its superclass's; cB's DoIt is an event.
  EXPECT_EQ(List(ClassMethods("cD", mpMsg, true)), (Names{"Mixed", "Own"}));
  // cB's event is nearer than cA's plain DoIt and hides it, so the name is listed under events and
  // not under methods.
  EXPECT_EQ(List(ClassMethods("cD", mpMsg, true, intfPublic, mtEvent)), (Names{"DoIt"}));
  // Visibility is matched exactly: asking for private methods gives Hidden alone, without the
  // public ones.
  EXPECT_EQ(List(ClassMethods("cD", mpMsg, true, intfPrivate)), (Names{"Hidden"}));
  EXPECT_EQ(List(ClassMethods("cD", mpGet, true)), Names{});
  EXPECT_EQ(List(ClassMethods("cX", mpMsg, true)), (Names{"InX", "InY"}));  // A <-> B ends
}

TEST_F(Queries, MethodMetadataMergesAlongTheChain) {
  // cC declares no DoIt, so the search begins at cB's, which has two parameters, and goes on to
  // cA's, which has one. The single parameter expected below shows whose list wins. The name is
  // given in another case on purpose.
  MethodMetadata m = CClassMethodMetadataQuery("cC", "doit", mpMsg, db, &file, false).Execute();
  ASSERT_EQ(m.parameters.size(), 1u);
  EXPECT_EQ(m.parameters[0].name, "iBase");  // the most basic class's parameters
  EXPECT_EQ(m.methodType, mtEvent);          // the nearest tag
  EXPECT_EQ(m.category, "CatA");             // filled from cA
  EXPECT_EQ(m.line, 11);                     // the record is cB's
  // An unknown class gives the same message as an unknown method, naming the method in both cases.
  for (auto [cls, method] : {std::pair("cC", "Nope"), std::pair("cNone", "DoIt")}) {
    try {
      CClassMethodMetadataQuery(cls, method, mpMsg, db, &file, false).Execute();
      ADD_FAILURE() << cls;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Method not found: ") + method);
    }
  }
}

TEST_F(Queries, ObjectNodeMethods) {
  auto names = [&](MethodPrefix prefix, MethodType type, bool inherited, const std::string* f) {
    return List(CObjectMethodsQuery(edited, Object(), prefix, type, intfPublic, inherited, db, f, false).Execute());
  };
  // piSecret is listed among the public getters although it is declared Private; the keyword
  // restricts only its setter.
  EXPECT_EQ(names(mpGet, mtProperty, false, &file), (Names{"piOpen", "piSecret"}));
  EXPECT_EQ(names(mpSet, mtProperty, false, &file), (Names{"piOpen"}));  // a private property: get only
  // The object's DoIt states no method type: cB's event type fills it,
  // unless the class is left out (no scope).
  EXPECT_EQ(names(mpMsg, mtMethod, true, &file), (Names{"Local"}));
  EXPECT_EQ(names(mpMsg, mtEvent, true, &file), (Names{"DoIt"}));
  EXPECT_EQ(names(mpMsg, mtMethod, true, nullptr), (Names{"DoIt", "Local"}));
  // Asks the object's class and not the object: oMain is a cB, and the one private method on that
  // chain is cA's Hidden.
  MethodTypeTable lookup = CClassLookupQuery(edited, Object(), mpMsg, intfPrivate, true, db, &file, false).Execute();
  EXPECT_EQ(lookup, (MethodTypeTable{{"Hidden", mtMethod}}));
  // An object that can't be found gives an empty table, where an unknown class throws.
  EXPECT_TRUE(CObjectLookupQuery("oNone", mpMsg, intfPublic, true, db, &file, false).Execute().empty());

  // No class on the chain declares Local, so there is no declaring class and the category is a
  // fixed text whose quotes are part of the value.
  CObjectMethodMetadataQuery local(edited, Object(), "LOCAL", mpMsg, db, &file, false);
  EXPECT_EQ(local.Execute().category, "\"Object Defined\"");
  EXPECT_EQ(local.declaringClass, nullptr);
  // The object's own parameter is iObj, but as in the class chain the most basic definition
  // supplies the parameters, and cA is reported as declaring the method.
  CObjectMethodMetadataQuery doIt(edited, Object(), "DoIt", mpMsg, db, &file, false);
  EXPECT_EQ(doIt.Execute().parameters.at(0).name, "iBase");
  EXPECT_EQ(doIt.result.category, "CatA");  // the object's own category tag was not given
  EXPECT_EQ(doIt.declaringClass->name, "cA");
  // The setter of a private property is not found, while the getter of the same property is.
  EXPECT_THROW(CObjectMethodMetadataQuery(edited, Object(), "piSecret", mpSet, db, &file, false).Execute(),
               std::runtime_error);
  EXPECT_EQ(CObjectMethodMetadataQuery(edited, Object(), "piSecret", mpGet, db, &file, false).Execute().name,
            "piSecret");
}

TEST_F(Queries, NodeQueriesMergeWithTheEnclosingSuperclass) {
  const auto& cls = static_cast<const cds::ClassNode&>(Child("cE"));
  // The cast relies on the procedure being the first child of cE in the edited text.
  const auto& procedure = static_cast<const cds::ProcedureNode&>(*cls.firstChild);
  CNodeProcedureQuery q(edited, cls, procedure, db, &file, false);
  const MethodMetadata& m = q.Execute();
  EXPECT_EQ(m.name, "DoIt");
  EXPECT_EQ(m.parameters.at(0).name, "iBase");
  EXPECT_EQ(m.methodType, mtEvent);
  EXPECT_EQ(q.declaringClass->name, "cA");
  // Without a scope the node's own record stands.
  EXPECT_TRUE(CNodeProcedureQuery(edited, cls, procedure, db, nullptr, false).Execute().parameters.empty());
  // Steps over Local and DoIt to the third child, piSecret, so the order of members in the edited
  // text matters here.
  const auto* property = Object().firstChild->nextSibling->nextSibling.get();
  // The flag asks for the set form. The node is handed over directly, so the private setter is
  // described here, with one parameter for the new value.
  CNodePropertyQuery set(edited, Object(), static_cast<const cds::PropertyNode&>(*property), true, db, &file, false);
  EXPECT_EQ(set.Execute().namePrefix, mpSet);
  EXPECT_EQ(set.result.parameters.size(), 1u);
}

TEST_F(Queries, FileCollectors) {
  // Shared is an event in cP and a plain method in cQ; the collected table keeps one entry, with
  // the type from cP, which comes first.
  Source("N.pkg",
         "Class cP\n  { MethodType = Event }\n  Procedure Shared\n  End_Procedure\nEnd_Class\n"
         "Class cQ\n  Procedure Shared\n  End_Procedure\n  Procedure OnlyQ\n  End_Procedure\nEnd_Class\n"
         "Procedure FileLevel\nEnd_Procedure\n");
  db.ParseFile("N");
  const std::string n = "N.pkg";
  CClassNameCollector names(mpMsg, intfPublic, db, &n, false);
  // The name with no record is passed over without an error.
  db.GetFiles(NameSet{"N.pkg", "Missing.pkg"}, names);
  EXPECT_EQ(names.result, (MethodTypeTable{{"FileLevel", mtMethod}, {"OnlyQ", mtMethod}, {"Shared", mtEvent}}));

  CFileSymbolCollector symbols("DoIt", mpMsg, false, db, &file, false);
  db.GetAllFiles(symbols);
  // cA's, cB's and the object's definitions each merge down to cA's, which
  // is reported once.
  ASSERT_EQ(symbols.result.size(), 1u);
  EXPECT_EQ(symbols.result[0].parameters.at(0).name, "iBase");

  CClassNameFilter filter(intfPublic, ctMixin, db, nullptr, false);
  // Only cMix carries the Mixin class type, so the filter drops every other class in the
  // workspace.
  db.GetAllFiles(filter);
  EXPECT_EQ(filter.result, (Names{"cMix"}));
}

}  // namespace
