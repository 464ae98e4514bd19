// What the completion parsers and the definition finder use of a metadata
// object: its database and the name of the file attached to it. The
// metadata COM object provides it; tests and tools use CDatabaseView.
#pragma once
#include <optional>
#include <string>

#include "cmd/CVMXCodeMetadataDatabase.h"

namespace cmd {

class CodeMetadataView {
 public:
  virtual ~CodeMetadataView() = default;
  virtual CVMXCodeMetadataDatabase& GetDatabase() = 0;
  // Null when no file is attached; valid until the next call.
  virtual const std::string* GetAttachedFileName() = 0;
};

// A database and the attached file's name, or none.
class CDatabaseView : public CodeMetadataView {
 public:
  CDatabaseView(CVMXCodeMetadataDatabase& database, std::optional<std::string> attachedFile)
      : database(database), attachedFile(std::move(attachedFile)) {}
  CVMXCodeMetadataDatabase& GetDatabase() override { return database; }
  const std::string* GetAttachedFileName() override { return attachedFile ? &*attachedFile : nullptr; }

 private:
  CVMXCodeMetadataDatabase& database;
  std::optional<std::string> attachedFile;
};

}  // namespace cmd
