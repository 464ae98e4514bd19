// The one difference between the builds of the transport: the sender kind
// of the deliverable it is linked into.
#include "HalyardServer/wire/CMessageTransporter.h"

#ifndef HALYARD_SENDER_KIND
#error "each build of the transport names its sender kind"
#endif

const WORD CMessageTransporter::SENDER_KIND = HALYARD_SENDER_KIND;
