#include "endpoints/soapwell/CSaxParseException.h"

#include <utility>

CSaxParseException::CSaxParseException(std::u16string message, std::u16string systemId, int line, int column)
    : message_(std::move(message)), systemId_(std::move(systemId)), line_(line), column_(column) {}
