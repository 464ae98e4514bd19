// The resource directory of a PE file's ".rsrc" section: a tree of type,
// name and language levels whose leaves name the data by virtual address.
// Every offset is checked against the section; a leaf whose data does not
// lie inside the section is left out, and a malformed directory yields only
// the leaves read before the fault.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PE_RESOURCE_T {
  uint32_t typeId;        // 0 when the type has a name
  std::string typeName;   // upper case; empty when the type is a number
  uint32_t nameId;
  std::string name;
  uint32_t lang;
  uint32_t offset;        // of the data inside the section
  uint32_t size;
};

// The leaves of the directory at the start of `section` (`size` bytes, loaded
// at `virtualAddress`).
std::vector<PE_RESOURCE_T> platPeListResources(const uint8_t* section, uint32_t size, uint32_t virtualAddress);
