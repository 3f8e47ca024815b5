// Off Windows: one X509_STORE per process for the system's trust store (and one per CA file
// that tests give), filled completely before its first use and never changed afterwards,
// installed in every connection's SSL_CTX. libcurl 7.88 fills a context's store itself
// before CURLOPT_SSL_CTX_FUNCTION runs, so CAINFO and CAPATH are set to NULL on our handles.
// OpenSSL 3 locks lookups in a store, so the workers' threads share it safely. OpenSSL comes
// with libcurl, at the first network action (curl_library.h).
#include "network/http_platform.h"

#include "network/curl_library.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace ndf {

namespace {

// The names that OpenSSL's hashed-folder lookup reads: eight hex digits, ".", a number.
bool hashed_name(const char* name) {
    int i = 0;
    for (; i < 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    if (name[i++] != '.' || !name[i]) return false;
    for (; name[i]; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Everything a CAPATH lookup could find there, loaded now rather than on demand (an
// on-demand lookup would add to the store while other connections use it).
bool load_folder(const CurlOpenSsl& ssl, X509_STORE* store, const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        if (!hashed_name(e->d_name)) continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ssl.store_load_file(store, path.c_str()) == 1)
            any = true;
    }
    closedir(d);
    return any;
}

// The places libcurl itself would read: its built-in bundle and folder, else OpenSSL's
// defaults (which SSL_CERT_FILE and SSL_CERT_DIR override).
void default_places(const CurlOpenSsl& ssl, std::string& file, std::string& dir) {
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    if (v && (v->cainfo || v->capath)) {
        if (v->cainfo) file = v->cainfo;
        if (v->capath) dir = v->capath;
        return;
    }
    const char* f = getenv(ssl.default_cert_file_env());
    const char* p = getenv(ssl.default_cert_dir_env());
    file = f ? f : ssl.default_cert_file();
    dir = p ? p : ssl.default_cert_dir();
}

X509_STORE* build_store(const std::string& ca_file) {
    const CurlOpenSsl* ssl = curl_openssl();
    if (!ssl) return nullptr;
    X509_STORE* store = ssl->store_new();
    if (!store) return nullptr;
    bool loaded = false;
    if (!ca_file.empty()) {
        loaded = ssl->store_load_file(store, ca_file.c_str()) == 1;
    } else {
        std::string file, dir;
        default_places(*ssl, file, dir);
        if (!file.empty() && ssl->store_load_file(store, file.c_str()) == 1) loaded = true;
        if (!dir.empty() && load_folder(*ssl, store, dir)) loaded = true;
    }
    ssl->clear_error();
    if (!loaded) {
        ssl->store_free(store);
        return nullptr;
    }
    // What libcurl sets on the store it fills itself.
    ssl->store_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

// Built on first use, kept for the life of the process; a file that cannot be read is
// remembered as such.
X509_STORE* store_for(const std::string& ca_file) {
    static std::mutex mutex;
    // Never destroyed: workers may still be connecting while the process exits.
    static auto* stores = new std::map<std::string, X509_STORE*>;
    std::lock_guard g(mutex);
    auto it = stores->find(ca_file);
    if (it == stores->end()) it = stores->emplace(ca_file, build_store(ca_file)).first;
    return it->second;
}

// Only ever called with a store built above, so the functions are there.
CURLcode install_store(CURL*, void* ssl_ctx, void* store) {
    curl_openssl()->ctx_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx),
                                        static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

} // namespace

HttpTlsOptions http_tls_options(const std::string&) {
    // The anchors come from the shared store installed below, never from CURLOPT_CAINFO.
    return HttpTlsOptions{};
}

void http_platform_setup(CURL* easy, const std::string&, const std::string& ca_file,
                         const ProxyRoutes*) {
    X509_STORE* store = store_for(ca_file);
    if (store && curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, install_store) == CURLE_OK) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store);
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        return;
    }
    // No store (nothing readable) or no such hook: libcurl loads as it always does, and an
    // HTTPS request fails with its own error.
    if (!ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
}

} // namespace ndf
