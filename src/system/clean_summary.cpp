/*
 * Turns a run's summary into the French texts the interface shows: table rows, titles, live lines,
 * and a plain-text version of the whole. The text version is assembled from the same header, rows
 * and title functions, so a change to one of them shows in both forms. The preview flag picks
 * wording for what would be deleted rather than what was.
 */
#include "system/clean_summary.h"

#include "common/text.h"

namespace ndf {

namespace {

// The last field, the refusal reason, stays empty: that is how clean_card_text tells a row of
// figures from a refused folder.
CleanCardRow row_of(const QString& folder, const CleanCounts& c) {
    return {folder,
            QString::number(c.deleted_files),
            QString::number(c.deleted_dirs),
            megabytes_text(c.freed),
            QString::number(c.errors),
            {}};
}

} // namespace

CleanCardRow clean_card_header(bool preview) {
    return {QStringLiteral("Dossier"),
            preview ? QStringLiteral("Fichiers à supprimer") : QStringLiteral("Fichiers supprimés"),
            preview ? QStringLiteral("Dossiers à supprimer") : QStringLiteral("Dossiers supprimés"),
            preview ? QStringLiteral("Mo à libérer") : QStringLiteral("Mo libérés"),
            QStringLiteral("Ignorés/verrouillés"),
            {}};
}

// Rows keep the order of the targets. A refused root gets its reason and no figures, and the total
// comes last, even with no target, taken from the summary rather than added up here.
QList<CleanCardRow> clean_card_rows(const CleanSummary& summary) {
    QList<CleanCardRow> rows;
    for (const CleanTargetResult& t : summary.targets) {
        if (t.refusal != RootRefusal::None) {
            rows.append({t.root,
                         {},
                         {},
                         {},
                         {},
                         QStringLiteral("Dossier refusé : ") + refusal_text(t.refusal)});
            continue;
        }
        rows.append(row_of(t.root, t.counts));
    }
    rows.append(row_of(QStringLiteral("Total"), summary.total));
    return rows;
}

QString clean_card_title(const CleanSummary& summary) {
    if (summary.targets.empty())
        return summary.preview ? QStringLiteral("Analyse terminée : aucun dossier à analyser.")
                               : QStringLiteral("Nettoyage terminé : aucun dossier à nettoyer.");
    return summary.preview ? QStringLiteral("Analyse terminée (aucune suppression) : ce qu’un "
                                            "nettoyage supprimerait maintenant.")
                           : QStringLiteral("Nettoyage terminé.");
}

QString clean_live_root_text(bool preview, const QString& root) {
    return (preview ? QStringLiteral("Analyse en cours : ")
                    : QStringLiteral("Nettoyage en cours : ")) +
           root;
}

QString clean_live_count_text(bool preview, std::uint64_t entries) {
    return (preview ? QStringLiteral("Éléments à supprimer trouvés : ")
                    : QStringLiteral("Éléments supprimés : ")) +
           QString::number(entries);
}

QString file_size_text(std::uint64_t bytes) {
    // The limit is 104857 bytes by integer division, a tenth of a Mo. Below it the size is given
    // in whole Ko: 51200 bytes read "50 Ko", while 104857 bytes already go to Mo.
    if (bytes < 1024 * 1024 / 10)
        return fmt_fixed(static_cast<double>(bytes) / 1024.0, 0) + QStringLiteral(" Ko");
    return megabytes_text(bytes) + QStringLiteral(" Mo");
}

QStringList clean_largest_lines(const CleanSummary& summary) {
    QStringList lines;
    // Both values go into a single arg() call, so a "%1" or "%2" within a path is left as it is;
    // chained calls would replace it.
    for (const LargestFiles::File& f : summary.largest)
        lines.append(
            QStringLiteral("%1  %2").arg(file_size_text(f.size), QString::fromStdString(f.path)));
    return lines;
}

QString clean_card_text(const CleanSummary& summary) {
    QStringList out{clean_card_title(summary)};
    const CleanCardRow h = clean_card_header(summary.preview);
    for (const CleanCardRow& r : clean_card_rows(summary)) {
        if (!r.refused.isEmpty()) {
            out.append(r.folder + QStringLiteral(" : ") + r.refused);
            continue;
        }
        // Each figure follows its column title, as in "Total : Fichiers supprimés 12, Dossiers
        // supprimés 3, …". One arg() call with nine values also keeps a "%" in a folder name
        // intact.
        out.append(QStringLiteral("%1 : %2 %3, %4 %5, %6 %7, %8 %9")
                       .arg(r.folder, h.files, r.files, h.dirs, r.dirs, h.megabytes, r.megabytes,
                            h.kept, r.kept));
    }
    const QStringList largest = clean_largest_lines(summary);
    // With no file listed, the heading is left out too.
    if (!largest.isEmpty()) {
        out.append(QStringLiteral("Plus gros fichiers :"));
        out += largest;
    }
    return out.join(QLatin1Char('\n'));
}

QString clean_card_idle_text() {
    return QStringLiteral("Aucun nettoyage depuis l’ouverture du programme. Lancez un nettoyage ou "
                          "une analyse : le résultat s’affichera ici.");
}

// Needs just the flag, so it can be shown for a run that left no summary.
QString clean_card_broken_text(bool preview) {
    return preview ? QStringLiteral("Analyse interrompue par une erreur : résultat incomplet.")
                   : QStringLiteral("Nettoyage interrompu par une erreur : résultat incomplet.");
}

} // namespace ndf
