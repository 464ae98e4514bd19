// Serial communications in the Windows form over termios devices.
//
// The port names "COM1" ... "COM9" (and "\\.\COMn" for any n from 1 to 255)
// stand for the device named by the environment setting "VX_COM<n>": a tty
// path such as a pseudo-terminal or a USB adapter. A name without a setting,
// or a setting that names no tty, does not exist (ERROR_FILE_NOT_FOUND).
// A port opens exclusively: a second open fails with ERROR_ACCESS_DENIED.
//
// Reads follow the port's time-outs as Windows does: all zero waits for the
// whole count; an interval limits the gap between two bytes once one has
// arrived; the total limit is multiplier * count + constant; an interval of
// MAXDWORD with both total values 0 answers at once with what is there.
// A read that times out succeeds with the bytes that arrived.
#pragma once
#include <cstdint>

#include "platform/wintypes/wintypes.h"

#pragma pack(push, 4)
// The device-control block (28 bytes).
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

struct COMMPROP {
  WORD wPacketLength;
  WORD wPacketVersion;
  DWORD dwServiceMask;
  DWORD dwReserved1;
  DWORD dwMaxTxQueue;
  DWORD dwMaxRxQueue;
  DWORD dwMaxBaud;
  DWORD dwProvSubType;
  DWORD dwProvCapabilities;
  DWORD dwSettableParams;
  DWORD dwSettableBaud;
  WORD wSettableData;
  WORD wSettableStopParity;
  DWORD dwCurrentTxQueue;
  DWORD dwCurrentRxQueue;
  DWORD dwProvSpec1;
  DWORD dwProvSpec2;
  WCHAR wcProvChar[2];
};
#pragma pack(pop)
static_assert(sizeof(DCB) == 28, "the device-control block is 28 bytes");
static_assert(sizeof(COMMTIMEOUTS) == 20);
static_assert(sizeof(COMMPROP) == 64);

enum : DWORD {
  GENERIC_READ = 0x80000000u, GENERIC_WRITE = 0x40000000u,
  OPEN_EXISTING = 3,
  NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4,
  ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2,
  DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2,
  RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2, RTS_CONTROL_TOGGLE = 3,
  PURGE_TXABORT = 1, PURGE_RXABORT = 2, PURGE_TXCLEAR = 4, PURGE_RXCLEAR = 8,
  MS_CTS_ON = 0x10, MS_DSR_ON = 0x20, MS_RING_ON = 0x40, MS_RLSD_ON = 0x80,
  EV_RXCHAR = 1, EV_RXFLAG = 2, EV_TXEMPTY = 4, EV_CTS = 8, EV_DSR = 0x10, EV_RLSD = 0x20, EV_BREAK = 0x40,
  EV_ERR = 0x80, EV_RING = 0x100,
  SP_SERIALCOMM = 1, PST_RS232 = 1,
  PCF_DTRDSR = 1, PCF_RTSCTS = 2, PCF_RLSD = 4, PCF_PARITY_CHECK = 8, PCF_XONXOFF = 0x10, PCF_SETXCHAR = 0x20,
  PCF_TOTALTIMEOUTS = 0x40, PCF_INTTIMEOUTS = 0x80,
  SP_PARITY = 1, SP_BAUD = 2, SP_DATABITS = 4, SP_STOPBITS = 8, SP_HANDSHAKING = 0x10, SP_PARITY_CHECK = 0x20,
  SP_RLSD = 0x40,
  DATABITS_5 = 1, DATABITS_6 = 2, DATABITS_7 = 4, DATABITS_8 = 8,
  STOPBITS_10 = 1, STOPBITS_15 = 2, STOPBITS_20 = 4,
  PARITY_NONE = 0x100, PARITY_ODD = 0x200, PARITY_EVEN = 0x400, PARITY_MARK = 0x800, PARITY_SPACE = 0x1000,
  BAUD_USER = 0x10000000u,
};

// Opens a port (see above). Only OPEN_EXISTING is accepted; a port is
// never shared (share must be 0). INVALID_HANDLE_VALUE on failure.
HANDLE CreateCommFileA(LPCSTR name, DWORD access, DWORD share, DWORD creation);
// Reads and writes on a port handle; CloseHandle closes it.
BOOL ReadCommFile(HANDLE port, void* buffer, DWORD count, DWORD* read);
BOOL WriteCommFile(HANDLE port, const void* bytes, DWORD count, DWORD* written);

// Fills the fields the text names: the short form "9600,n,8,1[,x|p]" or
// the keyword form "baud=9600 parity=N data=8 stop=1 xon=on ...".
// FALSE with ERROR_INVALID_PARAMETER for any other text.
BOOL BuildCommDCBA(LPCSTR text, DCB* dcb);
BOOL SetCommState(HANDLE port, const DCB* dcb);
BOOL GetCommState(HANDLE port, DCB* dcb);
BOOL PurgeComm(HANDLE port, DWORD flags);
BOOL SetCommTimeouts(HANDLE port, const COMMTIMEOUTS* timeouts);
BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
BOOL GetCommProperties(HANDLE port, COMMPROP* properties);
BOOL SetCommMask(HANDLE port, DWORD mask);
BOOL GetCommMask(HANDLE port, DWORD* mask);
// The modem lines; 0 where the device has none (a pseudo-terminal).
BOOL GetCommModemStatus(HANDLE port, DWORD* status);
