// How the Windows implementations of the platform interface take a name:
// shared by platform_windows.cc and folder_windows.cc, used nowhere else.
#pragma once

#include <string>

namespace zolk::platform::windows {

// `name` as a wide string in the system's ANSI code page; empty when it
// cannot be converted (no valid name is empty).
std::wstring Widen(const std::string& name);

// Whether Windows takes `name` as a device rather than a file (NUL, CON,
// COM1, also with an extension, and names in the device namespace).
bool NamesDevice(const std::wstring& name);

}  // namespace zolk::platform::windows
