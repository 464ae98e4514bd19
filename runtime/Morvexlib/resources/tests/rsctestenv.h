// A program image carrying a resource chain, installed as the loaded program
// with the image as the current resource library.
#pragma once
#include <cstring>
#include <vector>

#include "tests/support/progbuilder.h"
#include "rsc.h"
#include "vmstate.h"

struct RSC_TEST_IMAGE_T {
  std::vector<uint8_t> image;
  std::vector<uint32_t> blocks;   // first header block of each resource, in chain order

  void build(const std::vector<PB_RESOURCE_T>& list) {
    ProgBuilder b;
    image = b.image();
    blocks = pbAddResources(image, list);
  }
  // The header of chain entry `i` in the image.
  uint8_t* header(size_t i) { return image.data() + size_t(blocks[i]) * RSC_BLOCK_SIZE; }
  void put16(size_t i, uint32_t offset, uint16_t v) { std::memcpy(header(i) + offset, &v, 2); }
  void put32(size_t i, uint32_t offset, uint32_t v) { std::memcpy(header(i) + offset, &v, 4); }
  void putHeader32(uint32_t offset, uint32_t v) { std::memcpy(image.data() + offset, &v, 4); }

  // Installs the image as the loaded program and opens it as the library.
  int32_t install(uint32_t size = 0) {
    prog.image = image.data();
    prog.imageSize = size ? size : static_cast<uint32_t>(image.size());
    std::memcpy(prog.header.bytes, image.data(), PROG_HEADER_SIZE);
    return rscOpen(nullptr);
  }
  static void uninstall() {
    rscClose();
    prog.image = nullptr;
    prog.imageSize = 0;
    std::memset(prog.header.bytes, 0, PROG_HEADER_SIZE);
  }
};
