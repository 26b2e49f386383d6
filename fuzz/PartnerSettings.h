#pragma once

#include "base/BuildPaths.h"
#include "base/Settings.h"

// The settings a fuzz target runs with: the defaults and this checkout's partner.conf, whose keys
// the decoders need (no source file holds them). Loaded once.
inline const Settings& partnerSettings()
{
    static const Settings settings = [] {
        Settings loaded;
        loaded.resourceDir = buildResourceDir();
        loaded.applyFile(loaded.resourceDir + "/partner.conf");
        return loaded;
    }();
    return settings;
}
