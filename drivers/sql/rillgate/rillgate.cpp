// Rillgate: the SQL driver framework built for ODBC data sources.
#include "drvbuild.h"

const DRV_BUILD_T drvBuild = {
    "RILLGATE",  // driver name
    "SFX",       // data-file suffix
    "12.0",      // version text
    "Windows",   // the platform the dump names
    nullptr,     // no statement-state rules of its own
    nullptr,     // empties tables as the framework does
};
