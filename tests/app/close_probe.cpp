// Builds the window in an isolated folder, starts a job that sleeps for a minute, closes the
// window after 300 ms and exits the way the program does.
#include "app/app.h"
#include "app/app_deps.h"
#include "app/folders.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <thread>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir dir;
    ndf::EnvSnapshot env;
    env.vars["APPDATA"] = dir.path();
    env.vars["HOME"] = dir.path();
    QString error;
    auto f = ndf::resolve_folders(env, QCoreApplication::applicationDirPath(), &error);
    if (!f) return 3;
    ndf::set_folders(*f);
    ndf::AppDeps deps;
    deps.player = std::make_shared<ndf::SystemSoundPlayer>();
    ndf::App app(std::move(deps));
    app.show();
    app.run_thread([] { std::this_thread::sleep_for(std::chrono::seconds(60)); });
    QTimer::singleShot(300, &app, [&] { app.close(); });
    ndf::run_until_closed_and_exit();
}
