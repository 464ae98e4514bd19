// Metadata tags: the names a tag set in braces may give a value to.
#pragma once
#include <cstdint>

namespace cds {

// One bit per tag, in type-library order.
enum MetaTagID : std::int32_t {
  Meta_Visibility = 1,
  Meta_Obsolete = 2,
  Meta_ClassType = 4,
  Meta_ClassLibrary = 8,
  Meta_DesignerClass = 16,
  Meta_DataAware = 32,
  Meta_DataBindable = 64,
  Meta_DDOHost = 128,
  Meta_HelpTopic = 256,
  Meta_CompositeClass = 512,
  Meta_ColumnBased = 1024,
  Meta_OverrideProperty = 2048,
  Meta_MethodType = 4096,
  Meta_Category = 8192,
  Meta_NoDoc = 16384,
  Meta_InitialValue = 32768,
  Meta_PropertyType = 65536,
  Meta_FoldedProperty = 131072,
  Meta_DesignTime = 262144,
  Meta_ItemParameter = 524288,
  Meta_CLSID = 1048576,
  Meta_EnumList = 2097152,
  Meta_DDClass = 4194304,
  Meta_ComponentType = 8388608,
  Meta_IgnoreError = 16777216,
  Meta_Description = 33554432,
  Meta_Published = 67108864,
};

// The tag's name as the source writes it ("Visibility"); null for a value
// that is not one tag.
const char* MetaTagName(MetaTagID tag);

}  // namespace cds
