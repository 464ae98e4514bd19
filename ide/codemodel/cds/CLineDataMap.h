// Maps between source lines (0-based) and line ids: one id per line.
#pragma once
#include <cstdint>

namespace cds {

class CLineDataMap {
 public:
  virtual ~CLineDataMap() = default;
  // The id recorded for the line; 0 when none.
  virtual std::int32_t FindId(std::int32_t line) = 0;
  // Records the id for the line, replacing any id recorded there.
  virtual void SetId(std::int32_t line, std::int32_t id) = 0;
  // The current line of the id; -1 when the id is not recorded.
  virtual std::int32_t FindLine(std::int32_t id) = 0;
  // Removes the line's entry; how many were removed (0 or 1).
  virtual std::int32_t RemoveLine(std::int32_t line) = 0;
  virtual void Clear() = 0;
  // Makes `target` an exact copy of this map.
  virtual void CopyTo(CLineDataMap& target) = 0;
};

}  // namespace cds
