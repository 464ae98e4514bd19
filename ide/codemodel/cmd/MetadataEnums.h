// The enumerations of the metadata records, with the values the component's
// type library gives them. Records hold and store them as 32-bit integers.
#pragma once
#include <cstdint>

namespace cmd {

// intfPrivate = implementation detail, intfPublic = exposed/documented
enum Visibility : std::int32_t { intfPrivate = 0, intfPublic = 1 };

// ctNormal = can be instantiated, ctAbstract = requires subclassing,
// ctMixin = should only be used as a mixin class
enum ClassType : std::int32_t { ctNormal = 0, ctAbstract = 1, ctMixin = 2 };

// Determines file component type classification
enum ComponentType : std::int32_t {
  cmpntNone = 0,
  cmpntWinAppClass = 1,
  cmpntHalyardClass = 2,
  cmpntDDClass = 3,
  cmpntVWClass = 4,
  cmpntRVClass = 5,
  cmpntDGClass = 6,
  cmpntSLClass = 7,
  cmpntBPClass = 8,
  cmpntWSOClass = 9,
  cmpntWBOClass = 10,
};

// Determines implicit method prefix and expected syntax. mpGet = GET_,
// mpSet = SET_, mpMsg = MSG_
enum MethodPrefix : std::int32_t { mpGet = 0, mpSet = 1, mpMsg = 2 };

// Determines a higher level classification of what the method represents.
// mtMethod = normal method, mtProperty = property access method, mtEvent =
// event method
enum MethodType : std::int32_t { mtMethod = 0, mtProperty = 1, mtEvent = 2 };

// Metadata error type, determines if it's an error or a warning
enum cmdErrorType : std::int32_t { cmdErrType_Error = 0, cmdErrType_Warning = 1 };

// How far a file's references resolve.
enum cmdFileMode : std::int32_t {
  CMD_FILE_MODE_AUTONOMOUS = 0,  // all within the file's own Use/#Include closure
  CMD_FILE_MODE_EXTDEP = 1,      // some only through other files of the parse that included it
  CMD_FILE_MODE_LIMITED = 2,     // some not at all
  CMD_FILE_MODE_FOREIGN = 3,     // the database does not hold the file
};

static_assert(sizeof(Visibility) == 4 && sizeof(ComponentType) == 4 && sizeof(cmdFileMode) == 4);

}  // namespace cmd
