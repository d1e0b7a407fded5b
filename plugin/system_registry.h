// The Windows registry behind RegistryAccess.
#pragma once

#include "plugin/registrar.h"

#ifdef _WIN32
RegistryAccess& SystemRegistry();
#endif
