#pragma once
// The clipboard as the password tools use it. A password goes on it marked as a secret (left
// out of clipboard histories and cloud sync) and is taken off again after a delay, and when
// the program quits, but only while the clipboard still holds what this program put there:
// whatever the user copied since is left alone.
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace ndf {

class SecretClipboard final : public QObject {
public:
    explicit SecretClipboard(std::chrono::milliseconds forget_after, QObject* parent = nullptr);
    ~SecretClipboard() override; // forgets, as quitting does

    // Clears the clipboard, then puts `password` on it, marked, and arms the forgetting.
    void put_secret(const QString& password);
    // Puts an ordinary text on it (an identifier): nothing to forget.
    void put_text(const QString& text);
    // Empties the clipboard if it still holds the secret put there last.
    void forget();

private:
    bool still_ours() const;

    std::chrono::milliseconds forget_after_;
    QTimer timer_;
    QString secret_;
    bool holding_ = false;       // a secret of ours was put there and not yet forgotten
    bool owner_known_ = false;   // the platform reports clipboard ownership
    bool changed_since_ = false; // another change was seen since (where ownership is not reported)
    bool setting_ = false;
};

} // namespace ndf
