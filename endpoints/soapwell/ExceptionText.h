// The one text that a client sees for a failed request, chosen by the kind of
// the exception: the endpoint's own errors, the server session's and the
// message transport's, the request parser's, the standard library's and any
// other.
#pragma once
#include <exception>
#include <string>

// The text of `failure` (by default the exception being handled; call it
// inside a catch clause). Never throws for the exception's sake.
std::u16string GetExceptionText(std::exception_ptr failure = std::current_exception());
