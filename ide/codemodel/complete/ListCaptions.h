// The texts and images the method and object lists share for the browse
// flow. Private to the completion service.
#pragma once
#include <cstdint>

namespace codemere {

// The caption that marks an object browse list, and the entry that opens one.
inline constexpr const char BROWSE_OBJECTS[] = "Browse Objects";
// The entry for the object or class around the caret.
inline constexpr const char SELF_ENTRY[] = "Self";
inline constexpr const char METHOD_OVERRIDES[] = "Method Overrides";
// An object, "Self" and "Browse Objects".
inline constexpr std::int32_t kBrowseImage = 18;

}  // namespace codemere
