// The library's own parts: allocations handed to callers, sessions over a
// profile, text conversions and the message formats.
#pragma once
#include <string>
#include <vector>

#include "platform/mapi/mapi.h"

// ---- Allocations handed out: a root and everything hung on it ----
// A zeroed block of `size` bytes, null when memory runs out. With a root
// the block is freed with it; without, it is a new root.
void* mapiAlloc(size_t size, void* root);
// A copy of `text` hung on `root`; null when memory runs out.
char* mapiCopy(const std::string& text, void* root);
// Frees the root and every block hung on it; false for an unknown pointer.
bool mapiFree(void* root);

// ---- Sessions ----
struct MAPI_PROFILE_T {
  std::string smtpUrl, from, user, maildir, addressBook;
  bool requireTls = true;
  std::string password;              // held in memory only
};
// The profile of a live session, or null.
const MAPI_PROFILE_T* mapiSession(MAPI_LHANDLE session);

// ---- Texts ----
std::string mapiOemToUtf8(const std::string& oem);
std::string mapiUtf8ToOem(const std::string& utf8);
// The address of a recipient text: an "SMTP:" prefix dropped, "Name <a@b>" cut to a@b.
std::string mapiBareAddress(const std::string& text);

// ---- Messages ----
struct MAPI_PART_T {
  std::string fileName;              // UTF-8; empty for the text part
  std::string bytes;
};
struct MAPI_PARSED_T {
  std::string subject, date, body;   // UTF-8, headers decoded
  std::string from, to, cc;          // address lists as they stand: see mapiSplitAddresses
  std::vector<MAPI_PART_T> attachments;
};
// Parses an RFC 5322 message with MIME parts; false when it is not one.
bool mapiParseMessage(const std::string& text, MAPI_PARSED_T* out);
// Splits an address list into (name, address) pairs, the names decoded.
std::vector<std::pair<std::string, std::string>> mapiSplitAddresses(const std::string& list);
// An RFC 2047 encoded word for a UTF-8 text that is not plain ASCII.
std::string mapiEncodeHeader(const std::string& utf8);
std::string mapiBase64(const std::string& bytes, bool wrap);
