// Walking the resource directory of a ".rsrc" section.
#include "platform/pe/peresource.h"

#include <cctype>

namespace {
enum : uint32_t {
  DIR_HEADER_SIZE = 16,     // characteristics, time stamp, version, named and id counts
  DIR_ENTRY_SIZE = 8,       // name or id, data or subdirectory offset
  DATA_ENTRY_SIZE = 16,     // data address, size, code page, reserved
  HIGH_BIT = 0x80000000u,
  LEVELS = 3,               // type, name, language
  VISIT_BUDGET = 1u << 18,  // entries read in all; shared subdirectories cannot multiply the work
};

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
bool inside(uint64_t at, uint64_t len, uint32_t size) { return at <= size && len <= size - at; }

struct WALK_T {
  const uint8_t* sec;
  uint32_t size;
  uint32_t va;
  std::vector<PE_RESOURCE_T>* out;
  uint32_t budget;
};

// A directory string: 16-bit length and UTF-16 units, upper-cased; units
// past 255 become "?".
bool readName(const WALK_T& w, uint32_t at, std::string* name) {
  if (!inside(at, 2, w.size)) return false;
  uint32_t n = rd16(w.sec + at);
  if (!inside(uint64_t(at) + 2, uint64_t(n) * 2, w.size)) return false;
  name->clear();
  for (uint32_t i = 0; i < n; i++) {
    uint16_t u = rd16(w.sec + at + 2 + i * 2);
    name->push_back(u > 255 ? '?' : char(std::toupper(u)));
  }
  return true;
}

void walk(WALK_T& w, uint32_t dirAt, uint32_t level, PE_RESOURCE_T& leaf) {
  if (!inside(dirAt, DIR_HEADER_SIZE, w.size)) return;
  uint32_t count = uint32_t(rd16(w.sec + dirAt + 12)) + rd16(w.sec + dirAt + 14);
  for (uint32_t i = 0; i < count; i++) {
    uint64_t entryAt = uint64_t(dirAt) + DIR_HEADER_SIZE + uint64_t(i) * DIR_ENTRY_SIZE;
    if (!inside(entryAt, DIR_ENTRY_SIZE, w.size) || w.budget == 0) return;
    w.budget--;
    uint32_t id = rd32(w.sec + entryAt);
    uint32_t target = rd32(w.sec + entryAt + 4);
    std::string name;
    if ((id & HIGH_BIT) && !readName(w, id & ~HIGH_BIT, &name)) continue;
    uint32_t number = (id & HIGH_BIT) ? 0 : id;
    if (level == 0) {
      leaf.typeId = number;
      leaf.typeName = name;
    } else if (level == 1) {
      leaf.nameId = number;
      leaf.name = name;
    } else {
      leaf.lang = number;
    }
    bool isDir = target & HIGH_BIT;
    if (level + 1 < LEVELS) {
      if (isDir) walk(w, target & ~HIGH_BIT, level + 1, leaf);   // deeper levels only: no cycles
      continue;
    }
    if (isDir || !inside(target, DATA_ENTRY_SIZE, w.size)) continue;
    uint32_t rva = rd32(w.sec + target);
    uint32_t len = rd32(w.sec + target + 4);
    if (rva < w.va || !inside(uint64_t(rva) - w.va, len, w.size)) continue;
    leaf.offset = rva - w.va;
    leaf.size = len;
    w.out->push_back(leaf);
  }
}
}  // namespace

std::vector<PE_RESOURCE_T> platPeListResources(const uint8_t* section, uint32_t size, uint32_t virtualAddress) {
  std::vector<PE_RESOURCE_T> out;
  if (!section) return out;
  WALK_T w{section, size, virtualAddress, &out, VISIT_BUDGET};
  PE_RESOURCE_T leaf{};
  walk(w, 0, 0, leaf);
  return out;
}
