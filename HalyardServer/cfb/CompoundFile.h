// A compound file (structured storage, version 3: 512-byte sectors, a FAT,
// a mini FAT and a mini stream for streams under 4096 bytes) whose root
// storage holds streams. The whole set of streams is kept in memory while
// the file is open; Commit writes it out.
//
// The open file is locked exclusively (flock) until Close: a second opener,
// in this process or another, fails with STG_E_SHAREVIOLATION.
//
// Commit never overwrites a sector the committed state uses: the new
// directory, FAT, mini FAT and stream sectors go to free sectors and are
// synced first, then the header that points at them is written in one piece
// and synced. A commit cut short at any point leaves the previous state.
//
// Reading checks every sector number, chain and size against the file: a
// damaged file fails to open with STG_E_DOCFILECORRUPT or
// STG_E_INVALIDHEADER, in time and memory bounded by the file's size.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/com/comerror.h"

enum : HRESULT {
  STG_E_FILENOTFOUND = HRESULT(int32_t(0x80030002u)),
  STG_E_ACCESSDENIED = HRESULT(int32_t(0x80030005u)),
  STG_E_INSUFFICIENTMEMORY = HRESULT(int32_t(0x80030008u)),
  STG_E_WRITEFAULT = HRESULT(int32_t(0x8003001Du)),
  STG_E_READFAULT = HRESULT(int32_t(0x8003001Eu)),
  STG_E_SHAREVIOLATION = HRESULT(int32_t(0x80030020u)),
  STG_E_FILEALREADYEXISTS = HRESULT(int32_t(0x80030050u)),
  STG_E_INVALIDHEADER = HRESULT(int32_t(0x800300FBu)),
  STG_E_INVALIDNAME = HRESULT(int32_t(0x800300FCu)),
  STG_E_DOCFILECORRUPT = HRESULT(int32_t(0x80030109u)),
  STG_E_REVERTED = HRESULT(int32_t(0x80030102u)),   // the file is not open
};

// Case-insensitive order of the format's directory: shorter names first,
// then by the upper case of each character.
struct CfbNameOrder {
  bool operator()(const std::u16string& a, const std::u16string& b) const;
};

// Called before each sector is written (the header is sector -1); tests use
// it to stop a writer in the middle of a commit.
using CfbWriteHook = void (*)(int64_t sector);
void CfbSetWriteHook(CfbWriteHook hook);

class CompoundFile {
 public:
  CompoundFile() = default;
  ~CompoundFile();   // closes without committing
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  // Opens an existing file for reading and writing (STG_E_FILENOTFOUND when
  // there is none).
  HRESULT Open(const std::string& path);
  // Creates a new, empty file and commits it (STG_E_FILEALREADYEXISTS when
  // the name is taken). The file is written under a temporary name beside
  // it first: a creation cut short leaves nothing under the name.
  HRESULT Create(const std::string& path);
  // Releases the file and the lock; what was not committed is dropped.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Exchanges the open files (and their locks) of two objects.
  void Swap(CompoundFile& other) noexcept;

  // The streams' names in the format's order.
  std::vector<std::u16string> Elements() const;
  bool Exists(const std::u16string& name) const;
  // A new, empty stream; STG_E_FILEALREADYEXISTS when one has the name (in
  // any letter case), STG_E_INVALIDNAME for an empty name, one over 31
  // characters or one holding / \ : or !.
  HRESULT CreateStream(const std::u16string& name);
  HRESULT ReadStream(const std::u16string& name, std::vector<uint8_t>* data) const;
  // Replaces a stream's bytes.
  HRESULT WriteStream(const std::u16string& name, std::vector<uint8_t> data);
  HRESULT RemoveStream(const std::u16string& name);
  // Writes the streams out (see above).
  HRESULT Commit();

 private:
  HRESULT Load();
  HRESULT Lock(int fd);

  int fd_ = -1;
  std::map<std::u16string, std::vector<uint8_t>, CfbNameOrder> streams_;
  std::vector<bool> inUse_;   // sectors the committed state uses
};
