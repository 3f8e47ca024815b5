/*
 * Maps a Windows error code to a French message, and asks the system for its own text when no case
 * matches. That text is converted to UTF-8, stripped at the end, and replaced by a numbered
 * message if nothing remains.
 */
#include "common/system_error.h"

#include "common/win_text.h"

#include <windows.h>

namespace ndf {

std::string win_error_text(unsigned long code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "fichier introuvable";
    case ERROR_PATH_NOT_FOUND:
        return "chemin introuvable";
    case ERROR_ACCESS_DENIED:
        return "accès refusé";
    case ERROR_BAD_EXE_FORMAT:
        return "programme Windows non valide";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "plus de place sur le disque";
    case ERROR_WRITE_PROTECT:
        return "support protégé en écriture";
    case ERROR_SHARING_VIOLATION:
        return "fichier utilisé par un autre programme";
    default:
        break;
    }
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own allocation in buffer, hence the
    // cast, and LocalFree must release it. IGNORE_INSERTS leaves %1 marks alone, as no arguments
    // are passed.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n && buffer ? wintext::narrow(std::wstring_view(buffer, n)) : std::string();
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "erreur " + std::to_string(code) : text;
}

} // namespace ndf
