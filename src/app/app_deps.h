#pragma once
// What the App talks to outside itself; main passes the real ones, tests their fakes.
#include "app/config.h"
#include "app/dialogs.h"
#include "app/sounds.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace ndf {

class FactsSource;

using UrlOpener = std::function<void(const QUrl&)>;

struct AppDeps {
    AppConfig config;
    std::shared_ptr<SoundPlayer> player = std::make_shared<SystemSoundPlayer>();
    std::shared_ptr<Dialogs> dialogs = std::make_shared<QtDialogs>();
    UrlOpener open_url; // QDesktopServices::openUrl in the program
    // What the sheet and the report read; null: this machine.
    std::shared_ptr<const FactsSource> facts;
};

} // namespace ndf
