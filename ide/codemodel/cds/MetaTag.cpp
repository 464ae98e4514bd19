/*
 * Turns a tag value into its name by using the position of its single bit as the index into a
 * table kept in enum order.
 */
#include "cds/MetaTag.h"

namespace cds {

namespace {

const char* const tagNames[27] = {
    "Visibility",     "Obsolete",      "ClassType",        "ClassLibrary", "DesignerClass", "DataAware",
    "DataBindable",   "DDOHost",       "HelpTopic",        "CompositeClass", "ColumnBased", "OverrideProperty",
    "MethodType",     "Category",      "NoDoc",            "InitialValue", "PropertyType",  "FoldedProperty",
    "DesignTime",     "ItemParameter", "CLSID",            "EnumList",     "DDClass",       "ComponentType",
    "IgnoreError",    "Description",   "Published",
};

}  // namespace

const char* MetaTagName(MetaTagID tag) {
  auto bits = static_cast<std::uint32_t>(tag);
  // Zero is refused first because __builtin_ctz is undefined for it. Two bits fail as well: 6 & 5
  // is 4. A valid 4 gives index 2, "ClassType".
  if (bits == 0 || (bits & (bits - 1)) != 0) return nullptr;
  int index = __builtin_ctz(bits);
  return index < 27 ? tagNames[index] : nullptr;
}

}  // namespace cds
