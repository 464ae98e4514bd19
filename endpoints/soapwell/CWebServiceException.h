// The web-service endpoint's own failures. Every failure of a request that
// the endpoint itself detects is a CWebServiceException: the request handler
// catches it by reference and shows GetMessage to the client, prefixed as
// GetExceptionText says. Thrown by value; copies copy every text.
#pragma once
#include <string>

class CWebServiceException {
 public:
  virtual ~CWebServiceException();
  virtual std::u16string GetMessage() const = 0;
};

// An error that the web application reported for a call: its own text.
class CUserDefinedException : public CWebServiceException {
 public:
  explicit CUserDefinedException(std::u16string text);
  std::u16string GetMessage() const override;

 private:
  std::u16string text_;
};

// Root of the errors that the request itself caused (an unknown operation, a
// missing or unexpected parameter, a malformed body).
class CRequestException : public CWebServiceException {};

// A parameter of the operation is missing from the request.
class CMissingParameterException : public CRequestException {
 public:
  explicit CMissingParameterException(std::u16string name);
  std::u16string GetMessage() const override;

 private:
  std::u16string name_;
};

// The request's body entry is in another namespace than the service's.
class CInvalidNamespace : public CRequestException {
 public:
  CInvalidNamespace(std::u16string actual, std::u16string expected);
  std::u16string GetMessage() const override;

 private:
  std::u16string actual_;
  std::u16string expected_;
};

// A value returned by the application does not fit the return type of the
// metadata (a struct with another number of members).
class CBadReturnDataException : public CWebServiceException {
 public:
  std::u16string GetMessage() const override;
};

// A struct type name that the metadata does not define.
class CUnknownTypeException : public CWebServiceException {
 public:
  explicit CUnknownTypeException(std::u16string name);
  std::u16string GetMessage() const override;

 private:
  std::u16string name_;
};

// A request names a parameter that its operation does not declare.
class CUnexpectedParameterException : public CRequestException {
 public:
  explicit CUnexpectedParameterException(std::u16string name);
  std::u16string GetMessage() const override;

 private:
  std::u16string name_;
};
