// The metadata object's view as the slots use it: held for the length of
// one slot, with the attached file's name kept (the view's own answer lasts
// only until its next call). Private to the completion service.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "cmd/CodeMetadataView.h"
#include "com/CodeMetadata.h"
#include "platform/com/comref.h"

namespace codemere {

class MetadataAccess {
 public:
  explicit MetadataAccess(ICodeMetadata* metadata) {
    IUnknown* holder = nullptr;
    if (metadata) view_ = CodeMetadataViewOf(metadata, &holder);
    holder_ = ComRef<IUnknown>::Adopt(holder);
    if (view_) database_ = CodeMetadataDatabaseOf(metadata);
    if (!database_) {
      view_ = nullptr;
      return;
    }
    if (const std::string* name = view_->GetAttachedFileName()) file_ = *name;
  }
  explicit operator bool() const { return view_ != nullptr; }
  cmd::CVMXCodeMetadataDatabase& Database() { return view_->GetDatabase(); }
  cmd::CodeMetadataView& View() { return *view_; }
  const std::string* FileName() const { return file_ ? &*file_ : nullptr; }

 private:
  ComRef<IUnknown> holder_;
  cmd::CodeMetadataView* view_ = nullptr;
  std::shared_ptr<cmd::CVMXCodeMetadataDatabase> database_;  // kept open while the slot runs
  std::optional<std::string> file_;
};

}  // namespace codemere
