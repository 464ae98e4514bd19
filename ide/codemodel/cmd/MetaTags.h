// Metadata tags of declarations: the tag sets that stand directly in front
// of a node (its previous siblings) describe it, unless a set holds the
// OverrideProperty tag, which describes a property the next class inherits.
//
// A record's `metaTagMask` gets the bit of every tag found, whether or not
// its value could be read; every field of the record kind's list is
// assigned, given or not.
#pragma once
#include <cstdint>
#include <string>

#include "cds/MetaTag.h"
#include "cds/Node.h"
#include "cmd/ClassInfo.h"
#include "cmd/SymbolInfo.h"

namespace cmd {

struct MetaTagValue {
  bool found = false;
  std::string value;  // empty when not found
};

// The tag's value for the node: the nearest set's value last, joined with
// the sets in front of it as long as they append; sets with OverrideProperty
// are passed over; the walk ends at the first sibling that is no tag set.
MetaTagValue FindMetaTag(const cds::Node& node, cds::MetaTagID tag);
// The same over the sets whose OverrideProperty names the property; a value
// that does not append replaces what nearer sets gave.
MetaTagValue FindOverrideMetaTag(const cds::Node& node, const std::string& propertyName, cds::MetaTagID tag);

// Readers: the default when the tag is not found or its text is none of the
// values (whole text, case-blind, not trimmed).
std::string GetMetaTagString(const MetaTagValue& value, const std::string& fallback);
bool ParseMetaBool(const MetaTagValue& value, bool fallback);
Visibility ParseMetaVisibility(const MetaTagValue& value, Visibility fallback);
ClassType ParseMetaClassType(const MetaTagValue& value, ClassType fallback);
MethodType ParseMetaMethodType(const MetaTagValue& value, MethodType fallback);
ComponentType ParseMetaComponentType(const MetaTagValue& value, ComponentType fallback);
// As atoi reads it: blanks, a sign, digits up to the first other character
// (saturating); no digits give 0.
std::int32_t ParseMetaInteger(const MetaTagValue& value, std::int32_t fallback);

// The tags a class takes: Visibility .. ComponentType (15).
void ApplyClassTags(ClassInfo& cls, const cds::Node& node);
// The tags a struct takes: Visibility and Obsolete.
void ApplyStructTags(StructMetadata& record, const cds::Node& node);

// Which tags a method record takes and which defaults differ.
enum class MethodTags {
  Method,            // the fourteen tags, Visibility .. Published
  PropertyAccess,    // the same; MethodType defaults to mtProperty, InitialValue to the property's
  ExternalFunction,  // the first twelve, Visibility .. ItemParameter
};
void ApplyMethodTags(MethodMetadata& method, const cds::Node& node, MethodTags kind,
                     const std::string& propertyInitialValue = std::string());

// A copy of an inherited access method with the OverrideProperty tags that
// the sets in front of the class node give for it (Description and
// Published excepted); NoDoc becomes true unless a set gives it.
MethodMetadata MakeOverrideMethod(const MethodMetadata& method, const cds::Node& classNode);

}  // namespace cmd
