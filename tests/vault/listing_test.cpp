/*
 * Draws lists of export rows as text, loads that text into a real QPlainTextEdit and checks that
 * positions in the pane map back to the right entry. The drawing gives the text, its rows, one end
 * position per row and a total length, and the lookup from position to row takes that result. The
 * ends must therefore count characters as the Qt document does, not as the source string does: a
 * CR LF in a stored value takes one position, not two.
 */
#include "vault/listing.h"
#include "vault_test_util.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace ndf;

namespace {

// What the pane shows for a drawn text: each line end the document makes as '\n'.
QString as_document(const QString& text) {
    QString s = text;
    // The pair goes first: replacing a lone CR before it would turn "a\r\nb" into two line ends
    // where the document makes one.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar c : {QChar(u'\r'), QChar(QChar::ParagraphSeparator)})
        s.replace(c, QLatin1Char('\n'));
    return s;
}

ExportRow row(const QString& service, const QString& user = "moi",
              const QString& date = "2024-05-06 07:08:09") {
    return {service, user, "sbx1:stored", date};
}

} // namespace

// Every position of the real pane leads to the entry whose line holds it, also when stored
// values hold line ends of their own (a vault written by another tool).
TEST(Listing, EachPanePositionLeadsToTheEntryOfItsLine) {
    const struct {
        const char* what;
        QList<ExportRow> rows;
    } cases[] = {
        {"empty vault", {}},
        {"plain lines", {row("banque"), row("mail"), row("mail", "autre")}},
        {"wider than the columns", {row(QString(40, 's'), QString(35, 'u')), row("x")}},
        {"non-BMP characters", {row("🔑 clé", "é"), row("🔒")}},
        {"line feed in a service", {row("a\nb"), row("c")}},
        {"CR LF in a service", {row("a\r\nb"), row("c\r\nd\r\n")}},
        {"lone CR in an identifier", {row("a", "x\ry"), row("b")}},
        {"date ending in CR", {row("a", "u", "2024\r"), row("b", "u", "\r")}},
        {"paragraph and line separators",
         {row(QString("a") + QChar(QChar::ParagraphSeparator) + "b"),
          row(QString("c") + QChar(QChar::LineSeparator) + "d")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DrawnListing d = draw_listing(c.rows);
        ASSERT_EQ(d.rows.size(), c.rows.size());
        ASSERT_EQ(d.ends.size(), c.rows.size());
        QPlainTextEdit pane;
        pane.setPlainText(d.text);
        QString shown = pane.document()->toRawText();
        shown.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
        // characterCount includes the document's closing paragraph mark, so an empty vault counts
        // 1 and must give a length of 0.
        ASSERT_EQ(pane.document()->characterCount() - 1, d.length);
        EXPECT_EQ(shown, as_document(d.text));
        qsizetype start = 0;
        for (qsizetype i = 0; i < d.rows.size(); ++i) {
            const ExportRow& r = d.rows[i];
            EXPECT_EQ(shown.mid(start, d.ends[i] - start),
                      as_document(listing_line(r.service, r.username, r.created_at) + "\n"))
                << i;
            // An entry owns the positions from start up to, but not including, its end. Its own
            // final line end still leads to it, and the next position belongs to the next entry.
            for (qsizetype p = start; p < d.ends[i]; ++p)
                ASSERT_EQ(row_at(d, p), i) << "position " << p;
            start = d.ends[i];
        }
        EXPECT_EQ(start, d.length);
        EXPECT_EQ(row_at(d, d.length), std::nullopt) << "the empty line after the last entry";
        EXPECT_EQ(row_at(d, -1), std::nullopt);
    }
}

TEST(Listing, DrawnTextIsTheListingOfTheSameEntries) {
    // The services are not in alphabetical order and one identifier is empty: the text must follow
    // the order given.
    const QList<ExportRow> rows = {row("Zèbre", "z"), row("mail", ""), row("mail", "moi")};
    QString listed;
    for (const ExportRow& r : rows)
        listed += listing_line(r.service, r.username, r.created_at) + "\n";
    EXPECT_EQ(draw_listing(rows).text, listed);
}
