// Records shared by the metafile files: the recording of a metafile DC, a
// finished metafile, and the check of a record stream.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdipriv.h"

// The recording of a metafile DC: the records after the header, the object
// table (handle to record index), the bounds drawn so far and what the
// reference device answered.
struct META_DC_T {
  DC_T* dc = nullptr;
  std::vector<uint8_t> records;
  uint32_t count = 0;
  std::map<HGDIOBJ, uint32_t> objects;
  std::vector<bool> slots{true};          // index 0 is the metafile itself
  bool hasBounds = false;
  RECT bounds{0, 0, -1, -1};              // device pixels, inclusive
  bool hasFrame = false;
  RECT frame{};                           // 0.01 mm
  std::u16string description;
  std::vector<int> caps;                  // GetDeviceCaps of the reference, by index
  META_DC_T();
  ~META_DC_T();
  META_DC_T(const META_DC_T&) = delete;
  META_DC_T& operator=(const META_DC_T&) = delete;
};
constexpr int META_CAPS = 128;

// A finished metafile: its stream, checked, and where each record starts.
struct META_T {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> offsets;
  const ENHMETAHEADER& header() const { return *reinterpret_cast<const ENHMETAHEADER*>(bytes.data()); }
};

// Checks a whole stream (see SetEnhMetaFileBits); the records' offsets on success.
bool gdiMetaCheckStream(const uint8_t* data, size_t size, std::vector<uint32_t>* offsets);
// Checks one record whose size is already known to be at least 8, a multiple
// of 4 and inside its buffer: its fields against its size and its object
// indexes against the handle count.
bool gdiMetaCheckRecord(const uint8_t* record, uint32_t size, uint32_t handles);
// The packed DIB of a STRETCHDIBITS record when it can be drawn: an
// uncompressed DIB whose colour table and rows lie inside the record.
bool gdiMetaRecordDib(const uint8_t* record, uint32_t size, BITMAPINFOHEADER* header);
// A finished metafile by handle (null with ERROR_INVALID_HANDLE); lock held.
std::shared_ptr<META_T> gdiMetaFile(HENHMETAFILE h);
// The stream of a recording as it stands (null with ERROR_INVALID_DATA when
// it cannot be read back); the recording goes on.
std::shared_ptr<META_T> gdiMetaFinish(const META_DC_T& m);
// Stores a finished metafile in the object table.
HENHMETAFILE gdiMetaFileNew(std::shared_ptr<META_T> m);

// A point of x and y in 16 bits each, as POLYLINE16 and POLYGON16 store them.
inline bool gdiFits16(LONG v) { return v >= -32768 && v <= 32767; }
