/*
 * Keeps one ordered map from line to id, so a search by line is a tree lookup, while a search by
 * id is a scan that is short when ids are asked for in line order.
 */
#include "cds/CStaticLineDataMap.h"

namespace cds {

std::int32_t CStaticLineDataMap::FindId(std::int32_t line) {
  auto it = lines_.find(line);
  return it == lines_.end() ? 0 : it->second;
}

void CStaticLineDataMap::SetId(std::int32_t line, std::int32_t id) {
  lines_[line] = id;
}

std::int32_t CStaticLineDataMap::FindLine(std::int32_t id) {
  for (auto it = cursor_; it != lines_.end(); ++it) {
    if (it->second == id) {
      cursor_ = it;
      return it->first;
    }
  }
  for (auto it = lines_.begin(); it != cursor_; ++it) {
    if (it->second == id) {
      cursor_ = it;
      return it->first;
    }
  }
  return -1;
}

std::int32_t CStaticLineDataMap::RemoveLine(std::int32_t line) {
  auto n = static_cast<std::int32_t>(lines_.erase(line));
  // Reset on every removal, because the erased entry may be the one the cursor stood on.
  cursor_ = lines_.end();
  return n;
}

void CStaticLineDataMap::Clear() {
  lines_.clear();
  cursor_ = lines_.end();
}

void CStaticLineDataMap::CopyTo(CLineDataMap& target) {
  if (&target == this) return;
  target.Clear();
  for (const auto& [line, id] : lines_) target.SetId(line, id);
}

}  // namespace cds
