// The byte layout of the record images in a definition cache file: for each
// image, its members in file order with their widths in bytes (integers,
// little-endian, two's complement). Only what describes the definition is
// stored; pointers, buffers and the run-time state of an open table never
// are. A change here changes the cache format: the driver version in the
// cache header must change with it.
//
// Each list takes X(member expression, width); `t` is the table, `f` a
// field, `x` an index and `s` a segment.
#pragma once

#define BTR_CACHE_TABLE_IMAGE(X)                                                                  \
  X(t.def.fieldCount, 4) X(t.def.indexCount, 4) X(t.def.acsCount, 4) X(t.def.recordLength, 4)    \
  X(t.def.maxDataLength, 4) X(t.def.fixedLength, 4) X(t.def.pageSize, 4) X(t.def.fileFlags, 2)   \
  X(t.def.lowFill, 1) X(t.def.highFill, 1) X(t.def.trueNull, 1) X(t.version, 1) X(t.oldFile, 1)  \
  X(t.systemFile, 1) X(t.recnumSupport, 1) X(t.morvexForBtrieve, 1) X(t.usesBits, 1)             \
  X(t.ddfFlags, 1) X(t.ddfFileId, 2) X(t.identityField, 4) X(t.recnumOne, 4) X(t.recnumTwo, 4)   \
  X(t.saveKey, 2)

#define BTR_CACHE_FIELD_IMAGE(X)                                                                  \
  X(f.number, 4) X(f.mxType, 4) X(f.btrType, 4) X(f.offset, 4) X(f.length, 4) X(f.size, 4)       \
  X(f.decimals, 4) X(f.mainIndex, 4) X(f.relatedFile, 4) X(f.relatedField, 4) X(f.ddfId, 2)      \
  X(f.ddfFlags, 2) X(f.nullable, 1) X(f.overlaps, 1)

#define BTR_CACHE_INDEX_IMAGE(X)                                                                  \
  X(x.number, 4) X(x.segmentCount, 4) X(x.keyLength, 4) X(x.duplicates, 1) X(x.exists, 1)        \
  X(x.keyNumber, 2) X(x.acsNumber, 1) X(x.ownAcs, 1) X(x.identityAppended, 1)

#define BTR_CACHE_SEGMENT_IMAGE(X) X(s.extendedType, 1) X(s.keyFlags, 2) X(s.nullIndicator, 1)

#define BTR_CACHE_WIDTH(member, width) +(width)
enum : int32_t {
  BTR_CACHE_TABLE_IMAGE_SIZE = 0 BTR_CACHE_TABLE_IMAGE(BTR_CACHE_WIDTH),
  BTR_CACHE_FIELD_IMAGE_SIZE = 0 BTR_CACHE_FIELD_IMAGE(BTR_CACHE_WIDTH),
  BTR_CACHE_INDEX_IMAGE_SIZE = 0 BTR_CACHE_INDEX_IMAGE(BTR_CACHE_WIDTH),
  // A segment image is followed by the 32-bit number of its field.
  BTR_CACHE_SEGMENT_IMAGE_SIZE = 0 BTR_CACHE_SEGMENT_IMAGE(BTR_CACHE_WIDTH),
};
#undef BTR_CACHE_WIDTH
