// The serial port class (see commserial.h).
#include "runtime/integration/comm/commserial.h"

#include <cstdlib>
#include <cstring>

#include "platform/comm/wincomm.h"
#include "platform/handles/handles.h"
#include "value.h"

namespace {
// Addresses cross the message interface as 32-bit words, so a text answered this way must lie
// where 32 bits can reach it.
int32_t word(const void* p) { return int32_t(reinterpret_cast<intptr_t>(p)); }
template <class T>
T* at(int32_t address) {
  return reinterpret_cast<T*>(intptr_t(address));
}
const char* text(int32_t address) { return address ? at<const char>(address) : ""; }

// Nothing is cached here: each operation asks again, so the answer the program gives at that
// moment picks the port.
HANDLE portOf(OBJECT_T* o) { return HANDLE(objSend(o, SERIAL_MSG_HANDLE, 0, 0)); }

// The class record is looked up at each call. The comparison with SERIAL_HANDLER keeps the handler
// from calling itself without end when the record points back here; without a usable record the
// base object handler answers.
int32_t super(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  CLASS_T* c = clsRecord(SERIAL_SUPER_HANDLER_CLASS);
  if (c && c->handler && c->handler != SERIAL_HANDLER) return c->handler(o, m, a1, a2);
  return COBJECT_HANDLER(o, m, a1, a2);
}

// Builds a device-control block over the port's present settings and
// applies it.
bool apply(HANDLE port, const char* settings) {
  DCB dcb;
  // The present state is read first because BuildCommDCBA changes just the members its text names;
  // the others would otherwise hold indeterminate stack values.
  if (!GetCommState(port, &dcb)) return false;
  return BuildCommDCBA(settings, &dcb) && SetCommState(port, &dcb);
}

// The count a program gives as text, within what the buffer holds.
uint32_t countOf(const char* s, uint32_t capacity) {
  while (*s == ' ') ++s;
  uint64_t n = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    n = n * 10 + uint64_t(*s - '0');
    // Leaving as soon as the count passes the capacity also keeps n from overflowing on long digit
    // strings. With a capacity of 1000, "1234" runs 1, 12, 123, 1234 and answers 1000; a text
    // without leading digits answers 0.
    if (n > capacity) return capacity;
  }
  return uint32_t(n);
}
}  // namespace

int32_t SERIAL_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return super(o, m, a1, a2);
  switch (m) {
    case SERIAL_MSG_OPEN: {
      HANDLE port = CreateCommFileA(text(a1), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
      if (port == INVALID_HANDLE_VALUE) return -2;
      if (!apply(port, text(a2)) || !PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR)) {
        // The program never receives this handle, so it has to be closed here or the port would
        // stay open.
        CloseHandle(port);
        return -2;
      }
      return int32_t(port);
    }
    case SERIAL_MSG_READ: {
      char* buffer = valReg.scratch;
      if (!buffer) return word("");
      uint32_t n = countOf(text(a1), valReg.maxLength);
      // Starts at 0, so a read that stores no count ends as an empty text.
      DWORD got = 0;
      ReadCommFile(portOf(o), buffer, n, &got);
      buffer[got] = 0;
      return word(buffer);
    }
    case SERIAL_MSG_WRITE: {
      const char* s = text(a2);
      DWORD n = DWORD(std::strlen(s)), written = 0;
      // A partial write counts as failure: 6 of 10 bytes written answers -2, although those 6 have
      // gone out.
      return WriteCommFile(portOf(o), s, n, &written) && written == n ? -1 : -2;
    }
    case SERIAL_MSG_CLOSE: {
      HANDLE port = portOf(o);
      // Output still queued is dropped, not sent, before the handle closes.
      PurgeComm(port, PURGE_TXCLEAR);
      CloseHandle(port);
      return -1;
    }
    case SERIAL_MSG_SETTINGS: return apply(portOf(o), text(a1)) ? -1 : -2;
    case SERIAL_MSG_SET_STATE:
      if (a1) SetCommState(portOf(o), at<DCB>(a1));
      return 0;
    case SERIAL_MSG_GET_STATE:
      if (a1) {
        at<DCB>(a1)->DCBlength = sizeof(DCB);
        GetCommState(portOf(o), at<DCB>(a1));
      }
      return 0;
    case SERIAL_MSG_GET_TIMEOUTS:
      if (a1) GetCommTimeouts(portOf(o), at<COMMTIMEOUTS>(a1));
      return 0;
    case SERIAL_MSG_SET_TIMEOUTS:
      if (a1) SetCommTimeouts(portOf(o), at<COMMTIMEOUTS>(a1));
      return 0;
    case SERIAL_MSG_PROPERTIES:
      if (a1) GetCommProperties(portOf(o), at<COMMPROP>(a1));
      return 0;
    case SERIAL_MSG_SET_MASK:
      // A mask of 0 is not passed on, so the port keeps the mask it has.
      if (a1) SetCommMask(portOf(o), DWORD(a1));
      return 0;
    case SERIAL_MSG_GET_MASK: {
      DWORD mask = 0;
      GetCommMask(portOf(o), &mask);
      if (a1) std::memcpy(at<void>(a1), &mask, sizeof mask);
      return 0;
    }
    case SERIAL_MSG_MODEM_STATUS: {
      DWORD status = 0;
      GetCommModemStatus(portOf(o), &status);
      if (a1) std::memcpy(at<void>(a1), &status, sizeof status);
      return 0;
    }
  }
  return super(o, m, a1, a2);
}
