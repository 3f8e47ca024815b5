/*
 * Tells from a stored value's text whether it is plain, a libsodium secretbox or a Windows DPAPI
 * blob, and converts passwords to and from this platform's form through native::Sealer. The three
 * reveal functions take the same path: stored_form classifies the value, a plain one comes back
 * unchanged, the other platform's form is unreadable without asking the sealer, and only the rest
 * is opened. An unreadable value is an ordinary result; a failure to seal or a key problem found
 * by require_key is thrown as VaultError.
 */
#include "vault/protect.h"

#include "vault/protect_native.h"
#include "vault/store.h"
#include "vault/vault_error.h"

#include <QByteArray>
#include <QFile>
#include <QStringEncoder>

namespace ndf {

namespace {

// crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES: checked where libsodium is built.
constexpr qsizetype SECRETBOX_MIN_BYTES = 24 + 16;

// dwVersion 1, then the provider's GUID {df9d8cd0-1501-11d1-8c7a-00c04fc297eb}.
const QByteArray DPAPI_HEADER = QByteArray::fromHex("01000000d08c9ddf0115d1118c7a00c04fc297eb");

// The number of bytes `text` decodes to when it is base64 as written (standard alphabet,
// padded to a multiple of 4, no other character), or -1. Counted, not decoded: the export
// asks this of every value.
qsizetype base64_length(QStringView text) {
    // Empty text passes this test and counts as 0 bytes, which is below the minimum of both forms.
    if (text.size() % 4 != 0) return -1;
    qsizetype pad = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'=') {
            // Padding may fill only the last two places; the pad test below also refuses a letter
            // after it, as in "AA=A".
            if (i < text.size() - 2) return -1;
            ++pad;
            continue;
        }
        const bool alnum =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (pad > 0 || !(alnum || c == u'+' || c == u'/')) return -1;
    }
    // 56 characters ending in "==" give 56 / 4 * 3 - 2 = 40 bytes, exactly the secretbox minimum.
    return text.size() / 4 * 3 - pad;
}

StoredForm own_form() {
    return native::own_prefix() == "sbx1:" ? StoredForm::Secretbox : StoredForm::Dpapi;
}

} // namespace

void utf8_into(QStringView text, SecretBytes& out) {
    QStringEncoder encoder(QStringEncoder::Utf8);
    // requiredSpace is an upper bound for the encoded size, so the buffer cannot overflow; shrink
    // then cuts it to the bytes really written.
    unsigned char* start = out.reset(std::size_t(encoder.requiredSpace(text.size())));
    char* end = encoder.appendToBuffer(reinterpret_cast<char*>(start), text);
    out.shrink(std::size_t(end - reinterpret_cast<char*>(start)));
}

// A prefix alone is not enough. A value whose remainder is not strict base64, is too short or
// lacks a known DPAPI header counts as plain, so a password that merely begins with a prefix is
// still read as typed.
StoredForm stored_form(const QString& stored) {
    if (stored.startsWith(SECRETBOX_PREFIX)) {
        const QStringView b64 = QStringView(stored).mid(SECRETBOX_PREFIX.size());
        if (base64_length(b64) >= SECRETBOX_MIN_BYTES) return StoredForm::Secretbox;
    } else if (stored.startsWith(DPAPI_PREFIX)) {
        const QStringView b64 = QStringView(stored).mid(DPAPI_PREFIX.size());
        if (base64_length(b64) >= DPAPI_HEADER.size()) {
            // Decoded only after the length check, which also proved the text ASCII, so toLatin1
            // loses nothing.
            const QByteArray blob = QByteArray::fromBase64(b64.toLatin1());
            const std::string& own = native::own_blob_header();
            if (blob.startsWith(DPAPI_HEADER) ||
                (!own.empty() && blob.startsWith(QByteArray::fromStdString(own))))
                return StoredForm::Dpapi;
        }
    }
    return StoredForm::Plain;
}

bool is_own_protected_form(const QString& stored) {
    return stored_form(stored) == own_form();
}

QStringList held_protected_values(const QString& db_path) {
    QStringList held;
    const QString prefix = native::own_prefix() == "sbx1:" ? SECRETBOX_PREFIX : DPAPI_PREFIX;
    // The query narrows by prefix only; the full check then drops plain passwords that happen to
    // begin with it.
    for (const QString& v : stored_passwords_with_prefix(db_path, prefix))
        if (is_own_protected_form(v)) held.append(v);
    return held;
}

QString key_dir(const EnvSnapshot& env) {
    const QString config = config_dir(env);
    // Without this, an empty configuration folder would give a path directly under the file
    // system's root.
    if (config.isEmpty()) return {};
    return config + QStringLiteral("/Norvane Diduviz Free");
}

void remove_stale_key_files(const QString& key_dir) {
    native::remove_stale_key_files(QFile::encodeName(key_dir).toStdString());
}

Protection::Protection(const QString& key_dir, const QString& vault_path)
    : sealer_(std::make_unique<native::Sealer>(QFile::encodeName(key_dir).toStdString(),
                                               vault_path.toStdString())) {
}

Protection::~Protection() = default;

QString Protection::protect_password(const QString& password, const QStringList& held) {
    try {
        std::vector<std::string> values;
        values.reserve(std::size_t(held.size()));
        for (const QString& v : held)
            values.push_back(v.toStdString());
        return QString::fromStdString(sealer_->seal(password.toStdString(), values));
    } catch (const native::ProtectError& e) {
        // Callers then have a single exception type to catch, with the sealer's message kept.
        throw VaultError(QString::fromUtf8(e.what()));
    }
}

RevealedPassword Protection::reveal_password(const QString& stored) {
    const StoredForm form = stored_form(stored);
    if (form == StoredForm::Plain) return {Reading::Plain, stored};
    // A value sealed in the other platform's form, as in a vault copied from there, cannot be
    // opened here.
    if (form != own_form()) return {Reading::Unreadable, {}};
    const auto plain = sealer_->open(stored.toStdString());
    if (!plain) return {Reading::Unreadable, {}};
    return {Reading::Revealed, QString::fromStdString(*plain)};
}

void Protection::require_key() {
    const std::string problem = sealer_->key_problem();
    if (!problem.empty()) throw VaultError(QString::fromStdString(problem));
}

QByteArray Protection::reveal_bytes(const QByteArray& stored, Reading* outcome) {
    // The protected forms are ASCII: decoding only tells them from plain bytes.
    const QString text = QString::fromUtf8(stored);
    const StoredForm form = stored_form(text);
    if (form == StoredForm::Plain) {
        *outcome = Reading::Plain;
        // The original bytes, not the decoded text: fromUtf8 replaces invalid sequences, so
        // encoding it again could change the password.
        return stored;
    }
    *outcome = Reading::Unreadable;
    if (form != own_form()) return {};
    const auto plain = sealer_->open(stored.toStdString());
    if (!plain) return {};
    *outcome = Reading::Revealed;
    return QByteArray::fromStdString(*plain);
}

Reading Protection::reveal_secret(const QString& stored, SecretBytes& out) {
    // Emptied before any return, so an Unreadable result from the form check does not leave the
    // caller's previous secret in the buffer.
    out.clear();
    const StoredForm form = stored_form(stored);
    if (form == StoredForm::Plain) {
        utf8_into(stored, out);
        return Reading::Plain;
    }
    if (form != own_form()) return Reading::Unreadable;
    // The protected forms are ASCII: their Latin-1 bytes are the stored text.
    const QByteArray ascii = stored.toLatin1();
    // Opens straight into the caller's SecretBytes, unlike the two functions above, which pass the
    // password through a std::string.
    if (!sealer_->open_into(std::string_view(ascii.constData(), std::size_t(ascii.size())), out))
        return Reading::Unreadable;
    return Reading::Revealed;
}

} // namespace ndf
