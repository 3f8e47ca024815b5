#pragma once
// libcurl, loaded at the first network action rather than at start: with its chain (OpenSSL,
// LDAP, Kerberos, SSH, RTMP...) it is a third of the libraries the program would otherwise map
// and relocate before its window shows. curl_library.cpp defines every libcurl function the
// program calls under libcurl's own name, each forwarding to the library, so the code that uses
// libcurl is written as with a linked one; a call to a function not listed there fails to link.
// Windows links its static curl and has no such loader.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace ndf {

// The OpenSSL functions the trust store is built with, from the OpenSSL that libcurl itself
// links (the store goes into libcurl's own TLS contexts); null when libcurl could not be loaded.
struct CurlOpenSsl {
    decltype(&::X509_STORE_new) store_new;
    decltype(&::X509_STORE_free) store_free;
    decltype(&::X509_STORE_load_file) store_load_file;
    decltype(&::X509_STORE_set_flags) store_set_flags;
    decltype(&::SSL_CTX_set1_cert_store) ctx_set1_cert_store;
    decltype(&::ERR_clear_error) clear_error;
    decltype(&::X509_get_default_cert_file_env) default_cert_file_env;
    decltype(&::X509_get_default_cert_dir_env) default_cert_dir_env;
    decltype(&::X509_get_default_cert_file) default_cert_file;
    decltype(&::X509_get_default_cert_dir) default_cert_dir;
};
const CurlOpenSsl* curl_openssl();

} // namespace ndf
