// libsodium secretbox under a per-user 32-byte key kept in the configuration folder, away
// from the database: a copied vault file alone reveals nothing.
#include "vault/protect_native.h"

#include "common/private_dirs.h"
#include "common/system_error.h"
#include "common/unique_fd.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace ndf::native {

namespace {

constexpr std::string_view PREFIX = "sbx1:";
constexpr const char* KEY_NAME = "vault.key";
constexpr size_t KEY_BYTES = crypto_secretbox_KEYBYTES;
// What mkstemp names a key before it is published, and how old one must be to be left over.
constexpr const char* STALE_STEM = ".vault.key-";
constexpr time_t STALE_AFTER_S = 10 * 60;

static_assert(KEY_BYTES == 32);
// The shape that protect.cpp checks before a value counts as ours.
static_assert(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES == 24 + 16);

void make_dirs(const std::string& path) {
    if (const int err = make_private_dirs(path))
        throw ProtectError("le dossier de la clé « " + path + " » ne peut pas être créé (" +
                           errno_text(err) + ")");
}

bool write_all(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

} // namespace ndf::native

void ndf::wipe_bytes(void* data, std::size_t size) {
    sodium_memzero(data, size);
}

namespace ndf::native {

void remove_stale_key_files(const std::string& key_dir) {
    if (key_dir.empty()) return;
    const int dir = ::open(key_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    UniqueFd dir_fd(dir);
    const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!d) {
        if (listing >= 0) ::close(listing);
        return;
    }
    const std::string_view stem = STALE_STEM;
    const time_t now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() != stem.size() + 6 || name.substr(0, stem.size()) != stem) continue;
        struct stat st {};
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime < STALE_AFTER_S)
            continue;
        ::unlinkat(dir, e->d_name, 0);
    }
    ::closedir(d);
}

const std::string& own_blob_header() {
    static const std::string none;
    return none;
}

std::string_view own_prefix() {
    return PREFIX;
}

struct Sealer::Impl {
    std::string dir;
    std::string path;
    std::string vault;            // the vault's file, as the user should look for it
    unsigned char* key = nullptr; // in guarded sodium memory once loaded
    bool tried = false;
    std::string failure; // why the key could not be used, once tried

    ~Impl() {
        if (key) sodium_free(key);
    }

    // Reads an existing key; false with `failure` set when there is none or it is unusable.
    // Opened without blocking and without following a link, and looked at on the descriptor:
    // a pipe put in its place would otherwise hold the window for good.
    bool load() {
        const int fd_raw =
            ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd_raw < 0) {
            if (errno == ELOOP) {
                failure = "la clé « " + path + " » n’est pas un fichier";
                return false;
            }
            failure = errno == ENOENT ? ""
                                      : "la clé « " + path + " » ne peut pas être lue (" +
                                            errno_text(errno) + ")";
            return false;
        }
        UniqueFd fd(fd_raw);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            failure = "la clé « " + path + " » n’est pas un fichier";
            return false;
        }
        std::array<unsigned char, KEY_BYTES + 1> buf{};
        size_t got = 0;
        while (got < buf.size()) {
            const ssize_t r = ::read(fd.get(), buf.data() + got, buf.size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                failure =
                    "la clé « " + path + " » ne peut pas être lue (" + errno_text(errno) + ")";
                sodium_memzero(buf.data(), buf.size());
                return false;
            }
            if (r == 0) break;
            got += size_t(r);
        }
        if (got != KEY_BYTES) {
            failure = "la clé « " + path + " » n’a pas 32 octets";
            sodium_memzero(buf.data(), buf.size());
            return false;
        }
        key = static_cast<unsigned char*>(sodium_malloc(KEY_BYTES));
        if (!key) {
            failure = "mémoire insuffisante";
            sodium_memzero(buf.data(), buf.size());
            return false;
        }
        std::memcpy(key, buf.data(), KEY_BYTES);
        sodium_memzero(buf.data(), buf.size());
        return true;
    }

    // Publishes a fresh key under its final name only once it is complete: written to a
    // private temporary file, then linked, which fails when another program got there first.
    // An existing key is never replaced.
    void create() {
        make_dirs(dir);
        std::array<unsigned char, KEY_BYTES> fresh{};
        randombytes_buf(fresh.data(), fresh.size());
        struct Wipe {
            std::array<unsigned char, KEY_BYTES>& k;
            ~Wipe() { sodium_memzero(k.data(), k.size()); }
        } wipe{fresh};

        std::string tmp = dir + "/" + STALE_STEM + "XXXXXX";
        const int fd_raw = ::mkstemp(tmp.data());
        if (fd_raw < 0)
            throw ProtectError("la clé ne peut pas être créée dans « " + dir + " » (" +
                               errno_text(errno) + ")");
        bool ok;
        int why = 0;
        {
            UniqueFd fd(fd_raw);
            ok = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), fresh.data(), fresh.size()) &&
                 ::fsync(fd.get()) == 0;
            why = errno;
        }
        if (ok && ::link(tmp.c_str(), path.c_str()) != 0) {
            why = errno;
            ok = why == EEXIST; // another program made it first: its key is the one
        }
        ::unlink(tmp.c_str());
        if (ok) return;
        if (why == EPERM || why == ENOTSUP || why == EOPNOTSUPP || why == ENOSYS) {
            // A file system without hard links: an exclusive create is the next best thing.
            const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (out < 0 && errno == EEXIST) return;
            why = errno;
            if (out >= 0) {
                {
                    UniqueFd fd(out);
                    if (write_all(fd.get(), fresh.data(), fresh.size()) && ::fsync(fd.get()) == 0)
                        return;
                    why = errno;
                }
                // Ours alone (made exclusively): a cut key left behind would fail every start.
                ::unlink(path.c_str());
            }
        }
        throw ProtectError("la clé « " + path + " » ne peut pas être créée (" + errno_text(why) +
                           ")");
    }

    bool ensure_for_reading() {
        if (!tried) {
            tried = true;
            load();
        }
        return key != nullptr;
    }

    // What to do when the key and the vault do not go together, naming where the vault is.
    std::string way_forward() const {
        return "restaurez la clé depuis une sauvegarde, ou déplacez le coffre « " +
               (vault.empty() ? std::string("passwords.db") : vault) +
               " » hors de son dossier pour commencer un coffre vide.";
    }

    std::string needed_text() const {
        return "la clé du coffre « " + path +
               " » est introuvable ou illisible ; les mots de passe déjà enregistrés en ont "
               "besoin ; " +
               way_forward();
    }

    // The key is there and valid, yet opens nothing the vault holds: another vault's key, or
    // values damaged (or another tool's plain values shaped like ours).
    std::string opens_nothing_text() const {
        return "aucune valeur protégée du coffre ne s’ouvre avec la clé « " + path +
               " » (clé d’un autre coffre, ou valeurs endommagées) ; " + way_forward();
    }

    // A key is made only for a vault that holds no value under one: any other key would
    // leave every stored password unreadable for ever.
    void ensure_for_writing(const std::vector<std::string>& held) {
        if (!key && (!tried || failure.empty())) {
            tried = true;
            if (!load() && failure.empty()) {
                if (!held.empty()) throw ProtectError(needed_text());
                create();
                load(); // whichever key won, this one or a concurrent program's
            }
        }
        if (!key) {
            if (failure.empty() && !held.empty()) throw ProtectError(needed_text());
            throw ProtectError(failure.empty() ? "la clé « " + path + " » est introuvable"
                                               : failure);
        }
        // Another valid key put in place of the vault's own opens none of its values: refused
        // rather than mixed in. One damaged value does not stop the vault.
        if (held.empty()) return;
        for (const std::string& value : held)
            if (open_with_key(value)) return;
        throw ProtectError(opens_nothing_text());
    }

    // Opens a value of ours into `out`; false when it is not our form or fails its check.
    bool open_with_key(std::string_view stored, SecretBytes& out) const {
        out.clear();
        if (stored.substr(0, PREFIX.size()) != PREFIX) return false;
        const std::string_view b64 = stored.substr(PREFIX.size());
        std::vector<unsigned char> box(b64.size() / 4 * 3 + 3);
        size_t len = 0;
        // No characters ignored and the whole text consumed: anything else is not our form.
        if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len,
                              nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
            return false;
        if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;
        unsigned char* plain =
            out.reset(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
        if (crypto_secretbox_open_easy(plain, box.data() + crypto_secretbox_NONCEBYTES,
                                       len - crypto_secretbox_NONCEBYTES, box.data(), key) != 0) {
            out.clear();
            return false;
        }
        return true;
    }

    std::optional<std::string> open_with_key(std::string_view stored) const {
        SecretBytes plain;
        if (!open_with_key(stored, plain)) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(plain.data()), plain.size());
    }
};

Sealer::Sealer(std::string key_dir, std::string vault_path) : d_(std::make_unique<Impl>()) {
    d_->dir = std::move(key_dir);
    d_->vault = std::move(vault_path);
    d_->path = d_->dir + "/" + KEY_NAME;
    if (d_->dir.empty()) {
        // No configuration folder is known: never a key at the root of the file system.
        d_->tried = true;
        d_->failure = "aucun dossier n’est connu pour la clé du coffre";
    } else if (sodium_init() < 0) {
        d_->tried = true;
        d_->failure = "libsodium ne peut pas être initialisée";
    }
}

Sealer::~Sealer() = default;

std::string Sealer::seal(std::string_view password, const std::vector<std::string>& held) {
    d_->ensure_for_writing(held);
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   password.size());
    unsigned char* nonce = box.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                          nonce, d_->key);
    std::string out(PREFIX);
    std::string b64(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    return out + b64;
}

std::string Sealer::key_problem() {
    if (d_->ensure_for_reading()) return {};
    return d_->failure.empty() ? d_->needed_text() : d_->failure;
}

std::optional<std::string> Sealer::open(std::string_view stored) {
    if (!d_->ensure_for_reading()) return std::nullopt;
    return d_->open_with_key(stored);
}

bool Sealer::open_into(std::string_view stored, SecretBytes& out) {
    out.clear();
    if (!d_->ensure_for_reading()) return false;
    return d_->open_with_key(stored, out);
}

} // namespace ndf::native
