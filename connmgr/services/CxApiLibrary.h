// The CxApi table bound to the modem access library (modem/Cx.h). The
// program installs it at start-up: SetCxApi(&CxLibraryApi()).
#pragma once

#include "connmgr/services/CxApi.h"

const CxApi& CxLibraryApi();
