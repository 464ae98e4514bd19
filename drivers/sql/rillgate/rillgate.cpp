// Rillgate: the SQL driver framework built for ODBC data sources. It keeps
// every step of the framework as it is.
#include "drvbuild.h"

const DRV_BUILD_T drvBuild = {
    .driverName = "RILLGATE",
    .suffix = "SFX",
    .versionText = "12.0",
    .platformText = "Windows",
    .cacheSignature = "RILLGATE ODBC VZ 4.1 Cache",
};
