/*
 * Puts a password on the clipboard, marked so that clipboard managers and history can leave it
 * out, and takes it back after a delay, on quit or on destruction. put_secret remembers the text
 * and starts the timer; forget clears the clipboard only if still_ours finds that text there.
 * put_text ends the tracking first, so ordinary text is left alone. setting_ separates this
 * class's own changes from others'.
 */
#include "vault/secret_clipboard.h"

#include "common/platform.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

namespace ndf {

namespace {

QMimeData* secret_data(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    if constexpr (!ON_WINDOWS) {
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        return data;
    }
    const QByteArray no(4, '\0'); // a DWORD 0
    data->setData(
        QStringLiteral(
            "application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""),
        no);
    data->setData(
        QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), no);
    data->setData(
        QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), no);
    return data;
}

} // namespace

SecretClipboard::SecretClipboard(std::chrono::milliseconds forget_after, QObject* parent)
    : QObject(parent), forget_after_(forget_after) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SecretClipboard::forget);
    // Jobs may still run at exit, so the process ends without destructors: forget here.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &SecretClipboard::forget);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        if (!setting_) changed_since_ = true;
    });
}

SecretClipboard::~SecretClipboard() {
    forget();
}

void SecretClipboard::put_secret(const QString& password) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    setting_ = true;
    clipboard->clear();
    clipboard->setMimeData(secret_data(password));
    setting_ = false;
    secret_ = password;
    holding_ = true;
    changed_since_ = false;
    // Where ownership is not reported even right after our own copy, still_ours falls back on
    // changed_since_, which a later dataChanged sets.
    owner_known_ = clipboard->ownsClipboard();
    timer_.start(forget_after_); // a new copy restarts the delay
}

void SecretClipboard::put_text(const QString& text) {
    timer_.stop();
    holding_ = false;
    secret_.clear();
    QGuiApplication::clipboard()->setText(text);
}

bool SecretClipboard::still_ours() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Ownership first: asking another program for its text could wait on it.
    const bool owned = owner_known_ ? clipboard->ownsClipboard() : !changed_since_;
    return owned && clipboard->text() == secret_;
}

void SecretClipboard::forget() {
    timer_.stop();
    // The timer, quitting and the destructor can each come here; after the first call nothing is
    // held and the rest do nothing.
    if (!holding_) return;
    holding_ = false;
    // Must come before secret_ is cleared, since still_ours compares the clipboard with it.
    if (still_ours()) {
        setting_ = true;
        QGuiApplication::clipboard()->clear();
        setting_ = false;
    }
    secret_.clear();
}

} // namespace ndf
