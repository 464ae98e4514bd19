// The application name an ASP application's "Global.asa" gives its server
// session: the quoted text of its first "HalyardServerSession.Initialize"
// line.
#pragma once
#include <string>

namespace helm {
// The name of the first line that, after leading blanks and tabs, begins
// with the method name (case-sensitive): the characters between the line's
// first and last double quote, when there are at least two. Empty when the
// file cannot be read or holds no such line.
std::string GetAppNameFromGlobalAsa(const std::string& path);
}  // namespace helm
