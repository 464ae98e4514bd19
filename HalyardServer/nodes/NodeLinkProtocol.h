// The lines and texts of the node-link handshake that master and slave
// must agree on.
#pragma once

inline constexpr char NODE_LINK_BANNER[] = "Halyard Server 12.0 Visual Morvex Web Application Server node; challenge";
inline constexpr char NODE_LINK_PROTOCOLS[] = "Supported protocols (Unicode only): HYPV11";
inline constexpr char NODE_LINK_ENTER[] = "ENTER HYPV11";
inline constexpr char NODE_LINK_UNRECOGNIZED[] = "Unrecognized command. Closing connection";
inline constexpr char NODE_LINK_SWITCHING[] =
    "Switching to Halyard Server Protocol Version 1.1. Wait for MSG_COMPLETE.";
inline constexpr char16_t NODE_LINK_SYNC_REQUEST[] =
    u"HYPV11: Send MSG_COMPLETE and specify \"HYPV11: Sync\" to synchronize.";
inline constexpr char16_t NODE_LINK_SYNC[] = u"HYPV11: Sync";
inline constexpr char16_t NODE_LINK_READY[] = u"HYPV11: Ready";
