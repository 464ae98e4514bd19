// A request body that the SOAP request parser could not read as XML: the XML
// library's message, the document's system id and the position of the fault
// (1-based line and column, 0 when unknown). Stands outside the
// CWebServiceException family; GetExceptionText gives it a rule of its own.
#pragma once
#include <string>

class CSaxParseException {
 public:
  CSaxParseException(std::u16string message, std::u16string systemId, int line, int column);

  const std::u16string& GetMessage() const { return message_; }
  const std::u16string& GetSystemId() const { return systemId_; }
  int GetLineNumber() const { return line_; }
  int GetColumnNumber() const { return column_; }

 private:
  std::u16string message_;
  std::u16string systemId_;
  int line_;
  int column_;
};
