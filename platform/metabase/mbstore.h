// The store's file and the open keys over it (private to the metabase
// library and its tests).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/metabase/mbtree.h"

// The store's directory: VX_WEBSERVER_DIR, else $XDG_CONFIG_HOME/morvex/
// webserver, else $HOME/.config/morvex/webserver; empty when none is set.
std::string mbStoreDirectory();

// Runs `read` over the store as it is now, under the shared lock. A missing
// store reads as a tree of the root alone; one that does not parse answers
// MB_E_INVALID_DATA without calling `read`.
HRESULT mbStoreRead(const std::function<HRESULT(const MB_KEY_T& root)>& read);
// Runs `change` under the exclusive lock; when it succeeds having set
// `changed`, the tree is written whole (temporary file, then renamed). The
// directory is made when missing. A tree whose text would exceed
// MB_MAX_FILE is not written (MB_E_CANT_WRITE).
HRESULT mbStoreChange(const std::function<HRESULT(MB_KEY_T& root, bool& changed)>& change);
// Writes the store and renders lighttpd.conf from it, under the exclusive
// lock.
HRESULT mbStoreSave();

// Makes the directory and those above it that are missing (0700).
bool mbMakeDirectory(const std::string& dir);
// Writes `text` as dir/name through a temporary file renamed over it.
HRESULT mbWriteFileWhole(const std::string& dir, const char* name, const std::string& text);

// Open keys. mbOpenKey takes the key's locks (waiting up to timeoutMs), then
// checks that the key exists; mbKeyPath gives a handle's key path after
// checking that it holds the rights `needed` (METADATA_PERMISSION_*; the
// master root handle reads only).
HRESULT mbOpenKey(const std::vector<std::u16string>& path, DWORD permissions, DWORD timeoutMs,
                  METADATA_HANDLE* out);
HRESULT mbCloseKey(METADATA_HANDLE handle);
HRESULT mbKeyPath(METADATA_HANDLE handle, DWORD needed, std::vector<std::u16string>& path);
