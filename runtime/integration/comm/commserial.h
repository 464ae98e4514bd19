// The serial port class 65: each message turns into a call of the platform's
// communications layer on the port handle, which the object asks the
// program for with message 499 (the program keeps it, for example from
// 494's answer). Answers -1 and -2 are success and failure.
#pragma once
#include <cstdint>

#include "objects.h"

enum : int32_t {
  SERIAL_CLASS = 65, SERIAL_SUPER_HANDLER_CLASS = 29,
  SERIAL_MSG_OPEN = 494, SERIAL_MSG_READ = 495, SERIAL_MSG_WRITE = 496, SERIAL_MSG_CLOSE = 497,
  SERIAL_MSG_SETTINGS = 498, SERIAL_MSG_HANDLE = 499,
  SERIAL_MSG_SET_STATE = 900, SERIAL_MSG_GET_STATE = 901, SERIAL_MSG_GET_TIMEOUTS = 902,
  SERIAL_MSG_SET_TIMEOUTS = 903, SERIAL_MSG_PROPERTIES = 904, SERIAL_MSG_SET_MASK = 905,
  SERIAL_MSG_GET_MASK = 906, SERIAL_MSG_MODEM_STATUS = 907,
};

// 906 and 907 answer 0 like the other record messages; a first argument that
// is not 0 is the address of a 32-bit value that receives the mask or the
// modem status.
int32_t SERIAL_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);
