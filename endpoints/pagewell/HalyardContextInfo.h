// The page context of one ASP session: the intrinsic objects of the page
// that is running, the pipe of the session's endpoint session and the
// nesting count of pages. The ASP session object holds it; every endpoint
// object of the session shares it by address.
#pragma once
#include <cstdint>

#include "endpoints/pagewell/aspintf.h"

struct HalyardContextInfo {
  IRequest* request = nullptr;          // one reference each while pageCount > 0
  IResponse* response = nullptr;
  ISessionObject* session = nullptr;
  IServer* server = nullptr;
  IApplicationObject* application = nullptr;
  int pipe = -1;                        // the endpoint session's pipe (not owned); -1 before it exists
  bool debugPipe = false;               // copy of the endpoint session's debug-pipe flag
  int32_t pageCount = 0;                // pages started and not yet ended
};
