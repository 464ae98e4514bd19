// The HTML error page of the page requests and of the HTTP invocations of an
// operation: a fixed page with the failure's text in the middle, sent with
// the status and content type below.
#pragma once
#include <exception>
#include <string>

inline constexpr char ERROR_PAGE_STATUS[] = "500 Internal Server Error";
inline constexpr char ERROR_PAGE_CONTENT_TYPE[] = "text/html; charset=utf-8";

// Replaces "&", "<", ">" and '"' of UTF-8 text by their entities.
void EscapeHtml(std::string& text);

// The page around `text`, which is placed as given (escape it first).
std::string BuildErrorPage(const std::string& text);

// The page for a failure: GetExceptionText, in UTF-8 up to its first zero
// character, escaped, placed with BuildErrorPage.
std::string ErrorPageFor(std::exception_ptr failure = std::current_exception());
