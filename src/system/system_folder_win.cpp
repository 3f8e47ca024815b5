/*
 * Builds a program's full path from the folder Windows reports.
 */
#include "system/system_folder.h"

#include "common/win_text.h"

#include <windows.h>

namespace ndf {

std::string system_program(const std::string& exe) {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // From MAX_PATH up, n is the size needed and dir is unfilled.
    if (n == 0 || n >= MAX_PATH) return exe;
    std::wstring path(dir, n);
    if (path.back() != L'\\') path += L'\\';
    return wintext::narrow(path) + exe;
}

} // namespace ndf
