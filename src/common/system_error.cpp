/*
 * Turns an errno value passed in by the caller into a short French phrase. The codes in the switch
 * return fixed lower-case texts that no locale changes; the rest leave it and take the C library's
 * wording, or the bare number when that is empty.
 */
#include "common/system_error.h"

#include <cerrno>
#include <cstring>

namespace ndf {

std::string errno_text(int err) {
    switch (err) {
    case ENOSPC:
        return "plus de place sur le disque";
#ifdef EDQUOT
    case EDQUOT:
        return "quota de disque dépassé";
#endif
    case EACCES:
        return "accès refusé";
    // A save does not show this wording or ENOENT's: french_reason in save_file.cpp answers both
    // codes before it falls back to this function.
    case EPERM:
        return "opération non permise";
    case EROFS:
        return "support en lecture seule";
    case ENOENT:
        return "fichier ou dossier introuvable";
    case EEXIST:
        return "le fichier existe déjà";
    case EISDIR:
        return "le chemin désigne un dossier";
    case ENOTDIR:
        return "un élément du chemin n’est pas un dossier";
    case EIO:
        return "erreur d’entrée-sortie";
    case EFBIG:
        return "fichier trop volumineux";
    case ENAMETOOLONG:
        return "nom de fichier trop long";
    case EBUSY:
        return "fichier occupé";
#ifdef ELOOP
    case ELOOP:
        return "trop de liens symboliques, ou un lien là où un fichier est attendu";
#endif
    case EMFILE:
        return "trop de fichiers ouverts par le programme";
    case ENFILE:
        return "trop de fichiers ouverts sur le système";
    case ENOMEM:
        return "mémoire insuffisante";
#ifdef ENETUNREACH
    // The local-address probe's: no route out of the machine.
    case ENETUNREACH:
        return "réseau inaccessible";
    // Compiled under the ENETUNREACH test above, as are the cases down to ENOBUFS.
    case EHOSTUNREACH:
        return "hôte inaccessible";
    case ENETDOWN:
        return "réseau hors service";
    case EADDRNOTAVAIL:
        return "adresse non disponible";
    case EAFNOSUPPORT:
        return "famille d’adresses non prise en charge";
    case ENOBUFS:
        return "mémoire tampon insuffisante";
#endif
    default:
        break;
    }
    // strerror may reuse its buffer on a later call, so the text is copied into a string before
    // returning.
    const char* text = std::strerror(err);
    return text && *text ? std::string(text) : "erreur " + std::to_string(err);
}

} // namespace ndf
