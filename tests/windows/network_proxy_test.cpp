// The user's manual proxy as libcurl takes it: the entry for the request's scheme, the bypass
// list in libcurl's form, and WinHTTP's view of the setting.
#include "network/win_proxy.h"
#include "win_test_util.h"

#include <vector>

using namespace ndf;
using namespace ndf::wintest;

TEST(WinProxy, EntryForTheScheme) {
    struct Case {
        const char* list;
        const char* scheme;
        const char* proxy;
    } cases[] = {
        {"proxy.lan:3128", "https", "proxy.lan:3128"},
        {"proxy.lan:3128", "http", "proxy.lan:3128"},
        {"http=web.lan:80;https=tls.lan:443", "https", "tls.lan:443"},
        {"http=web.lan:80;https=tls.lan:443", "http", "web.lan:80"},
        {"HTTPS=tls.lan:443 http=web.lan:80", "https", "tls.lan:443"},
        {"ftp=f.lan:21;http=web.lan:80", "https", ""}, // https goes direct
        {"ftp=f.lan:21;socks=s.lan:1080", "https", "socks4://s.lan:1080"},
        {"http=http://web.lan:80", "http", "http://web.lan:80"},
        {"https=;http=web.lan:80", "https", ""},
        {"", "https", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.scheme);
        EXPECT_EQ(proxy_for_scheme(c.list, c.scheme), c.proxy);
    }
}

TEST(WinProxy, BypassListInLibcurlsForm) {
    EXPECT_EQ(no_proxy_from_bypass("*.example.com;intranet;10.1.2.3;<local>"),
              ".example.com,intranet,10.1.2.3");
    EXPECT_EQ(no_proxy_from_bypass("<local>"), "");
    EXPECT_EQ(no_proxy_from_bypass("10.*; *.lan"), ".lan"); // a pattern libcurl cannot match
    EXPECT_EQ(no_proxy_from_bypass(""), "");
}

namespace {

const wchar_t* CONNECTIONS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

void put_text(std::vector<BYTE>& blob, const std::string& s) {
    const DWORD n = static_cast<DWORD>(s.size());
    blob.insert(blob.end(), reinterpret_cast<const BYTE*>(&n),
                reinterpret_cast<const BYTE*>(&n) + 4);
    blob.insert(blob.end(), s.begin(), s.end());
}

// The settings record Windows keeps for the default connection: version, counter, flags
// (2: manual proxy on), proxy list, bypass list, configuration script.
bool set_default_connection(DWORD flags, const std::string& proxy, const std::string& bypass) {
    std::vector<BYTE> blob;
    for (DWORD v : {DWORD(0x46), DWORD(1), flags})
        blob.insert(blob.end(), reinterpret_cast<const BYTE*>(&v),
                    reinterpret_cast<const BYTE*>(&v) + 4);
    put_text(blob, proxy);
    put_text(blob, bypass);
    put_text(blob, "");
    blob.resize(blob.size() + 32, 0);
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                                  static_cast<DWORD>(blob.size()));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

void clear_default_connection() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, CONNECTIONS, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"DefaultConnectionSettings");
        RegCloseKey(key);
    }
}

} // namespace

TEST(WinProxy, UsersManualSettingThroughWinHttp) {
    clear_default_connection();
    EXPECT_EQ(user_proxy("https").proxy, ""); // a fresh prefix: direct

    ASSERT_TRUE(
        set_default_connection(2 | 1, "http=web.lan:80;https=tls.lan:443", "*.corp;<local>"));
    const ProxyChoice https = user_proxy("https");
    const ProxyChoice http = user_proxy("http");
    // Switched off: the same server is not used.
    ASSERT_TRUE(set_default_connection(1, "tls.lan:443", ""));
    const ProxyChoice off = user_proxy("https");
    clear_default_connection();

    EXPECT_EQ(https.proxy, "tls.lan:443");
    EXPECT_EQ(https.no_proxy, ".corp");
    EXPECT_EQ(http.proxy, "web.lan:80");
    EXPECT_EQ(off.proxy, "");
}
