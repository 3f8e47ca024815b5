#pragma once
// The plain-text export of the vault, passwords readable.
#include "vault/protect.h"
#include "vault/store.h"

#include <QByteArray>
#include <QString>

namespace ndf {

inline const QString UNREADABLE_PASSWORD = QStringLiteral("[illisible sur ce compte]");

struct ExportText {
    QByteArray bytes; // UTF-8 without a byte-order mark, the platform's line ends
    int unreadable = 0;
};

// Stored values are written byte for byte as the vault holds them. Throws VaultError when a
// value is in this platform's protected form and the key cannot be read.
ExportText export_text(const QList<StoredRow>& rows, Protection& protection);

// Writes the whole file or nothing: through a save file that is owner-only on Unix, also
// when it replaces an existing file. False when the target's file system could not make it
// owner-only (a USB stick's vfat or exFAT); it is written all the same. Throws VaultError.
bool write_export(const QString& path, const QByteArray& bytes);

// The closing box's text: "Export TXT terminé." and, in the same sentence, how many passwords
// could not be read and whether the file could not be made owner-only.
QString export_done_text(int unreadable, bool made_private);

} // namespace ndf
