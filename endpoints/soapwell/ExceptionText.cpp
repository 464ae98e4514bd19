/*
 * Maps an exception to the text shown to the client by rethrowing it and letting the catch clauses
 * sort it by type. Most server-side failures are framed by a general opening and a pointer to the
 * event log, while the endpoint's own and the parser's errors stand without that frame. The order
 * of the clauses is part of the result.
 */
#include "endpoints/soapwell/ExceptionText.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "HalyardServer/wire/CMessageTransporter.h"
#include "endpoints/soapwell/CSaxParseException.h"
#include "endpoints/soapwell/CWebServiceException.h"
#include "endpoints/soapwell/Utf8Text.h"

namespace {
// Ends in a blank so that the detail can follow directly; SEE_EVENT_LOG begins with one for the
// same reason.
constexpr char16_t APPLICATION_ERROR[] =
    u"Application error occurred during processing.Technical details for the site administrator: ";
constexpr char16_t SEE_EVENT_LOG[] =
    u" Please check the Windows event log for further information about the problem.";

// The class name of the exception object, as the source spells it.
std::u16string className(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // Falls back to the raw type name when demangling fails. The text is copied before the free
  // below, because __cxa_demangle returns a malloc buffer that the caller owns; freeing null is
  // harmless.
  std::u16string text = FromUtf8(status == 0 && name ? name : type.name());
  std::free(name);
  return text;
}
}  // namespace

// The first clause that matches wins: a subclass takes the text of the
// first rule that names it or one of its bases.
std::u16string GetExceptionText(std::exception_ptr failure) {
  const std::u16string A = APPLICATION_ERROR;
  const std::u16string P = SEE_EVENT_LOG;
  // Rethrowing a null exception_ptr is undefined, so this case must be settled before the try
  // block.
  if (!failure) return A + u"unknown exception " + P;
  try {
    std::rethrow_exception(failure);
  } catch (const CHalyardServerConnectionError& e) {
    return u"Error during Web Application Server session initialization, please try again later. " + e.GetText() +
           P;
  } catch (const CWebServiceException& e) {
    return u"Error processing request: " + e.GetMessage();
  } catch (const CHalyardServerIOException& e) {
    return A + u"Communication error: " + e.GetText() + P;
  } catch (const CHalyardServerInternalError& e) {
    return A + u"Internal error: " + e.GetText() + u" " + e.GetText2() + P;
  } catch (const CMessageTransporter::CMessageTimeOutException&) {
    return A + u"Message time out. The child process did not process the message in a timely manner. " + P;
  } catch (const CMessageTransporter::COutOfBandMessageException& e) {
    return A + u"Internal error: " + e.GetText() + P;
  } catch (const CMessageTransporter::CPipeClosedException&) {
    return A + u"The Web Application Server session was unexpectedly terminated." + P;
  } catch (const CHalyardServerException& e) {
    // typeid on the reference yields the class of the object thrown, not the base named in the
    // clause, so a subclass without a clause of its own is still shown by name.
    return A + u"Unexpected exception: " + className(typeid(e)) + u" " + e.GetText() + u" " + e.GetText2() + P;
  } catch (const CSaxParseException& e) {
    return u"Request parse error: " + e.GetMessage();
  } catch (const std::exception& e) {
    // Must stay below the more specific clauses: placed first, it would take every class derived
    // from std::exception and hide its particular text.
    return A + FromUtf8(e.what()) + P;
  } catch (...) {
    return A + u"unknown exception " + P;
  }
}
