// The user's proxy as libcurl takes it: the entry for the request's scheme, the bypass list
// in libcurl's form and as matched for a host, automatic configuration's answers, one decision
// per host and scheme, and WinHTTP's view of the setting, a real configuration script included.
#include "network/proxy_routes.h"
#include "network/win_proxy.h"
#include "win_test_util.h"

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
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
    // libcurl matches a domain suffix, so the star of *.example.com is dropped and semicolons
    // become commas. <local> has no counterpart there and disappears from the list, which is why
    // bypassed() is tested separately with it.
    EXPECT_EQ(no_proxy_from_bypass("*.example.com;intranet;10.1.2.3;<local>"),
              ".example.com,intranet,10.1.2.3");
    EXPECT_EQ(no_proxy_from_bypass("<local>"), "");
    EXPECT_EQ(no_proxy_from_bypass("10.*; *.lan"), ".lan"); // a pattern libcurl cannot match
    EXPECT_EQ(no_proxy_from_bypass(""), "");
}

namespace {

const wchar_t* CONNECTIONS =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Writes a four-byte length and then the bytes without a terminator: "ab" becomes 02 00 00 00 61
// 62. A text of no length still writes its four bytes, so the fields after it keep their place in
// the record.
void put_text(std::vector<BYTE>& blob, const std::string& s) {
    const DWORD n = static_cast<DWORD>(s.size());
    blob.insert(blob.end(), reinterpret_cast<const BYTE*>(&n),
                reinterpret_cast<const BYTE*>(&n) + 4);
    blob.insert(blob.end(), s.begin(), s.end());
}

// The settings record Windows keeps for the default connection: version, counter, flags
// (1 direct, 2 manual proxy on, 4 configuration script, 8 auto-detection), proxy list, bypass
// list, configuration script.
bool set_default_connection(DWORD flags, const std::string& proxy, const std::string& bypass,
                            const std::string& script = "") {
    std::vector<BYTE> blob;
    for (DWORD v : {DWORD(0x46), DWORD(1), flags})
        blob.insert(blob.end(), reinterpret_cast<const BYTE*>(&v),
                    reinterpret_cast<const BYTE*>(&v) + 4);
    put_text(blob, proxy);
    put_text(blob, bypass);
    put_text(blob, script);
    blob.resize(blob.size() + 32, 0);
    HKEY key;
    // RegCreateKeyExW opens the key when it exists and creates it otherwise, so this also works
    // for a user who has no such key yet.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                                  static_cast<DWORD>(blob.size()));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// Removes only the value and leaves the key. A missing key or value is ignored, so this can be
// called before a first record is written.
void clear_default_connection() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, CONNECTIONS, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"DefaultConnectionSettings");
        RegCloseKey(key);
    }
}

// One file over HTTP on 127.0.0.1, as a configuration script is served; counts its requests.
class ScriptServer {
public:
    // The port in the zeroed address asks the system for a free one, and getsockname reads back
    // which it chose, for url(). Listening begins before the constructor returns, so a client can
    // connect at once. If any of these calls fails, the test is marked failed and no thread is
    // started.
    explicit ScriptServer(std::string body) : body_(std::move(body)) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ADD_FAILURE() << "no loopback listener: " << WSAGetLastError();
            return;
        }
        port_ = ntohs(a.sin_port);
        // The thread uses this object through its captured pointer, so it starts only after the
        // other members are initialised and the destructor has to join it.
        thread_ = std::thread([this] {
            for (;;) {
                SOCKET c = accept(listener_, nullptr, nullptr);
                if (c == INVALID_SOCKET) return; // closed: the end
                std::string request;
                char buf[2048];
                // TCP may deliver a request in pieces, so they are gathered until the blank line
                // that ends the headers. A client that closes early also ends the loop, and is
                // still counted and answered.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const int n = recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    request.append(buf, n);
                }
                ++requests_;
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                    "Content-Length: " +
                    std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
                send(c, answer.data(), static_cast<int>(answer.size()), 0);
                // Ending the sending side first tells the client that the answer is complete
                // before the socket is closed.
                shutdown(c, SD_SEND);
                closesocket(c);
            }
        });
    }
    // Closing the listener makes the blocked accept return INVALID_SOCKET, which ends the thread.
    // Joining first would wait forever. The thread is not joinable when the constructor gave up
    // early.
    ~ScriptServer() {
        closesocket(listener_);
        if (thread_.joinable()) thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/proxy.pac"; }
    int requests() const { return requests_.load(); }

private:
    std::string body_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    // Incremented by the server thread and read by the test's thread, hence atomic.
    std::atomic<int> requests_{0};
};

const char* LOOPBACK = "localhost,127.0.0.0/8,::1";

} // namespace

TEST(WinProxy, BypassListMatchedForAHost) {
    struct Case {
        const char* bypass;
        const char* host;
        bool direct;
    } cases[] = {
        {"<local>", "intranet", true},
        {"<local>", "www.example.com", false},
        {"*.corp;<local>", "wiki.corp", true},
        {"*.corp", "corp", false},
        {"10.*", "10.1.2.3", true},
        {"10.*", "110.1.2.3", false},
        {"Intranet.Example.com", "intranet.example.com", true},
        {"http://wiki.corp", "wiki.corp", true},
        {"*example*", "www.example.com", true},
        {"", "www.example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bypass) + " / " + c.host);
        EXPECT_EQ(bypassed(c.bypass, c.host), c.direct);
    }
}

// The first usable entry decides, so a leading DIRECT wins over a proxy listed after it, while
// "PROXY ; PROXY b.lan:1" skips the entry without a host. SOCKS and SOCKS5 become socks5h, and
// SOCKS4 becomes socks4a; with both, libcurl leaves name resolution to the proxy. Note that socks=
// gives socks5h here but socks4 in a manual list.
TEST(WinProxy, AnswerOfAutomaticConfiguration) {
    struct Case {
        const char* answer;
        const char* scheme;
        const char* proxy;
    } cases[] = {
        {"PROXY a.lan:8080; PROXY b.lan:8080; DIRECT", "https", "a.lan:8080"},
        {"proxy  a.lan:3128", "http", "a.lan:3128"},
        {"a.lan:8080;b.lan:8080", "https", "a.lan:8080"}, // WinHTTP's own list
        {"a.lan:8080 b.lan:8080", "https", "a.lan:8080"},
        {"DIRECT", "https", ""},
        {"DIRECT; PROXY a.lan:8080", "https", ""},
        {"", "https", ""},
        {"PROXY ; PROXY b.lan:1", "https", "b.lan:1"},
        {"SOCKS s.lan:1080; DIRECT", "https", "socks5h://s.lan:1080"},
        {"SOCKS5 s.lan:1080", "http", "socks5h://s.lan:1080"},
        {"SOCKS4 s.lan:1080", "http", "socks4a://s.lan:1080"},
        {"socks=s.lan:1080", "https", "socks5h://s.lan:1080"},
        {"HTTPS t.lan:443", "https", "https://t.lan:443"},
        {"http=w.lan:80;https=t.lan:443", "https", "t.lan:443"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " / " + c.scheme);
        EXPECT_EQ(proxy_from_auto_answer(c.answer, c.scheme), c.proxy);
    }
}

TEST(WinProxy, ManualSettingForEachHost) {
    ProxySettings s;
    s.proxy = "http=web.lan:80;https=tls.lan:443";
    s.bypass = "*.corp;<local>";
    const auto d = decide_proxies(s,
                                  {"https://www.example.com", "http://www.example.com",
                                   "https://wiki.corp", "https://intranet", "https://127.0.0.1",
                                   "http://localhost", "https://[::1]"},
                                  {});
    // Results come back in the order of the keys and are read by index, so the count is checked
    // fatally first. From index 2 on the hosts go direct: wiki.corp through *.corp, intranet
    // through <local>, and the last three as loopback.
    ASSERT_EQ(d.size(), 7u);
    EXPECT_EQ(d[0].second.proxy, "tls.lan:443");
    EXPECT_EQ(d[0].second.no_proxy, std::string(".corp,") + LOOPBACK);
    EXPECT_EQ(d[1].second.proxy, "web.lan:80");
    for (std::size_t i = 2; i < d.size(); ++i)
        EXPECT_EQ(d[i].second.proxy, "") << d[i].first;
}

TEST(WinProxy, AutomaticConfigurationAskedOncePerHostAndSchemeNeverForLoopback) {
    ProxySettings s;
    s.auto_detect = true;
    s.proxy = "manual.lan:3128"; // used where automatic configuration has no answer
    std::vector<std::string> asked;
    std::mutex m;
    // Three outcomes must stay distinct: nullopt means no answer and falls back to the manual
    // proxy, an empty string means go direct, and other text is parsed as a proxy list.
    const AutoProxyAsk ask = [&](const std::string& url) -> std::optional<std::string> {
        // The question can be asked from another thread, as the hanging case further down
        // requires, so the shared list is guarded.
        std::lock_guard g(m);
        asked.push_back(url);
        if (url.find("noscript") != std::string::npos) return std::nullopt;
        if (url.find("direct") != std::string::npos) return std::string();
        return std::string("PROXY auto.lan:8080; DIRECT");
    };
    ProxyRoutes routes;
    auto decide = [&](const std::vector<std::string>& keys) {
        return decide_proxies(s, keys, ask);
    };
    // The first two addresses share one key, since the host is compared in lower case, :443 is the
    // default for https and the path does not count. The same host over http is a separate key.
    routes.prepare({"https://a.example/x?1", "https://A.example:443/y", "http://a.example/z",
                    "https://127.0.0.1:9/p", "https://noscript.example/",
                    "https://direct.example/"},
                   decide);
    // A second step of the same run asks only for what is new.
    routes.prepare({"https://a.example/again", "https://b.example/"}, decide);
    // Comparing the whole list checks the order and the absence of repeats: four questions from
    // the first step and one from the second, each cut down to scheme and host.
    EXPECT_EQ(asked, (std::vector<std::string>{"https://a.example/", "http://a.example/",
                                               "https://noscript.example/",
                                               "https://direct.example/", "https://b.example/"}));
    EXPECT_EQ(routes.find("https://a.example/other")->proxy, "auto.lan:8080");
    EXPECT_EQ(routes.find("https://a.example/other")->no_proxy, LOOPBACK);
    EXPECT_EQ(routes.find("http://a.example/")->proxy, "auto.lan:8080");
    EXPECT_EQ(routes.find("https://127.0.0.1:9/")->proxy, "");
    EXPECT_EQ(routes.find("https://noscript.example/")->proxy, "manual.lan:3128");
    EXPECT_EQ(routes.find("https://direct.example/")->proxy, "");
    // This host was never prepared, and find only looks up decisions already made.
    EXPECT_FALSE(routes.find("https://c.example/"));
}

// Auto-detection that does not answer in time: the run goes on without it, and the hosts
// it did answer for keep their answers.
TEST(WinProxy, AutoDetectionThatHangsIsNotWaitedFor) {
    ProxySettings s;
    s.auto_detect = true;
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    // The closure holds its own copy of this pointer, so an asker still blocked when the test
    // returns keeps the mutex and the condition variable alive.
    auto gate = std::make_shared<Gate>();
    const AutoProxyAsk ask = [gate](const std::string& url) -> std::optional<std::string> {
        if (url.find("slow") != std::string::npos) {
            std::unique_lock g(gate->m);
            // The predicate covers spurious wake-ups, and also a gate that was opened before the
            // wait began.
            gate->cv.wait(g, [&] { return gate->open; });
        }
        return std::string("PROXY auto.lan:8080");
    };
    // Were the slow answer awaited, this would never return: the gate opens only after.
    const auto d =
        decide_proxies(s, {"https://fast.example", "https://slow.example", "https://after.example"},
                       ask, std::chrono::milliseconds(300));
    {
        // The flag changes under the lock, so a waiter cannot check it, miss the notification and
        // then sleep for good.
        std::lock_guard g(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].second.proxy, "auto.lan:8080");
    EXPECT_EQ(d[1].second.proxy, "");
    // This host would have been answered at once, but it stands behind the slow one, so it too
    // falls back to the manual setting, which is empty here.
    EXPECT_EQ(d[2].second.proxy, "");
}

TEST(WinProxy, UsersSettingThroughWinHttp) {
    clear_default_connection();
    ASSERT_TRUE(
        set_default_connection(2 | 1, "http=web.lan:80;https=tls.lan:443", "*.corp;<local>"));
    const ProxySettings manual = user_proxy_settings();
    // Switched off: the same server is not used.
    ASSERT_TRUE(set_default_connection(1, "tls.lan:443", ""));
    const ProxySettings off = user_proxy_settings();
    // Only the address of the script is compared later, so no server is needed behind it.
    ASSERT_TRUE(set_default_connection(1 | 4, "", "", "http://127.0.0.1:9/proxy.pac"));
    const ProxySettings script = user_proxy_settings();
    ASSERT_TRUE(set_default_connection(1 | 8, "", ""));
    const ProxySettings detect = user_proxy_settings();
    // The four settings are already held in local copies, so the record can go before their values
    // are checked.
    clear_default_connection();

    EXPECT_EQ(manual.proxy, "http=web.lan:80;https=tls.lan:443");
    EXPECT_EQ(manual.bypass, "*.corp;<local>");
    EXPECT_FALSE(manual.auto_detect);
    EXPECT_EQ(manual_proxy(manual, "https", "www.example.com").proxy, "tls.lan:443");
    EXPECT_EQ(manual_proxy(manual, "http", "www.example.com").proxy, "web.lan:80");
    EXPECT_EQ(off.proxy, "");
    EXPECT_EQ(script.auto_config_url, "http://127.0.0.1:9/proxy.pac");
    EXPECT_TRUE(detect.auto_detect);
}

// A configuration script served from loopback, read and run by WinHTTP itself.
TEST(WinProxy, ConfigurationScriptFromLoopback) {
    ScriptServer pac("function FindProxyForURL(url, host) {\n"
                     "  if (host == \"direct.example\") return \"DIRECT\";\n"
                     "  return \"PROXY proxy-a.example:3128; PROXY proxy-b.example:8080; "
                     "DIRECT\";\n"
                     "}\n");
    ProxySettings s;
    s.auto_config_url = pac.url();
    const AutoProxyAsk ask = winhttp_auto_proxy(s);
    ASSERT_TRUE(ask);
    // The proxy for direct.example is decided inside the script from the host alone, so this
    // request and the next show both of its branches.
    const std::optional<std::string> a = ask("http://www.example.test/");
    ASSERT_TRUE(a) << "no answer from the script: " << GetLastError();
    EXPECT_EQ(proxy_from_auto_answer(*a, "http"), "proxy-a.example:3128") << *a;
    const std::optional<std::string> direct = ask("https://direct.example/");
    ASSERT_TRUE(direct);
    EXPECT_EQ(proxy_from_auto_answer(*direct, "https"), "");
    // WinHTTP may keep a script it has fetched, so several questions can share one download and
    // only a lower bound is checked.
    EXPECT_GE(pac.requests(), 1);

    // The whole road: the user's setting names the script, a run decides its hosts.
    clear_default_connection();
    ASSERT_TRUE(set_default_connection(1 | 4, "", "", pac.url()));
    ProxyRoutes routes;
    // Called without a deciding function, prepare reads the user's setting itself, which is why
    // the record has to be written first.
    routes.prepare(
        {"https://www.example.test/a", "http://direct.example/", "https://127.0.0.1:9/"});
    // The routes are stored by now, so the lookups below no longer depend on the registry.
    clear_default_connection();
    ASSERT_TRUE(routes.find("https://www.example.test/b"));
    EXPECT_EQ(routes.find("https://www.example.test/b")->proxy, "proxy-a.example:3128");
    EXPECT_EQ(routes.find("https://www.example.test/b")->no_proxy, LOOPBACK);
    EXPECT_EQ(routes.find("http://direct.example/")->proxy, "");
    EXPECT_EQ(routes.find("https://127.0.0.1:9/")->proxy, "");
}
