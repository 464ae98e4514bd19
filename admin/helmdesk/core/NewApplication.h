// The record of a new web application, written from a finished wizard:
// the application's key and values, its slave nodes for a master, its
// pooling, and (except for a slave) its web share on web site 1.
#pragma once
#include "admin/helmdesk/core/CAppWizard.h"
#include "admin/helmdesk/core/CHelmdeskDoc.h"
#include "admin/helmdesk/core/HelmPrompt.h"

namespace helm {
enum : int { NEWAPP_WRITTEN = 0, NEWAPP_NO_KEY = 1, NEWAPP_SHARE_FAILED = 2 };

// Writes the record of the finished wizard and refreshes the document (when
// given). NEWAPP_NO_KEY when the key cannot be created (its message shown,
// nothing written); NEWAPP_SHARE_FAILED when the record is written but the
// web share or its script mapping failed (the message says so).
int helmConfigureNewApplication(const CAppWizard& wizard, IHelmPrompt& prompt, CHelmdeskDoc* doc);
}  // namespace helm
