// The server-wide settings that child processes read at each use, and the
// texts shared by the server's classes.
#pragma once
#include <string>

#include "platform/wintypes/wintypes.h"

enum : DWORD { DEFAULT_GRACEFUL_TERMINATE = 5000 };

// The DWORD "GracefulTerminate" of the server key: how long a child process
// is given to end after MSG_END_SESSION; 5000 when missing, of another type
// or 0.
DWORD GetGracefulTerminateTimeout();
// The text "VMXRootDir" of the product's Defaults key with "Bin" appended as
// it stands (the value ends in its separator); empty when missing.
std::u16string GetProductBinDirectory();

// UTF-16 to UTF-8 and back, for names handed to the platform layer.
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);
