// The report page store: the finished pages of one report document, kept as
// enhanced-metafile bytes in named shared memory that belongs to the report
// program (the client). The client alone writes pages; the preview program
// opens the same names for the same client and reads them, writing only the
// viewer-window cell.
//
// Named objects, <pid> the client's process id in decimal:
//   "QLVH-<pid>"      4 bytes       the preview's main window, 0 when none is attached
//   "QLRP-<pid>"      400016 bytes  the page directory, page n in entry n-1
//   "QLRO-<pid>-<n>"  block n, n 1 to 9, of 2^(n-1) x 1,000,000 bytes
// Pages lie back to back in block order and never span two blocks.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"
#include "platform/wintypes/wintypes.h"

// One directory entry, little-endian, 16 bytes.
#pragma pack(push, 1)
struct TQLPageEntry {
  int32_t block;        // 1 to 9; 0: the page is not stored
  int32_t offset;       // of the page's bytes inside the block
  int32_t size;         // of the page's bytes
  uint8_t hasPictures;  // 1: the page holds a picture placeholder
  uint8_t padding[3];
};
#pragma pack(pop)
static_assert(sizeof(TQLPageEntry) == 16, "a page entry is 16 bytes");

constexpr int QL_MAX_PAGES = 25000;
constexpr int QL_DIRECTORY_ENTRIES = QL_MAX_PAGES + 1;
constexpr uint32_t QL_DIRECTORY_SIZE = QL_DIRECTORY_ENTRIES * sizeof(TQLPageEntry);
static_assert(QL_DIRECTORY_SIZE == 400016, "the page directory is 400016 bytes");
constexpr int QL_MAX_BLOCKS = 9;
constexpr uint32_t QL_VIEWER_CELL_SIZE = 4;

// The window message that announces a new output block to the preview:
// WM_USER with this wParam and the block number as lParam.
constexpr WPARAM MXC_ALLOCATEREPORTBLOCK = 16;

// A failure of the store: a mapping that cannot be made, or a call that
// breaks the store's own rules (the assertion texts).
class EQLReportData : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TQLReportData {
 public:
  // Which side holds the store: the client removes the names when it
  // destroys its store; the preview leaves them to the client.
  enum Role { CLIENT, VIEWER };

  // Creates, or opens when they exist, the viewer cell and the directory of
  // the client `clientPid` and maps both whole; no block is mapped yet.
  // Throws EQLReportData with the mapping's failure text.
  TQLReportData(DWORD clientPid, HWND notifyWindow, Role role = CLIENT);
  ~TQLReportData();
  TQLReportData(const TQLReportData&) = delete;
  TQLReportData& operator=(const TQLReportData&) = delete;

  // Maps output block n, which must be the next one (else throws the
  // assertion text). A tenth block is refused with a message box (false).
  // With a notify window, it is sent WM_USER (MXC_ALLOCATEREPORTBLOCK, n)
  // and has answered before anything is written into the block.
  bool AllocateReportBlock(int n);
  // 2^(n-1) x 1,000,000; n below 1 throws the assertion text.
  static uint32_t ReportBlockSize(int n);

  // Stores the metafile's bytes as page n (1 to 25000) after the last page
  // written, in the current block or a later one where it fits, and fills
  // its entry (the picture flag kept). A page past 25000 or one that needs a
  // tenth block gives its message box and false; a page below 1 gives false.
  // A missing metafile throws.
  bool WritePage(HENHMETAFILE metafile, int n);
  // Loads page n into *picture (a previous metafile there is deleted). The
  // entry is checked against this side's blocks first -- block 1 to the
  // block count, the bytes inside that block, at least a header record --
  // and the bytes must pass the metafile check; otherwise false and
  // *picture unchanged. A page past 25000 gives the page message box.
  bool ReadPage(HENHMETAFILE* picture, int n);

  HWND ViewerWindow() const;
  void SetViewerWindow(HWND window);
  // The picture flag of page n; false (and nothing written) outside 1 to 25000.
  bool HasPictures(int n) const;
  void SetHasPictures(int n, bool flag);

  void SetNotifyWindow(HWND window) { notify_ = window; }
  HWND NotifyWindow() const { return notify_; }
  DWORD ClientPid() const { return pid_; }
  int BlockCount() const { return blockCount_; }
  // A copy of entry n-1 (all zero outside 1 to 25001).
  TQLPageEntry Entry(int n) const;
  // The directory as both sides map it (for the preview's page count and
  // for tests that damage it).
  TQLPageEntry* Directory() { return directory_; }

  // The client's program is ending without destroying its store: the names
  // are removed so that they do not outlive it (a preview still mapping the
  // memory keeps it). Only system calls, safe while the program ends.
  void RemoveNames() const;

  // The caption of the store's message boxes (the program's title).
  static void SetMessageCaption(const char* caption);

 private:
  void mapWhole(const std::string& name, uint32_t size, const char* createText, const char* mapText,
                HANDLE* mapping, void** view);
  static std::string objectName(const char* prefix, DWORD pid, int block = 0);

  DWORD pid_;
  HWND notify_;
  Role role_;
  HANDLE cellMapping_ = 0;
  HANDLE dirMapping_ = 0;
  volatile uint32_t* cell_ = nullptr;
  TQLPageEntry* directory_ = nullptr;
  HANDLE blockMapping_[QL_MAX_BLOCKS] = {};
  uint8_t* block_[QL_MAX_BLOCKS] = {};
  int blockCount_ = 0;
  // The end of the last page written into the current block: the writer's
  // own record, never read back from memory the preview can write.
  uint32_t writeEnd_ = 0;
};
