// The builder of a table's own Huffman table: counts of the records' tokens,
// a min-heap tree, the 32-bit depth limit, the codes and the decoding tree.
#include <cstring>

#include "dbapi.h"
#include "natcompress.h"

namespace {
// Turns counts of record tokens into a Huffman code and writes its lengths, code bytes and
// decoding tree into the caller's table. dmTableBegin must come first, dmTableCount then adds each
// record, and dmTableEnd builds the tree, limits its depth and stores the codes. All state sits in
// the one builder bld, so a single table can be in the making at a time. A step that fails sets
// bld.failed, which dmTableEnd turns into a posted error and a null result.
enum : uint32_t {
  SYMBOLS = 256, MAX_NODES = SYMBOLS + 768, RUN_MIN = 3, TOKEN_MAX = 127, LITERAL_BASE = 128,
};

struct HUF_NODE_T {
  uint64_t weight;
  uint32_t symbol;  // symbol + 256 for a leaf, 0 for an inner node
  int32_t left, right, parent;
};

struct HUF_BUILDER_T {
  uint32_t counts[SYMBOLS];
  HUF_NODE_T nodes[MAX_NODES];
  uint32_t nodeCount;
  int32_t heap[SYMBOLS];
  uint32_t heapSize;
  uint8_t* table;
  uint32_t nextDecodeNode;
  uint64_t codeBits;
  bool failed;
};
HUF_BUILDER_T bld;

bool isLeaf(int32_t n) { return bld.nodes[n].symbol != 0; }

// Moves the entry at i down until no child is lighter. Equal weights stay put, and the left child
// wins a tie.
void siftDown(uint32_t i) {
  for (;;) {
    uint32_t l = 2 * i + 1, r = l + 1;
    if (l >= bld.heapSize) return;
    uint32_t pick = l;
    if (r < bld.heapSize && bld.nodes[bld.heap[r]].weight < bld.nodes[bld.heap[l]].weight) pick = r;
    if (bld.nodes[bld.heap[i]].weight <= bld.nodes[bld.heap[pick]].weight) return;
    int32_t t = bld.heap[i];
    bld.heap[i] = bld.heap[pick];
    bld.heap[pick] = t;
    i = pick;
  }
}

// When the nodes run out, the build is marked failed and left is returned, so the caller goes on
// with a valid index until the flag is tested.
int32_t newInner(int32_t left, int32_t right) {
  if (bld.nodeCount >= MAX_NODES) {
    bld.failed = true;
    return left;
  }
  int32_t n = static_cast<int32_t>(bld.nodeCount++);
  bld.nodes[n] = {bld.nodes[left].weight + bld.nodes[right].weight, 0, left, right, -1};
  bld.nodes[left].parent = bld.nodes[right].parent = n;
  return n;
}

uint32_t height(int32_t n) {
  if (isLeaf(n)) return 0;
  uint32_t a = height(bld.nodes[n].left), b = height(bld.nodes[n].right);
  return 1 + (a > b ? a : b);
}

void collectLeaves(int32_t n, int32_t* out, uint32_t* count) {
  if (isLeaf(n)) {
    out[(*count)++] = n;
    return;
  }
  collectLeaves(bld.nodes[n].left, out, count);
  collectLeaves(bld.nodes[n].right, out, count);
}

// Keeps every leaf within 32 levels: a subtree too deep for the depth left
// to it is rebuilt balanced from its leaves in their order.
void limitDepth(int32_t n, uint32_t depth) {
  if (isLeaf(n) || bld.failed) return;
  uint32_t allowed = HUF_MAX_BITS - depth;
  int32_t leaves[SYMBOLS];
  uint32_t count = 0;
  if (height(n) > allowed) collectLeaves(n, leaves, &count);
  // The shift needs allowed below 32, and a balanced tree over count leaves fits only when count
  // is at most 2^allowed. Otherwise the children are tried one level down, and dmTableEnd checks
  // the final height.
  if (count && allowed < 32 && count <= (1u << allowed) && count >= 2) {
    // Pairs neighbours round by round: five leaves become three entries, then two, which makes
    // three levels below n. An odd last entry moves up unpaired.
    while (count > 2) {
      uint32_t out = 0;
      for (uint32_t k = 0; k < count; k += 2)
        leaves[out++] = k + 1 < count ? newInner(leaves[k], leaves[k + 1]) : leaves[k];
      count = out;
    }
    bld.nodes[n].left = leaves[0];
    bld.nodes[n].right = leaves[1];
    bld.nodes[leaves[0]].parent = bld.nodes[leaves[1]].parent = n;
    return;
  }
  limitDepth(bld.nodes[n].left, depth + 1);
  limitDepth(bld.nodes[n].right, depth + 1);
}

// Stores the code of a leaf and enters it into the decoding tree.
void storeCode(uint32_t s, const uint8_t* bits, uint32_t length) {
  uint8_t* t = bld.table;
  t[HUF_LENGTHS + s] = static_cast<uint8_t>(length);
  uint32_t count = (length + 7) / 8;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t byte = 0;
    for (uint32_t b = 0; b < 8 && 8 * k + b < length; ++b) byte |= static_cast<uint8_t>(bits[8 * k + b] << (7 - b));
    // Code bytes are aligned to the last row: a 10-bit code has its first byte at HUF_CODE_LAST -
    // 256 + s and its last two bits at the top of the byte at HUF_CODE_LAST + s.
    t[HUF_CODE_LAST - 256 * (count - 1 - k) + s] = byte;
  }
  bld.codeBits += length;
  uint32_t node = 0;
  for (uint32_t k = 0; k < length; ++k) {
    uint32_t child = (bits[k] ? HUF_RIGHT : HUF_LEFT) + node;
    if (k + 1 == length) {
      if (t[child]) {
        bld.failed = true;  // a code ends where another leads on
        return;
      }
      t[(bits[k] ? HUF_SYMBOL1 : HUF_SYMBOL0) + node] = static_cast<uint8_t>(s);
      return;
    }
    // Zero can mean "no child" because the root is node 0 and new nodes are numbered from 1.
    if (!t[child]) {
      if (bld.nextDecodeNode >= SYMBOLS) {
        bld.failed = true;
        return;
      }
      t[child] = static_cast<uint8_t>(bld.nextDecodeNode++);
    }
    node = t[child];
  }
}

void walkCodes(int32_t n, uint8_t* bits, uint32_t depth) {
  if (bld.failed) return;
  if (isLeaf(n)) {
    if (depth == 0 || depth > HUF_MAX_BITS) bld.failed = true;
    else storeCode(bld.nodes[n].symbol - SYMBOLS, bits, depth);
    return;
  }
  if (depth >= HUF_MAX_BITS) {
    bld.failed = true;
    return;
  }
  bits[depth] = 0;
  walkCodes(bld.nodes[n].left, bits, depth + 1);
  bits[depth] = 1;
  walkCodes(bld.nodes[n].right, bits, depth + 1);
}

// A run counts as its length, 3 to 127, and its byte; a literal stretch counts as 128 plus its
// length and then its bytes. AAAAB gives 4, A, 129, B. Bytes from 128 up go into literals even
// when repeated.
void countRecord(const uint8_t* p, uint32_t n) {
  auto runAt = [&](uint32_t i) { return n - i >= RUN_MIN && p[i] == p[i + 1] && p[i] == p[i + 2] && p[i] < LITERAL_BASE; };
  uint32_t i = 0;
  while (i < n) {
    if (runAt(i)) {
      uint32_t count = 1;
      while (count < TOKEN_MAX && i + count < n && p[i + count] == p[i]) ++count;
      ++bld.counts[count];
      ++bld.counts[p[i]];
      i += count;
      continue;
    }
    uint32_t len = 1;
    while (len < TOKEN_MAX && i + len < n && !runAt(i + len)) ++len;
    ++bld.counts[LITERAL_BASE + len];
    for (uint32_t k = 0; k < len; ++k) ++bld.counts[p[i + k]];
    i += len;
  }
}
}  // namespace

void dmTableBegin(uint8_t* table) {
  std::memset(&bld, 0, sizeof bld);
  bld.table = table;
  std::memset(table, 0, HUF_TABLE_SIZE);
}

void dmTableCount(const uint8_t* record, uint32_t length) {
  if (bld.table) countRecord(record, length);
}

uint8_t* dmTableEnd() {
  uint8_t* table = bld.table;
  if (!table) {
    apiPostError(HUFERR_TABLE, nullptr);
    return nullptr;
  }
  for (uint32_t s = 0; s < SYMBOLS; ++s) {
    // Doubling leaves weight 1 for symbols that never occurred: they still get a code, yet weigh
    // less than a symbol seen once, which has 2.
    uint64_t w = 2ull * bld.counts[s];
    bld.nodes[s] = {w ? w : 1u, s + SYMBOLS, -1, -1, -1};
    bld.heap[s] = static_cast<int32_t>(s);
  }
  bld.nodeCount = SYMBOLS;
  bld.heapSize = SYMBOLS;
  bld.nextDecodeNode = 1;
  for (int32_t i = SYMBOLS / 2 - 1; i >= 0; --i) siftDown(static_cast<uint32_t>(i));
  for (uint32_t m = 0; m < SYMBOLS - 1; ++m) {
    int32_t first = bld.heap[0];
    bld.heap[0] = bld.heap[--bld.heapSize];
    siftDown(0);
    // The second lightest is read in place and then overwritten by the merged node, so each round
    // shrinks the heap by one.
    int32_t second = bld.heap[0];
    bld.heap[0] = newInner(first, second);
    siftDown(0);
  }
  int32_t root = bld.heap[0];
  limitDepth(root, 0);
  uint8_t bits[HUF_MAX_BITS + 1];
  if (!bld.failed && height(root) > HUF_MAX_BITS) bld.failed = true;
  if (!bld.failed) walkCodes(root, bits, 0);
  // The flag is copied before the builder is cleared. Clearing also drops the table pointer, so
  // records are ignored until the next dmTableBegin.
  bool failed = bld.failed;
  std::memset(&bld, 0, sizeof bld);
  if (failed) {
    apiPostError(HUFERR_TABLE, nullptr);
    return nullptr;
  }
  return table;
}
