#pragma once
// The platform's per-user protection of one password, in plain C++ so that the Windows
// side builds without Qt. Texts cross this boundary as UTF-8.
#include "vault/secret_bytes.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ndf::native {

// Why a password could not be protected, in French (UTF-8).
class ProtectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The prefix of this platform's protected text form: "sbx1:" or "dpapi:".
std::string_view own_prefix();

// The first bytes (version and provider) of the blobs this system's data protection makes:
// 20 bytes on Windows, learnt once from a blob made for the purpose, since Wine names a
// provider of its own; empty where there is no such facility or it failed.
const std::string& own_blob_header();

// Removes the temporary key files (".vault.key-XXXXXX") that a first store killed half-way
// left in key_dir: only regular files of this user, older than ten minutes, since a second
// instance may be making its key right now. Nothing to do on Windows.
void remove_stale_key_files(const std::string& key_dir);

// One operation's protection. On Unix it reads the per-user key from key_dir at most once,
// and names vault_path (the vault's file) where its errors advise moving it; on Windows
// neither is used.
class Sealer {
public:
    explicit Sealer(std::string key_dir, std::string vault_path = {});
    ~Sealer();
    Sealer(const Sealer&) = delete;
    Sealer& operator=(const Sealer&) = delete;

    // The protected text form, prefix included. `held` is every value the vault holds in this
    // platform's form, newest first. On Unix a missing key is made only when it holds none,
    // and a key that opens none of them is refused: a new key would orphan every stored
    // password. Throws ProtectError.
    std::string seal(std::string_view password, const std::vector<std::string>& held);
    // The password of a value in this platform's form (prefix included), or nothing when
    // it does not decode, fails its check or belongs to another account.
    std::optional<std::string> open(std::string_view stored);
    // Why values stored under this account's key cannot be opened at all (no key, or one
    // that is not a 32-byte file), in the words a store would use; empty when the key can be
    // read, and on Windows, where the account itself is the key.
    std::string key_problem();
    // The same into `out`, with no other copy of the password left in memory; false (and
    // `out` empty) when it does not open.
    bool open_into(std::string_view stored, SecretBytes& out);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace ndf::native
