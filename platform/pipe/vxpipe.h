// Named pipes. A pipe name "\\.\pipe\NAME" is the Unix-domain socket NAME in a
// private runtime directory: the directory given by the caller (a setting),
// else "$XDG_RUNTIME_DIR/morvex", else "/tmp/morvex-UID". The directory is
// created with mode 0700 and must be owned by this user and closed to others.
// A client talks only to a peer running under its own user id.
#pragma once
#include <cstdint>

enum : int { PIPE_PATH_SIZE = 108 };  // room of a socket address path

// Resolves (and creates) the private directory into `out`; 0, or -1 when it
// cannot be made or is not private.
int platPipeDirectory(const char* directory, char* out, uint32_t size);
// Socket path of a pipe name; 0, or -1 for a name that is not "\\.\pipe\NAME"
// with a plain NAME, or a path too long for a socket address.
int platPipePath(const char* pipeName, const char* directory, char* out, uint32_t size);
// Connects to an existing pipe; the descriptor, or -1 when there is no such
// pipe or its peer runs under another user id.
int platPipeOpen(const char* pipeName, const char* directory);
// Creates the pipe's listening end (replacing a stale socket); -1 on failure.
int platPipeListen(const char* pipeName, const char* directory);
// Next connection of a listening end; -1 on failure.
int platPipeAccept(int listenFd);
// Writes all bytes in one message; 0, or -1 on failure.
int platPipeWrite(int fd, const void* data, uint32_t size);
// Reads up to `size` bytes; the count, 0 at the end, -1 on failure.
int platPipeRead(int fd, void* data, uint32_t size);
void platPipeClose(int fd);
