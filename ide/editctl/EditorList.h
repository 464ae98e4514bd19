// EditorList: a completion list or parameter tip that the completion
// service fills and the editor shows. Its entries are parts of it: an
// entry's references are its list's, so an entry keeps its list alive and
// GetList always answers.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ide/editctl/EditorInterfaces.h"
#include "ide/editctl/EditorModule.h"
#include "platform/com/comobject.h"

namespace editctl {

// Holds a list's settings and entries, and lends the entries out as COM objects that have no
// reference count of their own. Each entry points back to its list and counts its references
// there. The private destructor leaves the ending of a list to its reference count in ComObject,
// which is a friend for that reason.
class EditorList final : public ComObject<EditorList, IEditorList> {
 public:
  EditorList() = default;

  HRESULT SetImageList(uint32_t images) override;
  HRESULT GetImageList(uint32_t* images) override;
  HRESULT SetCaption(BSTR caption) override;
  HRESULT GetCaption(BSTR* caption) override;
  HRESULT SetBrowseList(int32_t browse) override;
  HRESULT GetBrowseList(int32_t* browse) override;
  HRESULT AddEntry(BSTR text, BSTR description, int16_t image, IEditorListEntry** entry) override;
  HRESULT GetEntryCount(int32_t* count) override;
  HRESULT GetEntry(int32_t index, IEditorListEntry** entry) override;

 private:
  friend class ComObject<EditorList, IEditorList>;
  ~EditorList();

  class Entry final : public IEditorListEntry {
   public:
    Entry(EditorList& list, std::string text, std::string description, int16_t image)
        : list_(list), text_(std::move(text)), description_(std::move(description)), image_(image) {}
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return list_.AddRef(); }
    // The last reference may be given up through an entry; the list then goes and takes this entry
    // with it, so no member may be touched after the call.
    ULONG Release() override { return list_.Release(); }
    HRESULT GetList(IEditorList** list) override;
    HRESULT GetEntryText(BSTR* text) override;
    HRESULT GetDescription(BSTR* text) override;
    HRESULT GetImage(int16_t* image) override;
    HRESULT SetChainsList(int32_t chains) override;
    HRESULT GetChainsList(int32_t* chains) override;
    HRESULT SetPlain(int32_t plain) override;
    HRESULT GetPlain(int32_t* plain) override;
    HRESULT SetInsertText(BSTR text) override;
    HRESULT GetInsertText(BSTR* text) override;

   private:
    // Not a counted reference: if entries counted on their list, the list would keep itself alive.
    EditorList& list_;
    std::string text_, description_, insertText_;
    int16_t image_;
    bool chains_ = false, plain_ = true;
  };

  uint32_t images_ = 0;
  std::string caption_;
  bool browse_ = false;
  // Outside callers hold pointers to entries, so each has its own allocation: when the vector
  // grows, the unique_ptr moves and the Entry stays put.
  std::vector<std::unique_ptr<Entry>> entries_;
  ModuleLockHolder lock_;
};

}  // namespace editctl
