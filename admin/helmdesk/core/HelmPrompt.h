// How the administration asks questions and shows messages: one small
// interface, a text, a caption and a message-box style (buttons, icon,
// default button) in, the button chosen out. The window face answers with
// a message box, the command-line face from its options.
#pragma once
#include <cstdint>
#include <string>

#include "platform/msgsink/msgsink.h"

namespace helm {
class IHelmPrompt {
 public:
  // IDOK, IDCANCEL, IDRETRY, IDYES or IDNO.
  virtual int Ask(const std::string& text, const std::string& caption, uint32_t style) = 0;

 protected:
  ~IHelmPrompt() = default;
};

// The platform's message boxes (platMessageBox).
class CSinkPrompt final : public IHelmPrompt {
 public:
  int Ask(const std::string& text, const std::string& caption, uint32_t style) override {
    return platMessageBox(text.c_str(), caption.c_str(), style);
  }
};
}  // namespace helm
