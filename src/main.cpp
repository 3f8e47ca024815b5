/*
 * Starts the French desktop program and turns startup failures into a message and exit code 1. Qt
 * is set up first, then the folders are resolved and published, and only then is the application
 * object built, shown and run. Unresolved folders and a StartupError thrown later end in the same
 * error path, which needs the QApplication to exist because it opens a message box.
 */
#include "app/app.h"
#include "app/app_deps.h"
#include "app/folders.h"
#include "app/qt_arguments.h"
#include "app/startup_error.h"
#include "app/windows_defaults.h"
#include "app/windows_session.h"
#include "common/env.h"
#include "vault/protect.h"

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

// Qt's own French texts (the standard buttons' "Oui", "Non"...): first from the translations
// folder beside the executable, where the Windows zip carries them, then from Qt's.
bool load_qt_french(QTranslator& translator) {
    const QLocale french(QLocale::French);
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    // The first folder that yields a translation wins; when neither does, no translator is
    // installed and startup goes on.
    for (const QString& dir : {beside, QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (translator.load(french, QStringLiteral("qtbase"), QStringLiteral("_"), dir))
            return true;
    }
    return false;
}

} // namespace

int main(int, char** argv) {
    ndf::choose_windows_defaults();
    ndf::register_with_windows();
    // QApplication needs its argument count and array to stay valid for its whole life, so the
    // object supplying them is declared before it and destroyed after it.
    ndf::QtArguments qt_args(argv);
    QApplication qapp(qt_args.argc(), qt_args.argv());
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QTranslator qt_fr;
    if (load_qt_french(qt_fr)) qapp.installTranslator(&qt_fr);

    QString error;
    const auto folders = ndf::resolve_folders(ndf::EnvSnapshot::from_process(),
                                              QCoreApplication::applicationDirPath(), &error);
    if (!folders) return fail_at_startup(error);
    ndf::set_folders(*folders);
    ndf::remove_stale_key_files(folders->key_dir);
    if (const QString notice = ndf::fallback_notice(*folders); !notice.isEmpty())
        std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData());

    try {
        ndf::AppDeps deps;
        deps.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
        // Built inside the try, so a StartupError from its construction reaches the handler below.
        ndf::App app(std::move(deps));
        ndf::close_on_session_end(&app);
        app.show();
        ndf::run_until_closed_and_exit();
    } catch (const ndf::StartupError& e) {
        return fail_at_startup(e.text());
    }
}
