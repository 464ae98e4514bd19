// What the desktop object gives programs beside its messages' own work:
// the layout of the runtime processes' shared blocks, OLE pictures and
// elements of compound files as base64 text.
#pragma once
#include <cstdint>
#include <string>

enum : uint32_t {
  SHM_STARTER_OFFSET = 16,            // the process that started the block's process
  SHM_NOTIFY_OFFSET = 24,             // window told of data changes
  SHM_VALUE_OFFSET = 28,              // the value word
  SHM_COMPANION_THREAD_OFFSET = 32,   // the thread of the companion the process started
  SHM_DATA_OFFSET = 96, SHM_DATA_SIZE = 4000,
};
enum : uint32_t { GUI_ELEMENT_FIRST_ROOM = 2048 };

// The picture of a bitmap loaded by name, else of an icon, in the value
// register's VARIANT as IDispatch (empty when neither loads); answers its address.
int32_t guiMakePicture(const char* name);
// The stream or sub-storage `element` of the compound file as base64
// without padding or line breaks; empty when either name is missing or
// the file or element cannot be read.
std::string guiStorageElementBase64(const char* file, const char* element);
// Set by the desktop (1614): a top-level runtime window without parent and
// owner passes every WM_ENABLE it gets on to the thread's runtime windows.
int32_t guiDesktopEnablePassOn();
// The thread of the running companion program, 0 when none.
uint32_t guiCompanionThread();
