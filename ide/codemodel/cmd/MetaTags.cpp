/*
 * Turns the metadata tag sets in front of a declaration node into fields of class, struct and
 * method records. Each record kind has a table of rows pairing a tag with a small setter;
 * ApplyRows looks up each tag with FindMetaTag and hands the result to the setter, which reads the
 * text through a parser with a default. Inherited properties take another path: MakeOverrideMethod
 * reuses the method rows but looks tags up with FindOverrideMetaTag and changes mainly what was
 * found. The two lookups divide the sets between them by the OverrideProperty tag.
 */
#include "cmd/MetaTags.h"

#include <strings.h>

#include <cstdlib>
#include <iterator>

#include "cds/Nodes.h"

namespace cmd {

namespace {

// A null node gives null as well, so the walks below end alike at the first sibling in the list
// and at a sibling of another kind.
const cds::MetaTagSetNode* AsTagSet(const cds::Node* node) {
  return node && node->GetNodeType() == cds::cdsNodeType_MetaTagSet ? static_cast<const cds::MetaTagSetNode*>(node)
                                                                     : nullptr;
}

bool Is(const MetaTagValue& v, const char* text) { return strcasecmp(v.value.c_str(), text) == 0; }

// One row of a record kind's tag list: the tag and how its field is set
// from the lookup (the reader with the row's default).
template <class R, class D = int>
struct TagRow {
  // The tag is used both as the lookup key and as a bit of metaTagMask, so each value needs a bit
  // of its own.
  cds::MetaTagID tag;
  // A plain function pointer suffices because the setters capture nothing; whatever varies per
  // record has to come in through `defaults`.
  void (*apply)(R& record, const MetaTagValue& value, const D& defaults);
};

// Runs the first `count` rows, with N as the upper limit, so a record kind can take just the
// leading part of a table. The setter runs even when the tag is absent, which resets the field to
// its default, while mask bits are only added and never cleared here.
template <class R, class D, std::size_t N>
void ApplyRows(R& record, const cds::Node& node, const TagRow<R, D> (&rows)[N], std::size_t count,
               const D& defaults) {
  for (std::size_t i = 0; i < count && i < N; i++) {
    MetaTagValue v = FindMetaTag(node, rows[i].tag);
    rows[i].apply(record, v, defaults);
    if (v.found) record.metaTagMask |= static_cast<std::uint32_t>(rows[i].tag);
  }
}

using namespace cds;

const TagRow<ClassInfo> CLASS_TAGS[] = {
    {Meta_Visibility, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.visibility = ParseMetaVisibility(v, intfPublic); }},
    {Meta_Obsolete, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.obsolete = ParseMetaBool(v, false); }},
    {Meta_ClassType, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.classType = ParseMetaClassType(v, ctNormal); }},
    {Meta_ClassLibrary, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.classLibrary = GetMetaTagString(v, "Windows"); }},
    {Meta_DesignerClass, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.designerClass = GetMetaTagString(v, ""); }},
    {Meta_DataAware, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.dataAware = ParseMetaBool(v, false); }},
    {Meta_DataBindable, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.dataBindable = ParseMetaBool(v, false); }},
    {Meta_DDOHost, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.ddoHost = ParseMetaBool(v, false); }},
    {Meta_HelpTopic, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.helpTopic = GetMetaTagString(v, ""); }},
    {Meta_CompositeClass, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.compositeClass = GetMetaTagString(v, ""); }},
    {Meta_ColumnBased, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.columnBased = ParseMetaBool(v, false); }},
    {Meta_CLSID, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.clsid = GetMetaTagString(v, ""); }},
    {Meta_NoDoc, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.noDoc = ParseMetaBool(v, false); }},
    {Meta_DDClass, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.ddClass = ParseMetaBool(v, false); }},
    {Meta_ComponentType, [](ClassInfo& c, const MetaTagValue& v, const int&) { c.componentType = ParseMetaComponentType(v, cmpntNone); }},
};

const TagRow<StructMetadata> STRUCT_TAGS[] = {
    {Meta_Visibility, [](StructMetadata& s, const MetaTagValue& v, const int&) { s.visibility = ParseMetaVisibility(v, intfPublic); }},
    {Meta_Obsolete, [](StructMetadata& s, const MetaTagValue& v, const int&) { s.obsolete = ParseMetaBool(v, false); }},
};

// Defaults of the method list that depend on the record being made.
struct MethodDefaults {
  // These initial values are the plain defaults; ApplyMethodTags replaces them for property access
  // methods.
  MethodType methodType = mtMethod;
  std::string initialValue;
};

using MethodRow = TagRow<MethodMetadata, MethodDefaults>;

// Row order matters here, unlike in the tables above: external functions and overrides take the
// rows by position, up to a count. A row inserted before Description shifts the cut, so the two
// counts below must change with it. DesignTime is the one flag that defaults to true.
const MethodRow METHOD_TAGS[] = {
    {Meta_Visibility, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.visibility = ParseMetaVisibility(v, intfPublic); }},
    {Meta_Obsolete, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.obsolete = ParseMetaBool(v, false); }},
    {Meta_MethodType, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults& d) { m.methodType = ParseMetaMethodType(v, d.methodType); }},
    {Meta_Category, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.category = GetMetaTagString(v, ""); }},
    {Meta_NoDoc, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.noDoc = ParseMetaBool(v, false); }},
    {Meta_InitialValue, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults& d) { m.initialValue = GetMetaTagString(v, d.initialValue); }},
    {Meta_ColumnBased, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.columnBased = ParseMetaBool(v, false); }},
    {Meta_EnumList, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.enumList = GetMetaTagString(v, ""); }},
    {Meta_PropertyType, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.propertyType = GetMetaTagString(v, ""); }},
    {Meta_FoldedProperty, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.foldedProperty = ParseMetaBool(v, false); }},
    {Meta_DesignTime, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.designTime = ParseMetaBool(v, true); }},
    {Meta_ItemParameter, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.itemParameter = ParseMetaInteger(v, 0); }},
    {Meta_Description, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.description = GetMetaTagString(v, ""); }},
    {Meta_Published, [](MethodMetadata& m, const MetaTagValue& v, const MethodDefaults&) { m.published = ParseMetaBool(v, false); }},
};
// Rows 0 to 11; Description and Published, at 12 and 13, fall outside.
constexpr std::size_t EXTERNAL_FUNCTION_TAGS = 12;  // Visibility .. ItemParameter
constexpr std::size_t OVERRIDE_TAGS = 12;           // the same rows

}  // namespace

// Walks from the nearest set outward and puts each farther value in front. With "c" appending in
// the nearest set and "b" not appending in the next, the result goes from "c" to "bc" and the walk
// stops there.
MetaTagValue FindMetaTag(const cds::Node& node, cds::MetaTagID tag) {
  MetaTagValue result;
  for (const MetaTagSetNode* set = AsTagSet(node.previousSibling); set; set = AsTagSet(set->previousSibling)) {
    if (set->metadataTags.count(Meta_OverrideProperty)) continue;
    auto entry = set->metadataTags.find(tag);
    // A set without the tag is skipped and does not end the walk, so appending values can join
    // across it.
    if (entry == set->metadataTags.end()) continue;
    result.found = true;
    result.value = entry->second.value + result.value;
    if (!entry->second.appendValue) break;
  }
  return result;
}

// With the nearest set giving "c" as appending and the next giving "b" as not appending, the
// result is "b", where FindMetaTag would give "bc". If every matching set appends, the values are
// joined farthest first.
MetaTagValue FindOverrideMetaTag(const cds::Node& node, const std::string& propertyName, cds::MetaTagID tag) {
  MetaTagValue result;
  for (const MetaTagSetNode* set = AsTagSet(node.previousSibling); set; set = AsTagSet(set->previousSibling)) {
    auto over = set->metadataTags.find(Meta_OverrideProperty);
    if (over == set->metadataTags.end() || strcasecmp(over->second.value.c_str(), propertyName.c_str()) != 0)
      continue;
    auto entry = set->metadataTags.find(tag);
    if (entry == set->metadataTags.end()) continue;
    result.found = true;
    // The flag is tested before the value is joined, because a value that does not append has to
    // discard the text gathered so far.
    if (!entry->second.appendValue) {
      result.value = entry->second.value;
      break;
    }
    result.value = entry->second.value + result.value;
  }
  return result;
}

// A tag that is present with empty text gives the empty string, not the fallback.
std::string GetMetaTagString(const MetaTagValue& value, const std::string& fallback) {
  return value.found ? value.value : fallback;
}

// Text such as "yes" or " true" matches neither word and gives the fallback, which is not
// necessarily false.
bool ParseMetaBool(const MetaTagValue& value, bool fallback) {
  if (!value.found) return fallback;
  if (Is(value, "true")) return true;
  if (Is(value, "false")) return false;
  return fallback;
}

Visibility ParseMetaVisibility(const MetaTagValue& value, Visibility fallback) {
  if (!value.found) return fallback;
  if (Is(value, "private")) return intfPrivate;
  if (Is(value, "public")) return intfPublic;
  return fallback;
}

ClassType ParseMetaClassType(const MetaTagValue& value, ClassType fallback) {
  if (!value.found) return fallback;
  if (Is(value, "normal")) return ctNormal;
  if (Is(value, "abstract")) return ctAbstract;
  if (Is(value, "mixin")) return ctMixin;
  return fallback;
}

MethodType ParseMetaMethodType(const MetaTagValue& value, MethodType fallback) {
  if (!value.found) return fallback;
  if (Is(value, "method")) return mtMethod;
  if (Is(value, "event")) return mtEvent;
  if (Is(value, "property")) return mtProperty;
  return fallback;
}

ComponentType ParseMetaComponentType(const MetaTagValue& value, ComponentType fallback) {
  // The table is static, so it is set up once and not on every call; adding a component type takes
  // one more pair, in lower or upper case alike.
  static const struct {
    const char* text;
    ComponentType type;
  } names[] = {
      {"winappclass", cmpntWinAppClass}, {"halyardclass", cmpntHalyardClass}, {"ddclass", cmpntDDClass},
      {"vwclass", cmpntVWClass},         {"rvclass", cmpntRVClass},           {"dgclass", cmpntDGClass},
      {"slclass", cmpntSLClass},         {"bpclass", cmpntBPClass},           {"wsoclass", cmpntWSOClass},
      {"wboclass", cmpntWBOClass},
  };
  if (!value.found) return fallback;
  for (const auto& n : names)
    if (Is(value, n.text)) return n.type;
  return fallback;
}

std::int32_t ParseMetaInteger(const MetaTagValue& value, std::int32_t fallback) {
  // The fallback serves only a missing tag. Text that is found but holds no number gives 0, and
  // "12abc" gives 12.
  if (!value.found) return fallback;
  // atoi is strtol on this target: saturating at the 32-bit bounds.
  return static_cast<std::int32_t>(std::strtol(value.value.c_str(), nullptr, 10));
}

void ApplyClassTags(ClassInfo& cls, const cds::Node& node) {
  // The last argument fills the int defaults parameter, which the class setters ignore.
  ApplyRows(cls, node, CLASS_TAGS, std::size(CLASS_TAGS), 0);
}

void ApplyStructTags(StructMetadata& record, const cds::Node& node) {
  ApplyRows(record, node, STRUCT_TAGS, std::size(STRUCT_TAGS), 0);
}

// propertyInitialValue counts only for PropertyAccess; the other kinds ignore it. For
// ExternalFunction the setters of Description and Published are not run, so those fields keep what
// the caller's record held.
void ApplyMethodTags(MethodMetadata& method, const cds::Node& node, MethodTags kind,
                     const std::string& propertyInitialValue) {
  MethodDefaults defaults;
  if (kind == MethodTags::PropertyAccess) {
    defaults.methodType = mtProperty;
    defaults.initialValue = propertyInitialValue;
  }
  std::size_t count = kind == MethodTags::ExternalFunction ? EXTERNAL_FUNCTION_TAGS : std::size(METHOD_TAGS);
  ApplyRows(method, node, METHOD_TAGS, count, defaults);
}

// Works on a copy, so the inherited record stays as it was. In contrast to ApplyRows, a tag that
// is not found leaves the inherited value standing, with NoDoc as the exception.
MethodMetadata MakeOverrideMethod(const MethodMetadata& method, const cds::Node& classNode) {
  MethodMetadata copy = method;
  const MethodDefaults defaults;  // an unreadable value gives the plain default, not the inherited value
  for (std::size_t i = 0; i < OVERRIDE_TAGS; i++) {
    MetaTagValue v = FindOverrideMetaTag(classNode, copy.name, METHOD_TAGS[i].tag);
    if (!v.found) {
      // The forced value is not a found tag, so it adds no bit to the mask.
      if (METHOD_TAGS[i].tag == Meta_NoDoc) copy.noDoc = true;
      continue;
    }
    METHOD_TAGS[i].apply(copy, v, defaults);
    // Bits of the inherited method stay set; the override's bits are added to them.
    copy.metaTagMask |= static_cast<std::uint32_t>(METHOD_TAGS[i].tag);
  }
  return copy;
}

}  // namespace cmd
