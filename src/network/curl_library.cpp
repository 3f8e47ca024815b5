/*
 * Stands between the program and a libcurl opened with dlopen on first use. One table of
 * signatures expands into extern "C" definitions bearing libcurl's names; each looks up its real
 * counterpart on its first call, keeps the pointer in a static and passes the arguments on. The
 * three variadic functions are written out by hand, because their last argument has to be read
 * with its own type before it can be passed on. The same library handle also yields the OpenSSL
 * functions for the trust store. That handle is not closed here, so the pointers kept stay valid.
 */
#include "network/curl_library.h"

// The definitions below take libcurl's names; its header's type-checking macros would rename
// them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace ndf {

namespace {

// Debian's libcurl, the OpenSSL flavour the program is built against (NDF_CURL_SONAME in
// CMakeLists.txt, which the notices and the Debian package's dependency read too).
constexpr const char* CURL_SONAME = NDF_CURL_SONAME;

// The loaded libcurl, or null when it cannot be loaded (said once on the error output); then
// every request fails with an error and the program goes on.
void* curl_library() {
    // Runs once even when several threads make their first call together. A failed load is kept as
    // well, so it is neither tried nor reported again.
    static void* const lib = [] {
        // With RTLD_NOW an unresolved function shows up here as a failed load instead of ending
        // the program at a later call. RTLD_LOCAL keeps the names of libcurl and its chain out of
        // the symbol search of libraries loaded later.
        void* l = dlopen(CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!l) std::fprintf(stderr, "%s\n", dlerror());
        return l;
    }();
    return lib;
}

// dlsym on a dlopen handle searches the library and then its dependencies, which is how
// curl_openssl reaches OpenSSL's functions through libcurl. Null means either no library or no
// such symbol; the callers here treat the two alike.
void* symbol(const char* name) {
    void* lib = curl_library();
    return lib ? dlsym(lib, name) : nullptr;
}

// F must be a function pointer type, taken from the header's declaration. The cast checks nothing
// against the loaded library, so header and library have to agree on the signature.
template <typename F> F function(const char* name) {
    return reinterpret_cast<F>(symbol(name));
}

} // namespace

const CurlOpenSsl* curl_openssl() {
    static const CurlOpenSsl* const calls = []() -> const CurlOpenSsl* {
        // Static, so that the pointer returned below outlives this lambda.
        static CurlOpenSsl c{};
        c.store_new = function<decltype(c.store_new)>("X509_STORE_new");
        c.store_free = function<decltype(c.store_free)>("X509_STORE_free");
        c.store_load_file = function<decltype(c.store_load_file)>("X509_STORE_load_file");
        c.store_set_flags = function<decltype(c.store_set_flags)>("X509_STORE_set_flags");
        c.ctx_set1_cert_store =
            function<decltype(c.ctx_set1_cert_store)>("SSL_CTX_set1_cert_store");
        c.clear_error = function<decltype(c.clear_error)>("ERR_clear_error");
        c.default_cert_file_env =
            function<decltype(c.default_cert_file_env)>("X509_get_default_cert_file_env");
        c.default_cert_dir_env =
            function<decltype(c.default_cert_dir_env)>("X509_get_default_cert_dir_env");
        c.default_cert_file = function<decltype(c.default_cert_file)>("X509_get_default_cert_file");
        c.default_cert_dir = function<decltype(c.default_cert_dir)>("X509_get_default_cert_dir");
        // All or nothing: one missing function gives null for the whole table, so a caller tests
        // one pointer and may then call any member.
        const bool all = c.store_new && c.store_free && c.store_load_file && c.store_set_flags &&
                         c.ctx_set1_cert_store && c.clear_error && c.default_cert_file_env &&
                         c.default_cert_dir_env && c.default_cert_file && c.default_cert_dir;
        return all ? &c : nullptr;
    }();
    return calls;
}

} // namespace ndf

// Every libcurl function the program calls: return type, name, parameters, the arguments passed
// on, and what it returns when libcurl could not be loaded. A new call adds its line here.
#define NDF_CURL_FUNCTIONS(X)                                                                      \
    X(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)                        \
    X(CURL*, curl_easy_init, (void), (), nullptr)                                                  \
    X(CURLcode, curl_easy_perform, (CURL * easy), (easy), CURLE_FAILED_INIT)                       \
    X(void, curl_easy_cleanup, (CURL * easy), (easy), )                                            \
    X(const char*, curl_easy_strerror, (CURLcode code), (code), "libcurl absent")                  \
    X(curl_slist*, curl_slist_append, (curl_slist * list, const char* text), (list, text),         \
      nullptr)                                                                                     \
    X(void, curl_slist_free_all, (curl_slist * list), (list), )                                    \
    X(CURLM*, curl_multi_init, (void), (), nullptr)                                                \
    X(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL * easy), (multi, easy),               \
      CURLM_INTERNAL_ERROR)                                                                        \
    X(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL * easy), (multi, easy),            \
      CURLM_INTERNAL_ERROR)                                                                        \
    X(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running),              \
      CURLM_INTERNAL_ERROR)                                                                        \
    X(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left), nullptr)          \
    X(CURLMcode, curl_multi_poll,                                                                  \
      (CURLM * multi, curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready),        \
      (multi, extra, count, timeout_ms, ready), CURLM_INTERNAL_ERROR)                              \
    X(CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi), CURLM_INTERNAL_ERROR)                \
    X(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi), CURLM_INTERNAL_ERROR)               \
    X(CURLSH*, curl_share_init, (void), (), nullptr)                                               \
    X(CURLSHcode, curl_share_cleanup, (CURLSH * share), (share), CURLSHE_NOT_BUILT_IN)             \
    X(curl_version_info_data*, curl_version_info, (CURLversion age), (age), nullptr)

// For curl_easy_init this makes a function that looks up the string "curl_easy_init" on its first
// call and returns nullptr if that failed. The result is static, so a failed lookup is not
// repeated either. For the void functions ABSENT is empty, which leaves a plain return.
#define NDF_CURL_FORWARD(RET, NAME, PARAMS, ARGS, ABSENT)                                          \
    extern "C" RET NAME PARAMS {                                                                   \
        static const auto fn = ndf::function<decltype(&::NAME)>(#NAME);                            \
        if (!fn) return ABSENT;                                                                    \
        return fn ARGS;                                                                            \
    }
NDF_CURL_FUNCTIONS(NDF_CURL_FORWARD)

// The three that take one more argument of a type their option says, read as libcurl reads it.
using AnyFunction = void (*)();

extern "C" CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
    static const auto fn = ndf::function<decltype(&::curl_easy_setopt)>("curl_easy_setopt");
    if (!fn) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode code;
    // libcurl numbers its options by argument type in steps of 10000: CURLOPT_NOSIGNAL is 99 and
    // takes a long, CURLOPT_URL is 10002 and takes a data pointer, CURLOPT_WRITEFUNCTION is 20011
    // and takes a function pointer. The tests run upwards, so each needs only its upper bound.
    // Reading the argument as another type would be undefined.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = fn(easy, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        code = fn(easy, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        code = fn(easy, option, va_arg(args, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = fn(easy, option, va_arg(args, curl_off_t));
    } else {
        code = fn(easy, option, va_arg(args, void*));
    }
    va_end(args);
    return code;
}

extern "C" CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
    static const auto fn = ndf::function<decltype(&::curl_easy_getinfo)>("curl_easy_getinfo");
    if (!fn) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode code = fn(easy, info, va_arg(args, void*)); // always where to write
    va_end(args);
    return code;
}

extern "C" CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    static const auto fn = ndf::function<decltype(&::curl_share_setopt)>("curl_share_setopt");
    if (!fn) return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    CURLSHcode code;
    // Share options are numbered in a row, without the type ranges of the easy options, so those
    // that do not take a data pointer are named one by one.
    switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
        code = fn(share, option, va_arg(args, int));
        break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
        code = fn(share, option, va_arg(args, AnyFunction));
        break;
    // CURLSHOPT_USERDATA comes here. A new option whose argument is not a data pointer needs a
    // case of its own above.
    default:
        code = fn(share, option, va_arg(args, void*));
        break;
    }
    va_end(args);
    return code;
}
