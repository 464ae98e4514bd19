// The fixed names the administration works with: the server's service, the
// registry keys of the server and its web applications, the captions and
// texts its messages show.
#pragma once

namespace helm {
// The service as the service manager knows it (its name, not its display name).
inline constexpr char16_t SERVICE_NAME[] = u"Visual Morvex 12.0 Web Application Server";
inline constexpr char16_t SERVICE_DATABASE[] = u"ServicesActive";

// Under HKEY_LOCAL_MACHINE.
inline constexpr char SERVER_KEY[] = "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";
inline constexpr char APPLICATIONS_KEY[] =
    "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server\\Web Applications";
inline constexpr char DEFAULTS_KEY[] = "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults";

// The program's title, the caption of its plain messages.
inline constexpr char TITLE[] = "Visual Morvex 12.0 Web Application Server Administrator";
inline constexpr char ADMIN_CAPTION[] = "Visual Morvex Web Application Server Administrator";
}  // namespace helm
