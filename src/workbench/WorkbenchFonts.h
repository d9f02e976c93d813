#pragma once

// The two font families the workbench asks for by name. Both ship with the DejaVu fonts the program
// depends on, so a fresh install shows the same faces everywhere: a fixed-pitch face for script text
// and a proportional one for tables and pages.
inline constexpr const char kEditorFontFamily[] = "DejaVu Sans Mono";
inline constexpr const char kInterfaceFontFamily[] = "DejaVu Sans";
