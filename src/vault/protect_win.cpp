// DPAPI ties each password to the current Windows account; the text form is "dpapi:" and the
// base64 of the protected blob. The password's UTF-8 bytes are what is protected.
#include "vault/protect_native.h"

#include <windows.h>
// after windows.h, which it needs
#include <wincrypt.h>

#include <cstring>
#include <string>
#include <vector>

namespace ndf::native {

namespace {

constexpr std::string_view PREFIX = "dpapi:";

// Owns a buffer that DPAPI allocates and the caller must release with LocalFree. It is wiped first
// because in open it holds the password in clear; a null pointer is skipped.
struct LocalBlob {
    DATA_BLOB blob{0, nullptr};
    ~LocalBlob() {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

bool is_base64(std::string_view s) {
    // The whole text is checked before CryptStringToBinaryA, which by itself would let white space
    // through. Empty text is refused.
    if (s.empty() || s.size() % 4 != 0) return false;
    size_t pad = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (c == '=') {
            // With 4 characters, '=' at index 2 gives 2 + 2 < 4, false, and is accepted; at index
            // 1 it gives 3 < 4 and is refused.
            if (i + 2 < s.size()) return false;
            ++pad;
        } else if (pad > 0 || !(alnum || c == '+' || c == '/')) {
            return false;
        }
    }
    return true;
}

} // namespace

// DPAPI keeps no key file of ours.
void remove_stale_key_files(const std::string&) {
}

std::string_view own_prefix() {
    return PREFIX;
}

const std::string& own_blob_header() {
    // Runs once per process, and a failure is kept too: the header then stays empty and
    // stored_form relies on the standard provider's header alone.
    static const std::string header = [] {
        static char sample = 'x';
        DATA_BLOB in{1, reinterpret_cast<BYTE*>(&sample)};
        LocalBlob out;
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out.blob) ||
            out.blob.cbData < 20)
            return std::string();
        return std::string(reinterpret_cast<const char*>(out.blob.pbData), 20);
    }();
    return header;
}

struct Sealer::Impl {};

Sealer::Sealer(std::string, std::string) : d_(std::make_unique<Impl>()) {
}
Sealer::~Sealer() = default;

// DPAPI keeps its keys with the account: there is no key of ours to lose or mix.
std::string Sealer::seal(std::string_view password, const std::vector<std::string>&) {
    // DPAPI refuses a blob without a data pointer (error 13), even of length 0.
    static char empty = 0;
    char* data = password.empty() ? &empty : const_cast<char*>(password.data());
    DATA_BLOB in{DWORD(password.size()), reinterpret_cast<BYTE*>(data)};
    LocalBlob out;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob))
        throw ProtectError("la protection Windows (DPAPI) a échoué (erreur " +
                           std::to_string(GetLastError()) + ")");
    DWORD chars = 0;
    // Without the no-CRLF flag the text would be broken into lines, and is_base64 would refuse it
    // on reading.
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    // With a null buffer the call only reports the room needed, terminator included; the second
    // call sets chars to what it wrote, hence the resize.
    if (!CryptBinaryToStringA(out.blob.pbData, out.blob.cbData, flags, nullptr, &chars))
        throw ProtectError("le codage base64 a échoué");
    std::string b64(chars, '\0');
    if (!CryptBinaryToStringA(out.blob.pbData, out.blob.cbData, flags, b64.data(), &chars))
        throw ProtectError("le codage base64 a échoué");
    b64.resize(chars);
    while (!b64.empty() && b64.back() == '\0')
        b64.pop_back();
    return std::string(PREFIX) + b64;
}

std::string Sealer::key_problem() {
    return {};
}

namespace {

// The DPAPI blob of a stored value of ours, unprotected; false when it does not open.
bool unprotect(std::string_view stored, LocalBlob& out) {
    if (stored.substr(0, PREFIX.size()) != PREFIX) return false;
    const std::string b64(stored.substr(PREFIX.size()));
    if (!is_base64(b64)) return false;
    DWORD size = 0;
    if (!CryptStringToBinaryA(b64.c_str(), DWORD(b64.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr))
        return false;
    std::vector<BYTE> bytes(size);
    if (!CryptStringToBinaryA(b64.c_str(), DWORD(b64.size()), CRYPT_STRING_BASE64, bytes.data(),
                              &size, nullptr, nullptr))
        return false;
    DATA_BLOB in{size, bytes.data()};
    return CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out.blob) != FALSE;
}

} // namespace

std::optional<std::string> Sealer::open(std::string_view stored) {
    LocalBlob out;
    if (!unprotect(stored, out)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

// DPAPI's own buffer is wiped before it is freed (LocalBlob).
bool Sealer::open_into(std::string_view stored, SecretBytes& out) {
    out.clear();
    LocalBlob blob;
    if (!unprotect(stored, blob)) return false;
    unsigned char* plain = out.reset(blob.blob.cbData);
    if (blob.blob.cbData > 0) std::memcpy(plain, blob.blob.pbData, blob.blob.cbData);
    return true;
}

} // namespace ndf::native

void ndf::wipe_bytes(void* data, std::size_t size) {
    SecureZeroMemory(data, size);
}
