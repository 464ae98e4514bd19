// The completion list that every action handler slot returns and the list
// display copies into the editor's list, entry by entry and in this order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hintwise {

// One entry. An ordinary entry leads to no further list and is plain.
struct CompletionItem {
  std::string text;         // the entry text
  std::string extraText;    // kept and copied with the entry, never shown
  std::string description;  // shown beside the entry (a tip's signature)
  std::int32_t image = 0;   // index into the image strip
  bool chainsList = false;  // choosing it asks for a further list
  bool plainEntry = true;
  std::string insertText;   // inserted instead of `text`; empty: none
  friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

// The caption "Browse Objects" marks a browse list; empty: no caption.
struct CompletionList {
  std::vector<CompletionItem> items;
  std::string caption;
  friend bool operator==(const CompletionList&, const CompletionList&) = default;
};

}  // namespace hintwise
