/*
 * Tests how tag sets written in front of a declaration are found, read and applied to the metadata
 * of classes, structs and methods. A search starts at the declaration and walks back over its
 * preceding siblings, so the tests build short chains of nodes by hand and ask about the last one.
 * The first tests cover the search itself, the next the conversion of single values, and the later
 * ones the functions that fill whole metadata records and note in a mask which tags were seen. The
 * last test repeats the walk on a tree made by the parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cds/CDocument.h"
#include "cds/CStaticLineDataMap.h"
#include "cds/Nodes.h"
#include "cds/parser/CParser.h"
#include "cmd/MetaTags.h"

namespace {

using namespace cmd;
using namespace cds;
using cmd::MetaTagValue;

// One tag of a set: "+" in front of the value appends.
struct Tag {
  MetaTagID tag;
  const char* value;
};
using TagSet = std::vector<Tag>;  // an empty one stands for a plain statement

// A chain of siblings under a document root, built by hand: tag sets and
// plain statements in source order, then the declaration.
class Chain {
 public:
  // Nodes are inserted before null, which puts them at the end, so the order of the sets is the
  // order of the siblings.
  explicit Chain(const std::vector<TagSet>& sets) {
    for (const auto& set : sets) {
      if (set.empty()) {
        root.InsertChild(nullptr, std::make_unique<UseNode>());
        continue;
      }
      auto node = std::make_unique<MetaTagSetNode>();
      for (const auto& t : set) {
        // The "+" is a mark of this table and is cut off before the value is stored. An empty
        // value starts with the terminating null and so counts as a plain one.
        bool append = t.value[0] == '+';
        node->AddTag(t.tag, {append, append ? t.value + 1 : t.value});
      }
      root.InsertChild(nullptr, std::move(node));
    }
  }
  // Adds the declaration behind what is there already. A second call on the same chain therefore
  // gets the first declaration as its neighbour and no longer sees the tag sets. The reference is
  // valid as long as the chain, which owns the node.
  template <class N = ProcedureNode>
  N& Declare(const char* name = "Label") {
    auto node = std::make_unique<N>();
    node->name = name;
    return static_cast<N&>(*root.InsertChild(nullptr, std::move(node)));
  }

 private:
  DocumentNode root;
};

// Walking back from the declaration, appending values are collected until a plain value is met,
// which ends the search: a, +b, +c gives "abc", while x, y gives "y". A set without the wanted tag
// does not interrupt this, but an ordinary statement does, and a set with an OverrideProperty tag
// contributes nothing. Appending values with no plain one in front are joined as they are.
TEST(MetaTags, FindMetaTagJoinsAppendingSets) {
  struct Case {
    std::vector<TagSet> sets;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {{{{Meta_Category, "x"}}, {{Meta_Category, "+y"}}}, true, "xy"},
      {{{{Meta_Category, "x"}}, {{Meta_Category, "y"}}}, true, "y"},
      {{{{Meta_Category, "x"}}, {}, {{Meta_Category, "+y"}}}, true, "y"},
      {{{{Meta_Category, "+x"}}, {{Meta_Category, "+y"}}}, true, "xy"},
      {{{{Meta_Category, "a"}}, {{Meta_Category, "+b"}}, {{Meta_NoDoc, "true"}}, {{Meta_Category, "+c"}}}, true, "abc"},
      {{{{Meta_OverrideProperty, "Label"}, {Meta_Category, "z"}}, {{Meta_Category, "+y"}}}, true, "y"},
      {{{{Meta_Category, "x"}}, {}}, false, ""},
      {{}, false, ""},
  };
  for (const auto& c : cases) {
    Chain chain(c.sets);
    MetaTagValue v = FindMetaTag(chain.Declare(), Meta_Category);
    EXPECT_EQ(v.found, c.found) << c.value;
    EXPECT_EQ(v.value, c.value);
  }
}

// Here only sets whose OverrideProperty names the property count, compared without regard to case;
// sets for another property and sets without that tag are passed over. A plain value farther up
// replaces what was gathered nearer to the class: a, +b gives "a", where +a, +b gives "ab". An
// ordinary statement ends the walk as before.
TEST(MetaTags, FindOverrideMetaTag) {
  struct Case {
    std::vector<TagSet> sets;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {{{{Meta_OverrideProperty, "label"}, {Meta_Category, "a"}}, {{Meta_OverrideProperty, "Label"}, {Meta_Category, "+b"}}}, true, "a"},
      {{{{Meta_OverrideProperty, "Label"}, {Meta_Category, "+a"}}, {{Meta_OverrideProperty, "Label"}, {Meta_Category, "+b"}}}, true, "ab"},
      {{{{Meta_OverrideProperty, "Other"}, {Meta_Category, "a"}}, {{Meta_OverrideProperty, "Label"}, {Meta_Category, "+b"}}}, true, "b"},
      {{{{Meta_OverrideProperty, "Label"}, {Meta_Category, "a"}}, {{Meta_Category, "b"}}}, true, "a"},
      {{{{Meta_OverrideProperty, "Label"}, {Meta_Category, "a"}}, {}}, false, ""},
  };
  for (const auto& c : cases) {
    Chain chain(c.sets);
    MetaTagValue v = FindOverrideMetaTag(chain.Declare<ClassNode>("cA"), "LABEL", Meta_Category);
    EXPECT_EQ(v.found, c.found) << c.value;
    EXPECT_EQ(v.value, c.value);
  }
}

// Each reader gets a search result and a default. A tag that was not found gives the default; one
// that was found but cannot be read gives the default for booleans and visibility, but 0 for
// integers.
TEST(MetaTags, Readers) {
  auto found = [](const char* text) { return MetaTagValue{true, text}; };
  const MetaTagValue none;
  EXPECT_TRUE(ParseMetaBool(found("TRUE"), false));
  EXPECT_FALSE(ParseMetaBool(found("false"), true));
  EXPECT_FALSE(ParseMetaBool(found("yes"), false));
  EXPECT_TRUE(ParseMetaBool(found(" true"), true));  // not trimmed: the default
  EXPECT_TRUE(ParseMetaBool(none, true));
  EXPECT_EQ(ParseMetaVisibility(found("Private"), intfPublic), intfPrivate);
  EXPECT_EQ(ParseMetaVisibility(found("hidden"), intfPublic), intfPublic);
  EXPECT_EQ(ParseMetaClassType(found("MIXIN"), ctNormal), ctMixin);
  EXPECT_EQ(ParseMetaClassType(found("abstract"), ctNormal), ctAbstract);
  EXPECT_EQ(ParseMetaMethodType(found("Event"), mtMethod), mtEvent);
  EXPECT_EQ(ParseMetaMethodType(found("property"), mtMethod), mtProperty);
  EXPECT_EQ(ParseMetaMethodType(none, mtProperty), mtProperty);
  struct Component {
    const char* text;
    ComponentType type;
  };
  const Component components[] = {
      {"WinAppClass", cmpntWinAppClass}, {"halyardclass", cmpntHalyardClass}, {"DDClass", cmpntDDClass},
      {"VWClass", cmpntVWClass},         {"RVClass", cmpntRVClass},           {"DGClass", cmpntDGClass},
      {"SLClass", cmpntSLClass},         {"BPClass", cmpntBPClass},           {"WSOClass", cmpntWSOClass},
      {"WBOClass", cmpntWBOClass},       {"wso", cmpntNone},
  };
  for (const auto& c : components) EXPECT_EQ(ParseMetaComponentType(found(c.text), cmpntNone), c.type) << c.text;
  struct Integer {
    const char* text;
    std::int32_t value;
  };
  // Leading blanks and a sign are accepted, and reading stops at the first character that is no
  // digit: "12abc" is 12. Too large a number is held at 2147483647.
  const Integer integers[] = {
      {"12abc", 12}, {"abc", 0}, {"  -7", -7}, {"+3x", 3}, {"", 0}, {"99999999999", 2147483647},
  };
  // The default 5 appears in no row, so the zeros come from the reading and not from the default.
  for (const auto& c : integers) EXPECT_EQ(ParseMetaInteger(found(c.text), 5), c.value) << c.text;
  EXPECT_EQ(ParseMetaInteger(none, 5), 5);
  // An empty value that was found still wins over the default.
  EXPECT_EQ(GetMetaTagString(found(""), "d"), "");
  EXPECT_EQ(GetMetaTagString(none, "d"), "d");
}

TEST(MetaTags, ClassTags) {
  // A set with OverrideProperty in front of a class does not describe it.
  Chain over({{{Meta_OverrideProperty, "Label"}, {Meta_Visibility, "private"}}});
  ClassInfo c;
  ApplyClassTags(c, over.Declare<ClassNode>("cA"));
  EXPECT_EQ(c.visibility, intfPublic);
  EXPECT_EQ(c.metaTagMask, 0u);

  // Tags of both sets are applied to the class. Description is not among the tags read for a
  // class, so the field stays empty and its bit is missing from the mask.
  Chain tagged({{{Meta_ComponentType, "WSOClass"}, {Meta_ClassLibrary, "Web"}, {Meta_DataAware, "true"}},
                {{Meta_NoDoc, "yes"}, {Meta_Description, "ignored"}}});
  ClassInfo t;
  ApplyClassTags(t, tagged.Declare<ClassNode>("cA"));
  EXPECT_EQ(t.componentType, cmpntWSOClass);
  EXPECT_EQ(t.classLibrary, "Web");
  EXPECT_TRUE(t.dataAware);
  EXPECT_FALSE(t.noDoc);  // "yes" is no boolean: the default, with the bit set
  EXPECT_TRUE(t.description.empty());
  EXPECT_EQ(t.metaTagMask, static_cast<std::uint32_t>(Meta_ComponentType | Meta_ClassLibrary | Meta_DataAware | Meta_NoDoc));

  Chain wso({{{Meta_ComponentType, "wso"}}});
  ClassInfo w;
  w.componentType = cmpntBPClass;  // every field of the list is assigned
  ApplyClassTags(w, wso.Declare<ClassNode>("cA"));
  EXPECT_EQ(w.componentType, cmpntNone);
  EXPECT_EQ(w.metaTagMask, static_cast<std::uint32_t>(Meta_ComponentType));

  // Of these two tags a struct takes only the visibility; the category leaves no bit in the mask.
  Chain st({{{Meta_Visibility, "Private"}, {Meta_Category, "x"}}});
  StructMetadata s;
  ApplyStructTags(s, st.Declare<StructDeclarationNode>("tPoint"));
  EXPECT_EQ(s.visibility, intfPrivate);
  EXPECT_EQ(s.metaTagMask, static_cast<std::uint32_t>(Meta_Visibility));
}

// The third argument of ApplyMethodTags selects which tags are read and which defaults hold, so
// the same tags have different effects on a method, an external function and a property's access
// method.
TEST(MetaTags, MethodTags) {
  Chain none({});
  MethodMetadata plain;
  ApplyMethodTags(plain, none.Declare(), MethodTags::Method);
  EXPECT_TRUE(plain.designTime);  // true unless a tag says otherwise
  EXPECT_EQ(plain.visibility, intfPublic);
  EXPECT_EQ(plain.methodType, mtMethod);
  EXPECT_EQ(plain.metaTagMask, 0u);

  Chain tags({{{Meta_ItemParameter, "12abc"}, {Meta_Description, "Says hello"}, {Meta_Published, "true"},
               {Meta_DesignTime, "false"}, {Meta_InitialValue, "1"}}});
  MethodMetadata m;
  ApplyMethodTags(m, tags.Declare(), MethodTags::Method);
  EXPECT_EQ(m.itemParameter, 12);
  EXPECT_EQ(m.description, "Says hello");
  EXPECT_TRUE(m.published);
  EXPECT_FALSE(m.designTime);
  EXPECT_EQ(m.initialValue, "1");

  MethodMetadata ext;
  ApplyMethodTags(ext, tags.Declare<ExternalFunctionNode>(), MethodTags::ExternalFunction);
  EXPECT_EQ(ext.itemParameter, 0);  // the tags belong to the declaration in front only
  // An external function reads the item parameter but neither description nor published flag.
  // "abc" reads as 0, yet the mask records that the tag was there.
  Chain extTags({{{Meta_ItemParameter, "abc"}, {Meta_Description, "x"}, {Meta_Published, "true"}}});
  ApplyMethodTags(ext, extTags.Declare<ExternalFunctionNode>(), MethodTags::ExternalFunction);
  EXPECT_EQ(ext.itemParameter, 0);
  EXPECT_TRUE(ext.description.empty());
  EXPECT_FALSE(ext.published);
  EXPECT_EQ(ext.metaTagMask, static_cast<std::uint32_t>(Meta_ItemParameter));

  MethodMetadata get;
  // For a property's access method the last argument supplies the initial value when no tag does,
  // and the method type defaults to property.
  ApplyMethodTags(get, none.Declare<PropertyNode>(), MethodTags::PropertyAccess, "'OK'");
  EXPECT_EQ(get.methodType, mtProperty);
  EXPECT_EQ(get.initialValue, "'OK'");
  Chain event({{{Meta_MethodType, "Event"}, {Meta_InitialValue, "2"}}});
  // The same record is filled again: the tags now override both the property default and the
  // initial value passed in.
  ApplyMethodTags(get, event.Declare<PropertyNode>(), MethodTags::PropertyAccess, "'OK'");
  EXPECT_EQ(get.methodType, mtEvent);
  EXPECT_EQ(get.initialValue, "2");
}

// The override starts as a copy of the inherited method, and tags in front of the class that name
// the property change it. File, line, name prefix and description stay those of the inherited
// method, which the checks at the end of the loop confirm for each case.
TEST(MetaTags, MakeOverrideMethod) {
  MethodMetadata inherited;
  inherited.file = "base.pkg";
  inherited.line = 40;
  inherited.name = "Label";
  inherited.namePrefix = mpSet;
  inherited.methodType = mtProperty;
  inherited.category = "orig";
  inherited.description = "kept";
  inherited.metaTagMask = Meta_Description;
  inherited.visibility = intfPublic;
  inherited.designTime = true;

  struct Case {
    std::vector<TagSet> sets;
    Visibility visibility;
    const char* category;
    bool noDoc;
    MethodType methodType;
    std::uint32_t addedBits;
  };
  // Without a NoDoc tag the override is marked as not documented, although the inherited method
  // was not, hence the true in the first row.
  const Case cases[] = {
      {{}, intfPublic, "orig", true, mtProperty, 0},
      {{{{Meta_OverrideProperty, "label"}, {Meta_Visibility, "Private"}, {Meta_NoDoc, "false"}}},
       intfPrivate, "orig", false, mtProperty, Meta_Visibility | Meta_NoDoc},
      // Two sets for the same property: both apply.
      {{{{Meta_OverrideProperty, "Label"}, {Meta_Category, "c"}}, {{Meta_OverrideProperty, "Label"}, {Meta_Visibility, "private"}}},
       intfPrivate, "c", true, mtProperty, Meta_Category | Meta_Visibility},
      // An unreadable value gives the plain default, not the inherited value.
      {{{{Meta_OverrideProperty, "Label"}, {Meta_MethodType, "bogus"}, {Meta_Description, "no"}}},
       intfPublic, "orig", true, mtMethod, Meta_MethodType},
      {{{{Meta_OverrideProperty, "Other"}, {Meta_Category, "c"}}}, intfPublic, "orig", true, mtProperty, 0},
  };
  for (const auto& c : cases) {
    Chain chain(c.sets);
    MethodMetadata m = MakeOverrideMethod(inherited, chain.Declare<ClassNode>("cButton"));
    EXPECT_EQ(m.visibility, c.visibility);
    EXPECT_EQ(m.category, c.category);
    EXPECT_EQ(m.noDoc, c.noDoc);
    EXPECT_EQ(m.methodType, c.methodType);
    // New bits are added to the inherited mask. The description bit comes from there, since a
    // Description tag in an override set is not applied.
    EXPECT_EQ(m.metaTagMask, Meta_Description | c.addedBits);
    EXPECT_EQ(m.description, "kept");
    EXPECT_EQ(m.file, "base.pkg");
    EXPECT_EQ(m.line, 40);
    EXPECT_EQ(m.namePrefix, mpSet);
  }
}

// The same walk over a tree the parser built.
TEST(MetaTags, ParsedTagSets) {
  // The Use statement cuts Gamma off from Area, so Area gets Delta alone. "NoDoc = yes" is no
  // readable boolean and leaves the flag 0, but its bit is set: Area's mask 24576 is DoIt's 8192
  // plus 16384 for NoDoc.
  const std::string text =
      "{ Category = Alpha }\n{ Category += Beta }\nProcedure DoIt\nEnd_Procedure\n"
      "{ Category = Gamma }\nUse Other\n{ Category += Delta NoDoc = yes }\nFunction Area Returns Integer\nEnd_Function\n";
  CStaticLineDataMap map;
  CDocument doc(&map);
  parser::CParser p(&doc, nullptr);
  ASSERT_TRUE(p.ParseBuffer(doc.Root(), text.data(), text.size()));
  std::vector<std::string> seen;
  for (const Node* n = doc.Root()->firstChild.get(); n; n = n->nextSibling.get()) {
    // Tag sets and the Use statement are siblings of the declarations and have to be skipped.
    if (n->GetNodeType() != cdsNodeType_Procedure && n->GetNodeType() != cdsNodeType_Function) continue;
    MethodMetadata m;
    ApplyMethodTags(m, *n, MethodTags::Method);
    seen.push_back(n->name + ":" + m.category + ":" + std::to_string(m.noDoc) + ":" + std::to_string(m.metaTagMask));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"DoIt:AlphaBeta:0:8192", "Area:Delta:0:24576"}));
}

}  // namespace
