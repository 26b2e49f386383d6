#pragma once

// The installed desktop file's name without ".desktop" (resources/desktop/): media controls and
// notifications name it so that the desktop shows the program's own name and icon beside them.
inline constexpr const char* kDesktopEntry = "example.velmara.Velmara";
