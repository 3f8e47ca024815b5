/*
 * Seals passwords with the account's Windows data protection (DPAPI) and checks that they open
 * again unchanged. A stored value is the prefix "dpapi:" followed by the blob in base64. The tests
 * take that form apart with the helpers below, damage or inspect the blob, and put it together
 * again. Opening is tried both into a string and into a SecretBytes buffer.
 */
#include "vault/protect_native.h"
#include "win_test_util.h"

#include <wincrypt.h>

#include <vector>

using namespace ndf;
using namespace ndf::wintest;

namespace {

// The first call has no buffer and only reports the size needed. The second decodes and sets size
// to the bytes written, to which the vector is then cut.
std::vector<BYTE> unbase64(const std::string& b64) {
    DWORD size = 0;
    CryptStringToBinaryA(b64.c_str(), DWORD(b64.size()), CRYPT_STRING_BASE64, nullptr, &size,
                         nullptr, nullptr);
    std::vector<BYTE> bytes(size);
    CryptStringToBinaryA(b64.c_str(), DWORD(b64.size()), CRYPT_STRING_BASE64, bytes.data(), &size,
                         nullptr, nullptr);
    bytes.resize(size);
    return bytes;
}

std::string base64(const std::vector<BYTE>& bytes) {
    // Without NOCRLF the encoder would add line breaks, which the stored form does not have.
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD chars = 0;
    CryptBinaryToStringA(bytes.data(), DWORD(bytes.size()), flags, nullptr, &chars);
    std::string s(chars, '\0');
    CryptBinaryToStringA(bytes.data(), DWORD(bytes.size()), flags, s.data(), &chars);
    s.resize(chars);
    // The size from the first call counts the closing NUL, so any left at the end is removed.
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// Checks the alphabet and a length that is a multiple of 4, but not where "=" stands. The cast
// matters because isalnum is undefined for negative char values.
bool is_base64_text(std::string_view s) {
    for (char c : s)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            return false;
    return !s.empty() && s.size() % 4 == 0;
}

} // namespace

TEST(WinProtect, RoundTripThroughTheTextForm) {
    native::Sealer sealer("");
    EXPECT_EQ(native::own_prefix(), "dpapi:");
    const std::string long_text(5000, 'k');
    // The last case needs its explicit length, as the NUL inside would otherwise end the string:
    // "zéro" is 5 bytes in UTF-8, the NUL 1 and "octet" 5, which makes 11.
    const std::string cases[] = {
        "motdepasse",
        "é à ç ù œ «»",
        "😀🔐 clé",
        "",
        "a\nb\tc\r\n",
        long_text,
        std::string("zéro\0octet", 11),
    };
    for (const std::string& plain : cases) {
        SCOPED_TRACE(plain.substr(0, 40));
        const std::string stored = sealer.seal(plain, {});
        ASSERT_EQ(stored.rfind("dpapi:", 0), 0u) << stored;
        EXPECT_TRUE(is_base64_text(std::string_view(stored).substr(6))) << stored;
        // An empty text is found in any string, so the empty case looks for a byte that neither
        // the prefix nor base64 can contain.
        EXPECT_EQ(stored.find(plain.empty() ? "\x01" : plain), std::string::npos)
            << "never the password in clear";
        // Equal passwords therefore give different stored values, and comparing those cannot tell
        // whether two passwords match.
        EXPECT_NE(sealer.seal(plain, {}), stored) << "each value carries its own salt";
        const auto back = sealer.open(stored);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, plain);
        // Another operation of the same account reads it too.
        native::Sealer other("");
        EXPECT_EQ(other.open(stored).value_or("<none>"), plain);
        // Into the program's own buffer (the vault's report), NUL-terminated.
        SecretBytes secret;
        ASSERT_TRUE(other.open_into(stored, secret));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(secret.data()), secret.size()), plain);
        // The terminator sits just past size() and is not counted in it.
        EXPECT_EQ(secret.c_str()[secret.size()], '\0');
    }
}

TEST(WinProtect, EmptyPasswordWithoutAPointer) {
    // A default string_view has no data pointer; DPAPI must still get a valid blob.
    native::Sealer sealer("");
    const std::string stored = sealer.seal(std::string_view(), {});
    EXPECT_EQ(sealer.open(stored).value_or("<none>"), "");
}

TEST(WinProtect, DamagedOrForeignValuesAreUnreadable) {
    native::Sealer sealer("");
    const std::string stored = sealer.seal("secret-été", {});
    std::vector<BYTE> blob = unbase64(stored.substr(6));
    // The steps below index back from the end and cut 4 bytes off, so a short blob must stop the
    // test here.
    ASSERT_GT(blob.size(), 8u);

    std::vector<std::string> bad;
    for (size_t back : {1, 2, 4}) {
        std::vector<BYTE> damaged = blob;
        // XOR with a non-zero value always changes the byte, and each round starts from a fresh
        // copy, so exactly one byte differs.
        damaged[damaged.size() - back] ^= 0x5A;
        bad.push_back("dpapi:" + base64(damaged));
    }
    std::vector<BYTE> cut(blob.begin(), blob.end() - 4);
    bad.push_back("dpapi:" + base64(cut));
    bad.push_back("dpapi:");
    bad.push_back("dpapi:###");
    bad.push_back("dpapi:QUJD");               // valid base64, not a blob
    // Six characters of prefix leave 14 of base64, which is not a multiple of 4.
    bad.push_back(stored.substr(0, 20));       // base64 cut off
    bad.push_back("sbx1:" + stored.substr(6)); // another platform's form
    bad.push_back("motdepasse");               // no prefix: the caller keeps it as plain text
    for (const std::string& value : bad) {
        EXPECT_FALSE(sealer.open(value).has_value()) << value;
        SecretBytes secret;
        EXPECT_FALSE(sealer.open_into(value, secret)) << value;
        // A refused value must leave nothing in the caller's buffer.
        EXPECT_EQ(secret.size(), 0u);
    }

    EXPECT_EQ(sealer.open(stored).value_or("<none>"), "secret-été") << "the original still reads";
}

// What counts as this system's protected form: every blob it makes begins with the header it
// names (Windows' provider, or Wine's own).
TEST(WinProtect, EveryBlobBeginsWithTheSystemsOwnHeader) {
    const std::string& header = native::own_blob_header();
    ASSERT_EQ(header.size(), 20u);
    // The length is given because the literal contains NULs. The bytes 01 00 00 00 are the number
    // 1 in little-endian order.
    EXPECT_EQ(header.substr(0, 4), std::string("\x01\0\0\0", 4)) << "version 1";
    native::Sealer sealer("");
    for (const char* plain : {"", "a", "un mot de passe bien plus long que vingt octets"}) {
        const std::vector<BYTE> blob = unbase64(sealer.seal(plain, {}).substr(6));
        // The comparison below reads header.size() bytes from the blob, so a shorter one must stop
        // the test first.
        ASSERT_GE(blob.size(), header.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data()), header.size()), header);
    }
}
