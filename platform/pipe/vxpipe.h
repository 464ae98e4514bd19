// Named pipes. A pipe name "\\.\pipe\NAME" is the Unix-domain socket NAME in a
// private runtime directory: the directory given by the caller (a setting),
// else "$XDG_RUNTIME_DIR/morvex", else "/tmp/morvex-UID". The directory is
// created with mode 0700 and must be owned by this user and closed to others.
// A client talks only to a peer running under its own user id.
//
// The server's endpoint pipe is the exception: any local account may open a
// session on it, so its socket (mode 0666) lives in a public rendezvous
// directory (mode 0755, owned by the server's user) and the client checks
// the directory and the peer instead.
#pragma once
#include <cstdint>

#include "platform/wintypes/wintypes.h"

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

// The process's open session connection to the server: set by the client
// module when it connects, cleared (-1) when it closes; a fatal error writes
// its record there. Any thread may read it.
void platPipeSetSessionConnection(int fd);
int platPipeSessionConnection();

// The process at the other end of a connected pipe.
struct PLAT_PIPE_PEER_T {
  int32_t pid;
  uint32_t uid;
  uint32_t gid;
};
// 0, or -1 when the descriptor is no connected local socket.
int platPipePeer(int fd, PLAT_PIPE_PEER_T* peer);

enum : DWORD { PLAT_PIPE_DEFAULT_WAIT = 20000 };   // ms a client waits for a busy pipe

// The rendezvous directory of the endpoint pipe: `directory` when given, else
// VX_ENDPOINT_DIR, else "/run/morvex-endpoint" for root, else
// "$XDG_RUNTIME_DIR/morvex-endpoint", else "/tmp/morvex-endpoint-UID".
// The server's side makes it (mode 0755) and refuses one that is not its
// own or that others may write to; 0 or -1.
int platEndpointDirectory(const char* directory, char* out, uint32_t size);
// The listening end of an endpoint pipe ("\\.\pipe\NAME") in the
// rendezvous directory, open to every local account; -1 on failure.
int platEndpointListen(const char* pipeName, const char* directory);
// Connects to an endpoint pipe; the descriptor, or -1 with the last error:
// ERROR_ACCESS_DENIED for a directory that others may write to or that
// belongs to neither root nor this user, or a server whose user is not the
// directory's owner; ERROR_FILE_NOT_FOUND when the pipe is missing or has no
// listener; ERROR_PIPE_BUSY when its backlog stayed full for `waitMs`.
int platEndpointOpen(const char* pipeName, const char* directory, DWORD waitMs);
