/*
 * Checks dependency closures, scoped name lookups, class hierarchy walks and index rebuilding on
 * records filled in by hand. The helpers write straight into db.files, so the name indices know
 * nothing of a declaration until RebuildIndices has run; tests that look up names call it after
 * the last declaration. Closures are worked out from the dependency lists and need no index. A
 * null scope searches the whole database, while a set of file keys limits the result to those
 * files. The last test sets the builder's own state directly.
 */
#include <gtest/gtest.h>

#include "cds/MetaTag.h"
#include "cmd/CMetadataBuilder.h"
#include "cmd/CVMXCodeMetadataDatabase.h"

namespace {

using namespace cmd;

// A database of records made by hand; no file is opened (relative keys).
class Lookups : public ::testing::Test {
 protected:
  CVMXCodeMetadataDatabase db;

  FileInfo& File(const std::string& key, std::vector<std::string> deps = {}) {
    FileInfo& f = db.files[key];
    f.dependencies = std::move(deps);
    return f;
  }
  // Tests hold these references and compare their addresses after adding more classes and
  // rebuilding the indices, which relies on existing elements staying in place.
  ClassInfo& Class(const std::string& key, const std::string& name, const std::string& super = "") {
    ClassInfo& c = db.files[key].classes[name];
    c.file = key;
    c.name = name;
    c.superClass = super;
    return c;
  }
  void Alias(const std::string& key, const std::string& name, const std::string& target) {
    AliasClassInfo& a = db.files[key].aliasClasses[name];
    a.file = key;
    a.name = name;
    a.aliasedClass = target;
  }
  // Takes the file from the class, so c.file must be set first, as Class does. Several methods of
  // one name may be added.
  static void Method(ClassInfo& c, const std::string& name, MethodPrefix prefix = mpMsg) {
    MethodMetadata m;
    m.name = name;
    m.namePrefix = prefix;
    m.file = c.file;
    c.methods.emplace(name, m);
  }
  static NameSet Set(std::initializer_list<const char*> keys) {
    NameSet s;
    for (const char* k : keys) s.insert(k);
    return s;
  }
};

TEST_F(Lookups, MissingDependency) {
  File("a.pkg", {"missing.pkg"});
  const Scope* s = db.GetFileDependencies("a", false);
  ASSERT_NE(s, nullptr);
  // "a" finds the record "a.pkg". The closure holds the file itself, the base record's key "" and
  // the missing file's name; as nothing is waiting to be parsed, it counts as complete.
  EXPECT_EQ(*s, Set({"a.pkg", "", "missing.pkg"}));
  EXPECT_FALSE(db.files["a.pkg"].closureIncomplete);
  EXPECT_EQ(db.GetFileDependencies("nothing", false), nullptr);

  // Waiting to be parsed: the same closure, completed again at each request.
  CVMXCodeMetadataDatabase db2;
  db2.files["a.pkg"].dependencies = {"missing.pkg"};
  // The upper-case key must still match "missing.pkg". What makes the closure incomplete is the
  // waiting file, not its lack of a record.
  db2.invalidFiles.insert("MISSING.PKG");
  for (int i = 0; i < 2; i++) {
    s = db2.GetFileDependencies("a.pkg", false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, Set({"a.pkg", "", "missing.pkg"}));
    EXPECT_TRUE(db2.files["a.pkg"].closureIncomplete);
  }
}

TEST_F(Lookups, FilesThatUseEachOther) {
  File("a.pkg", {"b.pkg"});
  File("b.pkg", {"a.pkg"});
  File("c.pkg", {"a.pkg", "c.pkg"});  // and one that uses itself
  EXPECT_EQ(*db.GetFileDependencies("a.pkg", false), Set({"a.pkg", "b.pkg", ""}));
  // a.pkg's closure was worked out first and passes through b.pkg, so a partial result must not
  // remain as b's own; b must still reach a.
  EXPECT_EQ(*db.GetFileDependencies("b.pkg", false), Set({"a.pkg", "b.pkg", ""}));
  EXPECT_EQ(db.files["b.pkg"].dependencyClosure, Set({"a.pkg", "b.pkg", ""}));
  EXPECT_FALSE(db.files["a.pkg"].closureIncomplete);
  EXPECT_FALSE(db.files["b.pkg"].closureIncomplete);
  EXPECT_EQ(*db.GetFileDependencies("c.pkg", false), Set({"a.pkg", "b.pkg", "c.pkg", ""}));
}

TEST_F(Lookups, CurrentProject) {
  File("proj.pkg", {"a.pkg", "c.pkg"});
  File("a.pkg");
  File("c.pkg");
  File("d.pkg");
  db.currentProject = "proj.pkg";
  // a.pkg lies in the project's closure, so a request with true gets the project's whole closure,
  // including c.pkg, which a.pkg does not use. With false it gets its own.
  EXPECT_EQ(*db.GetFileDependencies("a.pkg", true), Set({"proj.pkg", "a.pkg", "c.pkg", ""}));
  EXPECT_EQ(*db.GetFileDependencies("a.pkg", false), Set({"a.pkg", ""}));
  EXPECT_EQ(*db.GetFileDependencies("d.pkg", true), Set({"d.pkg", ""}));  // not in the project
}

TEST_F(Lookups, ClosuresAreKeptPerGeneration) {
  FileInfo& a = File("a.pkg", {"b.pkg"});
  File("b.pkg");
  EXPECT_EQ(*db.GetFileDependencies("a.pkg", false), Set({"a.pkg", "b.pkg", ""}));
  // A current closure is reused as it stands.
  a.dependencyClosure.insert("kept");
  EXPECT_EQ(db.GetFileDependencies("a.pkg", false)->count("kept"), 1u);
  // A new generation recomputes it without the cache.
  db.dependencyCache["a.pkg"] = {{"b.pkg"}, 1, Set({"cached"})};
  // a.pkg still holds a closure from generation 0, so the cache entry is passed over even though
  // its list and generation match, and "cached" does not appear.
  db.dependencyGeneration = 1;
  EXPECT_EQ(*db.GetFileDependencies("a.pkg", false), Set({"a.pkg", "b.pkg", ""}));

  // A record that never had a closure takes the cached one back when its
  // list and generation match, and leaves the entry empty.
  struct Case {
    std::vector<std::string> cachedDeps;
    std::int32_t cachedGeneration;
    bool taken;
  };
  const Case cases[] = {
      {{"b.pkg"}, 1, true},
      {{"B.pkg"}, 1, false},  // lists compare with regard to case
      {{"b.pkg"}, 0, false},
      {{}, 1, false},
  };
  for (const auto& c : cases) {
    // The closure's generation is already 1 here, so emptiness alone marks it as not yet computed.
    a.dependencyClosure.clear();
    db.dependencyCache["a.pkg"] = {c.cachedDeps, c.cachedGeneration, Set({"cached"})};
    const Scope* s = db.GetFileDependencies("a.pkg", false);
    EXPECT_EQ(s->count("cached") == 1, c.taken);
    // Taking a closure empties the cache entry; an entry that is refused keeps its set.
    EXPECT_EQ(db.dependencyCache["a.pkg"].closure.empty(), c.taken);
    EXPECT_EQ(a.closureGeneration, 1);
  }
}

TEST_F(Lookups, FindClassInAndOutOfScope) {
  Class("f1.pkg", "cA").line = 1;
  Class("f2.pkg", "CA").line = 2;
  db.RebuildIndices();
  NameSet second = Set({"f2.pkg"}), none = Set({"f3.pkg"});
  EXPECT_EQ(db.FindClass("ca", nullptr)->line, 1);
  EXPECT_EQ(db.FindClass("ca", &second)->line, 2);
  EXPECT_EQ(db.FindClass("ca", &none), nullptr);
  EXPECT_EQ(db.FindClass("", nullptr), nullptr);
}

TEST_F(Lookups, AliasClasses) {
  Class("w.pkg", "cWindow");
  Alias("w.pkg", "Window", "cWindow");
  Class("c.pkg", "cControl");
  Alias("c.pkg", "Button", "Control");
  Alias("c.pkg", "Control", "cControl");
  Alias("c.pkg", "A", "B");
  Alias("c.pkg", "B", "A");
  Alias("c.pkg", "Self", "U_Self");
  Alias("c.pkg", "Blank", "");
  db.RebuildIndices();
  EXPECT_EQ(db.FindAliasClass("U_Window", nullptr)->name, "Window");
  // Prefixes are stripped repeatedly and without regard to case: u_U_window becomes window. "U_"
  // leaves an empty name and finds nothing.
  EXPECT_EQ(db.FindAliasClass("u_U_window", nullptr)->name, "Window");
  EXPECT_EQ(db.FindAliasClass("U_", nullptr), nullptr);
  EXPECT_FALSE(db.IsClassName("U_Window"));
  struct Case {
    const char* name;
    const char* found;  // class name, or null
  };
  // Button goes over Control to cControl, two steps. A and B point at each other, and Self, once
  // its U_ is stripped, at itself; those searches must end with null and not run on.
  const Case cases[] = {
      {"U_Window", "cWindow"}, {"Button", "cControl"}, {"A", nullptr},
      {"Self", nullptr},       {"Blank", nullptr},     {"Unknown", nullptr},
  };
  for (const auto& c : cases) {
    ClassInfo* cls = db.FindClass(c.name, nullptr);
    EXPECT_EQ(cls ? cls->name : std::string("(none)"), c.found ? c.found : "(none)") << c.name;
  }
  NameSet onlyW = Set({"w.pkg"});
  EXPECT_EQ(db.FindClass("Button", &onlyW), nullptr);
}

TEST_F(Lookups, HierarchyAndMethods) {
  ClassInfo& self = Class("a.pkg", "cSelf", "cSelf");
  Method(self, "Own");
  ClassInfo& child = Class("a.pkg", "cChild", "cBase");
  child.mixinClasses = {"cNoSuch", "cMix"};
  Method(child, "DoIt", mpGet);
  ClassInfo& mix = Class("a.pkg", "cMix", "cMixBase");
  Method(mix, "DoIt");
  ClassInfo& mixBase = Class("a.pkg", "cMixBase");
  Method(mixBase, "Deep");
  ClassInfo& base = Class("a.pkg", "cBase");
  Method(base, "DoIt");
  Method(base, "BaseOnly");
  self.mixinClasses = {"cMix"};
  db.RebuildIndices();

  // cSelf names itself as superclass, so the walk ends after one class, and a further step past
  // the end stays null.
  CVMXCodeMetadataDatabase::CClassHierarchyIterator it(&self, db, nullptr);
  EXPECT_EQ(*it, &self);
  EXPECT_EQ(++it, nullptr);
  EXPECT_EQ(++it, nullptr);
  CVMXCodeMetadataDatabase::CClassHierarchyIterator walk(&child, db, nullptr);
  // The walk follows superclasses and does not visit mixins: cChild leads straight to cBase.
  EXPECT_EQ(++walk, &base);
  EXPECT_EQ(++walk, nullptr);

  struct Case {
    ClassInfo* cls;
    const char* name;
    MethodPrefix prefix;
    bool supers;
    ClassInfo* declaring;  // null when not found
  };
  // The mixin cNoSuch has no record and is skipped. The prefix is part of the match: DoIt with
  // mpGet is cChild's own, whereas with mpMsg the search goes past it to cMix.
  const Case cases[] = {
      {&child, "doit", mpMsg, true, &mix},  // the mixin before the superclass
      {&child, "DOIT", mpGet, true, &child},
      {&child, "BaseOnly", mpMsg, true, &base},
      {&child, "BaseOnly", mpMsg, false, nullptr},
      {&child, "Deep", mpMsg, true, nullptr},  // a mixin's superclass is never searched
      {&self, "Own", mpMsg, true, &self},
      {&self, "DoIt", mpMsg, true, &mix},
      {&self, "Nothing", mpMsg, true, nullptr},
      {nullptr, "DoIt", mpMsg, true, nullptr},
  };
  for (const auto& c : cases) {
    auto [method, declaring] = db.FindClassMethod(c.cls, c.name, c.prefix, c.supers, nullptr);
    EXPECT_EQ(declaring, c.declaring) << c.name;
    EXPECT_EQ(method != nullptr, c.declaring != nullptr) << c.name;
    if (method) {
      EXPECT_EQ(method->file, "a.pkg");
    }
  }
}

TEST_F(Lookups, InheritedComponentType) {
  auto tagged = [&](const char* name, const char* super, ComponentType type) -> ClassInfo& {
    ClassInfo& c = Class("a.pkg", name, super);
    c.componentType = type;
    c.metaTagMask |= cds::Meta_ComponentType;
    return c;
  };
  tagged("cWso", "", cmpntWSOClass);
  Class("a.pkg", "cService", "cWso");
  tagged("cNone", "cWso", cmpntNone);  // a given None stops the inheritance
  Class("a.pkg", "cOrphan", "cGone");
  Class("a.pkg", "cUntagged").componentType = cmpntDDClass;  // no tag bit: not taken
  Class("a.pkg", "cLoop", "cLoop");
  db.RebuildIndices();
  struct Case {
    const char* name;
    std::int32_t type;
    bool complete;
  };
  // The second value tells whether the search came to a definite end. It is false where the
  // superclass cGone is not found and where cLoop leads back to itself; cUntagged has no
  // superclass, so its None is final.
  const Case cases[] = {
      {"cService", cmpntWSOClass, true}, {"cWso", cmpntWSOClass, true}, {"cNone", cmpntNone, true},
      {"cOrphan", cmpntNone, false},     {"cUntagged", cmpntNone, true}, {"cLoop", cmpntNone, false},
  };
  for (const auto& c : cases) {
    auto r = db.GetInheritedComponentType(db.FindClass(c.name, nullptr), nullptr);
    EXPECT_EQ(r, std::make_pair(c.type, c.complete)) << c.name;
  }
  EXPECT_EQ(db.GetInheritedComponentType(nullptr, nullptr), std::make_pair(0, true));
}

TEST_F(Lookups, OtherKinds) {
  db.files["f1.pkg"].tables["Customer"] = {"NAME"};
  db.files["f2.pkg"].tables["CUSTOMER"] = {"OTHER"};
  db.files["f2.pkg"].structs["tPoint"].line = 2;
  db.files["f2.pkg"].aliasTypes["tCount"].line = 3;
  db.files["f2.pkg"].objects["oMain"].line = 4;
  db.files["f3.pkg"].objects["OMAIN"].line = 5;
  db.RebuildIndices();
  ASSERT_EQ(db.tableIndex.size(), 1u);
  NameSet f1 = Set({"f1.pkg"}), f2 = Set({"f2.pkg"}), f3 = Set({"f3.pkg"});
  EXPECT_EQ(*db.FindTable("customer", nullptr), std::vector<std::string>{"NAME"});
  EXPECT_EQ(*db.FindTable("customer", &f1), std::vector<std::string>{"NAME"});
  EXPECT_EQ(db.FindTable("customer", &f2), nullptr);  // only the recorded file counts
  EXPECT_EQ(db.FindTable("", nullptr), nullptr);
  EXPECT_EQ(db.FindStruct("TPOINT", &f2)->line, 2);
  EXPECT_EQ(db.FindStruct("TPOINT", &f1), nullptr);
  EXPECT_EQ(db.FindAliasType("tcount", nullptr)->line, 3);
  EXPECT_EQ(db.FindObject("omain", nullptr)->line, 4);
  EXPECT_EQ(db.FindObject("omain", &f3)->line, 5);
  EXPECT_EQ(db.FindObject("", nullptr), nullptr);
}

TEST_F(Lookups, RebuildIndicesInKeyOrder) {
  Class("b.pkg", "cX");
  Class("A.pkg", "cX");
  Class("c.pkg", "cY");
  db.classIndex.emplace("stale", "gone.pkg");
  db.RebuildIndices();
  auto [first, last] = db.classIndex.equal_range("CX");
  std::vector<std::string> files;
  for (auto i = first; i != last; ++i) files.push_back(i->second);
  // The records were added as b, A, c, yet A.pkg comes first, so the order follows the file keys
  // and not the insertion.
  EXPECT_EQ(files, (std::vector<std::string>{"A.pkg", "b.pkg"}));
  EXPECT_EQ(db.classIndex.count("stale"), 0u);
  EXPECT_EQ(db.classIndex.size(), 3u);
}

TEST_F(Lookups, FallbackScopeGathersParsedDependencies) {
  File("a.pkg", {"b.pkg"});
  File("b.pkg");
  db.builder->scopeFiles.insert("top.pkg");
  db.builder->parsedDependencies = Set({"a.pkg", "none.pkg"});
  // a.pkg brings in its closure, a.pkg, b.pkg and "", while none.pkg has no record and adds
  // nothing. The gathered names are cleared afterwards, their files now being part of the scope.
  EXPECT_EQ(db.builder->GetFallbackScope(), Set({"top.pkg", "a.pkg", "b.pkg", ""}));
  EXPECT_TRUE(db.builder->parsedDependencies.empty());
  db.builder->dependenciesChanged = true;
  db.builder->Reset();
  EXPECT_TRUE(db.builder->scopeFiles.empty());
  EXPECT_FALSE(db.builder->dependenciesChanged);
}

}  // namespace
