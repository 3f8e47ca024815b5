#pragma once
// A Windows error code as the user reads it: the program's own French for the codes a start
// or a save meets most, the system's text (FormatMessageW, in the language of Windows) for
// any other. Without a final full stop, so that the code can follow it.
#include "common/win_text.h"

#include <windows.h>

#include <string>

namespace ndf {

inline std::string win_error_text(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "Le fichier spécifié est introuvable";
    case ERROR_PATH_NOT_FOUND:
        return "Le chemin d’accès spécifié est introuvable";
    case ERROR_ACCESS_DENIED:
        return "Accès refusé";
    case ERROR_BAD_EXE_FORMAT:
        return "Ce fichier n’est pas un programme Windows valide";
    case ERROR_DISK_FULL:
        return "Espace insuffisant sur le disque";
    case ERROR_WRITE_PROTECT:
        return "Le support est protégé en écriture";
    default:
        break;
    }
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return text.empty() ? "Erreur système" : wintext::narrow(text);
}

} // namespace ndf
