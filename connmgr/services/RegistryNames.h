// Sub-keys of the connection manager's registry tree (CRegistryHelper).
#pragma once

#include "platform/core/WinTypes.h"

inline constexpr const WCHAR* kApplicationSettingsKey = u"ApplicationSettings";
inline constexpr const WCHAR* kProfileKey = u"Profiles\\Default";
