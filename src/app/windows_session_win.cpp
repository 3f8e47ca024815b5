#include "app/windows_session.h"
#include "common/version.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

namespace ndf {
namespace {

class SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(QObject* window) : window_(window) {}

    bool nativeEventFilter(const QByteArray&, void* message, qintptr* result) override {
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            // Nothing to save: the program may always end.
            *result = TRUE;
            return true;
        }
        if (msg->message == WM_ENDSESSION) {
            // Every top-level window of the process gets it: one close is enough. Queued, so
            // the window is not closed inside its own window procedure.
            if (msg->wParam && window_ && !closing_) {
                closing_ = true;
                QMetaObject::invokeMethod(window_, "close", Qt::QueuedConnection);
            }
            *result = 0;
            return true;
        }
        return false;
    }

private:
    QPointer<QObject> window_;
    bool closing_ = false;
};

} // namespace

void register_with_windows() {
    SetCurrentProcessExplicitAppUserModelID(NDF_APP_USER_MODEL_ID);
    // No arguments: the program takes none.
    RegisterApplicationRestart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
}

void close_on_session_end(QObject* window) {
    static SessionEndFilter filter(window);
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}

} // namespace ndf
