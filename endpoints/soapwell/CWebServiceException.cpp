/*
 * Builds the message texts of the endpoint's exceptions. Constructors that take a name or text
 * move it into the object, and GetMessage puts the sentence together on each call, so the
 * exception does not depend on the data of the code that threw it.
 */
#include "endpoints/soapwell/CWebServiceException.h"

#include <utility>

CWebServiceException::~CWebServiceException() = default;

CUserDefinedException::CUserDefinedException(std::u16string text) : text_(std::move(text)) {}

std::u16string CUserDefinedException::GetMessage() const { return text_; }

CMissingParameterException::CMissingParameterException(std::u16string name) : name_(std::move(name)) {}

std::u16string CMissingParameterException::GetMessage() const { return u"Missing parameter '" + name_ + u"'"; }

CInvalidNamespace::CInvalidNamespace(std::u16string actual, std::u16string expected)
    : actual_(std::move(actual)), expected_(std::move(expected)) {}

std::u16string CInvalidNamespace::GetMessage() const {
  return u"Invalid namespace '" + actual_ + u"' expected '" + expected_ + u"'";
}

std::u16string CBadReturnDataException::GetMessage() const {
  return u"Internal web service error: return value does not conform to the return type";
}

CUnknownTypeException::CUnknownTypeException(std::u16string name) : name_(std::move(name)) {}

// Worded as an internal error, like the bad return data above, because the fault lies in the
// metadata and not in the request; neither class derives from CRequestException.
std::u16string CUnknownTypeException::GetMessage() const {
  return u"Internal web service error: use of undefined struct type '" + name_ + u"'";
}

CUnexpectedParameterException::CUnexpectedParameterException(std::u16string name) : name_(std::move(name)) {}

std::u16string CUnexpectedParameterException::GetMessage() const {
  return u"Unexpected parameter '" + name_ + u"'";
}
