// The service manager. The service database is the registry: one key per
// service, HKLM "SYSTEM\CurrentControlSet\Services\<name>", holding
// DisplayName, ImagePath, Type, Start, ErrorControl, DependOnService,
// ObjectName and Description. A running service is a daemon: StartServiceW
// starts its image in a new session (standard descriptors on /dev/null, the
// caller's environment and VX_SERVICE_NAME), and the daemon's
// StartServiceCtrlDispatcherW keeps two files in the service directory: the
// PID file "<file name>.pid" (its process id and start time) and the control
// socket "<file name>.ctl", where the file name is the service name with
// blanks as "_". The service directory is VX_SERVICE_DIR, else
// "/run/morvex-service" for root, else "$XDG_RUNTIME_DIR/morvex-service"
// (else "/tmp/morvex-service-UID"); it is made with mode 0700 and must be
// this user's and closed to others.
//
// QueryServiceStatus and ControlService ask the daemon over its socket; a
// PID file counts only while its process lives with the start time the file
// names, and the socket's peer must be that process under uid 0 or the
// caller's own. The daemon answers peers of uid 0 or its own uid only.
// A service without a live daemon is stopped. SIGTERM to the daemon is the
// stop control.
#pragma once
#include "platform/wintypes/wintypes.h"

typedef HANDLE SC_HANDLE;
typedef HANDLE SERVICE_STATUS_HANDLE;

enum : DWORD {
  SERVICE_KERNEL_DRIVER = 0x1,
  SERVICE_WIN32_OWN_PROCESS = 0x10,
  SERVICE_WIN32_SHARE_PROCESS = 0x20,

  SERVICE_BOOT_START = 0,
  SERVICE_SYSTEM_START = 1,
  SERVICE_AUTO_START = 2,
  SERVICE_DEMAND_START = 3,
  SERVICE_DISABLED = 4,

  SERVICE_ERROR_IGNORE = 0,
  SERVICE_ERROR_NORMAL = 1,

  SERVICE_NO_CHANGE = 0xFFFFFFFFu,

  SERVICE_STOPPED = 1,
  SERVICE_START_PENDING = 2,
  SERVICE_STOP_PENDING = 3,
  SERVICE_RUNNING = 4,
  SERVICE_CONTINUE_PENDING = 5,
  SERVICE_PAUSE_PENDING = 6,
  SERVICE_PAUSED = 7,

  SERVICE_CONTROL_STOP = 1,
  SERVICE_CONTROL_PAUSE = 2,
  SERVICE_CONTROL_CONTINUE = 3,
  SERVICE_CONTROL_INTERROGATE = 4,
  SERVICE_CONTROL_SHUTDOWN = 5,

  SERVICE_ACCEPT_STOP = 0x1,
  SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2,
  SERVICE_ACCEPT_SHUTDOWN = 0x4,

  SERVICE_CONFIG_DESCRIPTION = 1,

  // Access rights of the manager and of a service.
  SC_MANAGER_CONNECT = 0x1,
  SC_MANAGER_CREATE_SERVICE = 0x2,
  SC_MANAGER_ENUMERATE_SERVICE = 0x4,
  SC_MANAGER_ALL_ACCESS = 0xF003F,
  SERVICE_QUERY_CONFIG = 0x1,
  SERVICE_CHANGE_CONFIG = 0x2,
  SERVICE_QUERY_STATUS = 0x4,
  SERVICE_START = 0x10,
  SERVICE_STOP = 0x20,
  SERVICE_PAUSE_CONTINUE = 0x40,
  SERVICE_INTERROGATE = 0x80,
  SERVICE_USER_DEFINED_CONTROL = 0x100,
  SERVICE_DELETE = 0x10000,
  SERVICE_ALL_ACCESS = 0xF01FF,
  SC_GENERIC_READ = 0x80000000u,
  SC_GENERIC_WRITE = 0x40000000u,
  SC_GENERIC_EXECUTE = 0x20000000u,
  SC_GENERIC_ALL = 0x10000000u,
};

// Errors of the service manager (Windows values).
enum : DWORD {
  ERROR_INVALID_SERVICE_CONTROL = 1052,
  ERROR_SERVICE_REQUEST_TIMEOUT = 1053,
  ERROR_SERVICE_ALREADY_RUNNING = 1056,
  ERROR_INVALID_SERVICE_ACCOUNT = 1057,
  ERROR_SERVICE_DOES_NOT_EXIST = 1060,
  ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061,
  ERROR_SERVICE_NOT_ACTIVE = 1062,
  ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063,
  ERROR_PROCESS_ABORTED = 1067,
  ERROR_SERVICE_EXISTS = 1073,
  ERROR_INVALID_SERVICE_NAME = 1123,
  ERROR_DATABASE_DOES_NOT_EXIST = 1065,
};

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
static_assert(sizeof(SERVICE_STATUS) == 28, "SERVICE_STATUS is 28 bytes");

struct SERVICE_DESCRIPTIONW {
  LPWSTR lpDescription;
};

typedef void (*LPSERVICE_MAIN_FUNCTIONW)(DWORD argc, LPWSTR* argv);
typedef void (*LPHANDLER_FUNCTION)(DWORD control);

struct SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

// The manager of the local machine (machine null or empty; another gives
// ERROR_INVALID_PARAMETER). The database null, "ServicesActive" or
// "ServicesFailed"; another gives ERROR_DATABASE_DOES_NOT_EXIST.
SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD access);
// Adds a service; ERROR_SERVICE_EXISTS when the name is taken,
// ERROR_INVALID_SERVICE_NAME for an empty name or one with "/" or "\".
// `dependencies` is a list of NUL-ended names ended by an empty one; the
// account null is "LocalSystem". The tag, load-order group and password are
// not kept.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD access, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPathName, LPCWSTR loadOrderGroup,
                         DWORD* tagId, LPCWSTR dependencies, LPCWSTR serviceStartName, LPCWSTR password);
// ERROR_SERVICE_DOES_NOT_EXIST for a name not in the database.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD access);
BOOL CloseServiceHandle(SC_HANDLE handle);
// Removes the service from the database (a running daemon goes on until it
// stops).
BOOL DeleteService(SC_HANDLE service);
// Changes the settings given (SERVICE_NO_CHANGE / null keep the others).
BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                          LPCWSTR binaryPathName, LPCWSTR loadOrderGroup, DWORD* tagId, LPCWSTR dependencies,
                          LPCWSTR serviceStartName, LPCWSTR password, LPCWSTR displayName);
// SERVICE_CONFIG_DESCRIPTION only (null or empty text removes it).
BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, void* info);

// Starts the service's daemon and returns once its dispatcher answers:
// ERROR_SERVICE_ALREADY_RUNNING when a daemon lives, ERROR_PROCESS_ABORTED
// when the image ends before its dispatcher answers,
// ERROR_SERVICE_REQUEST_TIMEOUT when it does not answer within 30 s,
// ERROR_FILE_NOT_FOUND when the image cannot be run. Arguments are not
// passed on.
BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
// Sends a control and answers the status after the service's handler ran:
// ERROR_SERVICE_NOT_ACTIVE when it is not running,
// ERROR_SERVICE_CANNOT_ACCEPT_CTRL while it starts or stops,
// ERROR_INVALID_SERVICE_CONTROL for a control it does not accept (stop,
// pause, continue and shutdown need their accept bits; interrogate and the
// codes 128-255 always reach the handler; the others are refused).
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
// What the daemon last reported; stopped when no daemon lives.
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);

// In the daemon: runs the first service of the table. The entry runs on a
// thread of its own; this thread answers the control socket and SIGTERM
// until the entry returns, then removes the PID file and the socket.
// FALSE with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the process was
// not started as a service (no VX_SERVICE_NAME), ERROR_SERVICE_ALREADY_RUNNING
// when a live daemon holds the PID file, another error when the service
// directory, the PID file or the socket cannot be made.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table);
// In the service entry: the handler of the service's controls, called on the
// dispatcher's thread. ERROR_SERVICE_DOES_NOT_EXIST when no dispatcher runs
// a service of that name.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS* status);

// Starts `argv` (argv[0] a path) as a daemon: a new session, the standard
// descriptors on /dev/null, the caller's environment with `extraEnv`
// ("NAME=value", or null) added. 0 and the daemon's pid, or a Windows error
// when the program cannot be run. Nothing of the daemon is left to reap.
DWORD platServiceSpawnDaemon(char* const* argv, const char* extraEnv, int* pid);
// Whether `pid` lives (and is no zombie).
bool platServiceProcessAlive(int pid);

// The service directory (made when missing); 0, or -1 when it cannot be made,
// is not private, or VX_SERVICE_DIR is not an absolute path.
int platServiceDirectory(char* out, uint32_t size);
