// The line-data map kept in memory: entries ascending by line, and a cursor
// at the entry FindLine found last, where the next FindLine starts.
#pragma once
#include <map>

#include "cds/CLineDataMap.h"

namespace cds {

class CStaticLineDataMap final : public CLineDataMap {
 public:
  CStaticLineDataMap() = default;
  CStaticLineDataMap(const CStaticLineDataMap&) = delete;
  CStaticLineDataMap& operator=(const CStaticLineDataMap&) = delete;

  std::int32_t FindId(std::int32_t line) override;
  void SetId(std::int32_t line, std::int32_t id) override;
  // Searches from the cursor to the end, then from the beginning up to the
  // cursor; a hit moves the cursor there.
  std::int32_t FindLine(std::int32_t id) override;
  std::int32_t RemoveLine(std::int32_t line) override;
  void Clear() override;
  // Nothing for the map itself; otherwise the target is cleared and given
  // every entry in ascending line order.
  void CopyTo(CLineDataMap& target) override;

  const std::map<std::int32_t, std::int32_t>& entries() const { return lines_; }

 private:
  std::map<std::int32_t, std::int32_t> lines_;
  std::map<std::int32_t, std::int32_t>::iterator cursor_ = lines_.end();
};

}  // namespace cds
