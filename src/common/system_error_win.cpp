/*
 * Turns a Windows or Winsock error code into a French phrase: known codes return fixed texts from
 * the switch, others go to FormatMessageW, whose answer is copied, freed and stripped of its
 * ending. The code is a parameter rather than read here, so a caller must fetch it before another
 * call replaces it.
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
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return "un fichier du même nom existe déjà";
    case ERROR_INVALID_NAME:
        return "nom de fichier ou de dossier non valide";
    case ERROR_NOT_READY:
        return "support non prêt";
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return "chemin réseau introuvable";
    case WSAENETUNREACH:
        return "réseau inaccessible";
    case WSAEHOSTUNREACH:
        return "hôte inaccessible";
    case WSAENETDOWN:
        return "réseau hors service";
    case WSAEADDRNOTAVAIL:
        return "adresse non disponible";
    case WSAEAFNOSUPPORT:
        return "famille d’adresses non prise en charge";
    case WSAEMFILE:
        return "trop de sockets ouverts";
    case WSAENOBUFS:
        return "mémoire tampon insuffisante";
    case WSASYSNOTREADY:
        return "réseau non prêt";
    case WSAVERNOTSUPPORTED:
        return "version de Winsock non prise en charge";
    case WSANOTINITIALISED:
        return "Winsock non démarré";
    default:
        break;
    }
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast of a pointer to a pointer. IGNORE_INSERTS leaves marks such as %1 as they are,
    // since no arguments are passed for them.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n && buffer ? wintext::narrow(std::wstring_view(buffer, n)) : std::string();
    // The system's buffer must be released with LocalFree, and only after the copy above.
    if (buffer) ::LocalFree(buffer);
    // A text ending in ".\r\n" loses the line feed, the carriage return, then the full stop.
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "erreur " + std::to_string(code) : text;
}

} // namespace ndf
