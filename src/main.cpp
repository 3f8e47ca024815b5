#include "app/app.h"
#include "app/folders.h"
#include "app/startup_error.h"
#include "common/env.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace {

int fail_at_startup(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    QMessageBox::critical(nullptr, QStringLiteral("Norvane Diduviz Free"), text);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTranslator qt_fr;
    if (qt_fr.load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        qapp.installTranslator(&qt_fr);

    QString error;
    const auto folders = ndf::resolve_folders(ndf::EnvSnapshot::from_process(),
                                              QCoreApplication::applicationDirPath(), &error);
    if (!folders) return fail_at_startup(error);
    ndf::set_folders(*folders);
    if (const QString notice = ndf::fallback_notice(*folders); !notice.isEmpty())
        std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());

    try {
        ndf::AppDeps deps;
        deps.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        ndf::App app(std::move(deps));
        app.show();
        ndf::run_until_closed_and_exit();
    } catch (const ndf::StartupError& e) {
        return fail_at_startup(e.text());
    }
}
