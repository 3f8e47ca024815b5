// The user's proxy setting through WinHTTP; the parsing is plain C++.
#include "network/win_proxy.h"

#include "common/win_text.h"

#include <windows.h>
#include <winhttp.h>

#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ndf {

namespace {

// Loopback is never reached through a proxy, not even after a redirect.
constexpr const char* LOOPBACK_NO_PROXY = "localhost,127.0.0.0/8,::1";

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 have where char is signed.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Text made of blanks alone has to return early, since substr() from npos would throw.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Entries separated by ";" or white space, as Windows writes and reads them.
std::vector<std::string> entries(const std::string& list) {
    // Empty pieces are dropped, so "a;; b" gives "a" and "b". Callers can rely on entries that are
    // not empty and hold no white space.
    std::vector<std::string> out;
    std::string cur;
    for (char c : list) {
        if (c == ';' || blank(c)) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last entry has no separator after it to push it.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// "*" for any text, nothing else special; both sides already in lower case.
bool glob(const std::string& pattern, const std::string& text) {
    // `star` is the last "*" met and `mark` the text position up to which it has matched. On a
    // mismatch the star takes one more character and matching resumes just after it. For "*.lan"
    // on "a.b.lan", the first dot matches, "b" fails against "l", and the star grows to "a.b"
    // before ".lan" fits. Going back to the last star alone is enough, because an earlier one
    // could gain nothing by growing.
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // Stars left at the end match empty text, so "10.*" accepts "10."; any other character left
    // over means no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The empty case is apart so that the list does not begin with a comma.
std::string with_loopback(const std::string& no_proxy) {
    return no_proxy.empty() ? LOOPBACK_NO_PROXY : no_proxy + "," + LOOPBACK_NO_PROXY;
}

// Compares the whole word in any letter case: "PROXY" is a keyword, "proxy:8080" a server.
bool pac_keyword(const std::string& word) {
    const std::string w = lower(word);
    return w == "proxy" || w == "http" || w == "https" || w == "socks" || w == "socks4" ||
           w == "socks5" || w == "direct";
}

} // namespace

std::string proxy_for_scheme(const std::string& list, const std::string& scheme) {
    std::string any, socks;
    for (const std::string& e : entries(list)) {
        const auto eq = e.find('=');
        if (eq == std::string::npos) {
            if (any.empty()) any = e;
            continue;
        }
        const std::string key = lower(trimmed(e.substr(0, eq)));
        const std::string value = trimmed(e.substr(eq + 1));
        // An entry such as "https=" counts as absent, so the scheme falls back to the general or
        // SOCKS entry.
        if (value.empty()) continue;
        if (key == scheme) return value;
        if (key == "socks" && socks.empty()) socks = value;
    }
    if (!any.empty()) return any;
    // Windows sends every scheme without an entry of its own through the SOCKS proxy.
    if (!socks.empty()) return socks.find("://") == std::string::npos ? "socks4://" + socks : socks;
    return {};
}

// Works in two steps: the answer is cut into parts, each a keyword with its words or a single
// server, then the first usable part decides. "PROXY a:8080; DIRECT" gives "a:8080", and "a:8080
// b:8080" gives its first server. Later parts are not kept as fallbacks.
std::string proxy_from_auto_answer(const std::string& answer, const std::string& scheme) {
    // Entries are split at ";"; inside one, a script's keyword is followed by its server,
    // while WinHTTP's own list may separate servers with blanks too.
    std::string entry;
    std::vector<std::vector<std::string>> parts;
    std::size_t from = 0;
    // "<=" lets an empty answer, or the empty piece after a final ";", pass through once; the loop
    // then ends because no further ";" is found.
    while (from <= answer.size()) {
        const auto semi = answer.find(';', from);
        entry = answer.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
        std::vector<std::string> words;
        std::string w;
        // The blank added at the end pushes the last word without a second test after the loop.
        for (char c : entry + ' ') {
            if (blank(c)) {
                if (!w.empty()) words.push_back(w);
                w.clear();
            } else {
                w += c;
            }
        }
        if (!words.empty() && pac_keyword(words[0])) {
            parts.push_back(words);
        } else {
            for (const std::string& one : words)
                parts.push_back({one});
        }
        if (semi == std::string::npos) break;
        from = semi + 1;
    }
    // Parts that cannot serve are passed over: a keyword without a server, an empty value, or an
    // entry for another scheme. "https=c:1;http=d:2" gives "d:2" for http.
    for (const auto& p : parts) {
        const std::string kw = lower(p[0]);
        if (kw == "direct") return {};
        if (pac_keyword(p[0])) {
            if (p.size() < 2) continue;
            const std::string& server = p[1];
            if (kw == "proxy" || kw == "http") return server;
            // To libcurl this prefix means TLS to the proxy itself, whatever the scheme of the URL
            // asked for.
            if (kw == "https") return "https://" + server;
            if (kw == "socks4") return "socks4a://" + server;
            return "socks5h://" + server; // SOCKS, SOCKS5: the proxy resolves the name
        }
        const std::string& e = p[0];
        const auto eq = e.find('=');
        if (eq != std::string::npos) {
            const std::string key = lower(e.substr(0, eq));
            const std::string value = e.substr(eq + 1);
            if (value.empty()) continue;
            if (key == scheme) return value;
            if (key == "socks") return "socks5h://" + value;
            continue;
        }
        return e;
    }
    // Nothing usable reads the same as DIRECT: an empty string, hence a direct connection.
    return {};
}

// "*.example.com;10.*;<local>" gives ".example.com" alone. The entries lost here still count for
// the host a run starts with, because manual_proxy() asks bypassed() first; this list serves hosts
// that libcurl decides on by itself, such as after a redirect.
std::string no_proxy_from_bypass(const std::string& bypass) {
    std::string out;
    for (std::string e : entries(bypass)) {
        if (e == "<local>") continue; // "names without a dot": libcurl has no such rule
        if (e.rfind("*.", 0) == 0) e = e.substr(1); // ".example.com": the domain's hosts
        // Tested after the leading "*." is removed, so that a plain domain pattern survives and
        // one with a further star is dropped.
        if (e.find('*') != std::string::npos) continue;
        if (!out.empty()) out += ',';
        out += e;
    }
    return out;
}

// With "<local>", "nas" goes directly and "nas.lan" does not. Host and entries are both lowered
// because glob() compares exact characters.
bool bypassed(const std::string& bypass, const std::string& raw_host) {
    const std::string host = lower(raw_host);
    for (std::string e : entries(bypass)) {
        e = lower(e);
        if (e == "<local>") {
            if (host.find('.') == std::string::npos) return true;
            continue;
        }
        for (const char* scheme : {"http://", "https://"})
            if (e.rfind(scheme, 0) == 0) e = e.substr(std::string(scheme).size());
        if (glob(e, host)) return true;
    }
    return false;
}

// A default ProxyChoice stands for a direct connection, returned for loopback, for no manual
// proxy, for a scheme without an entry and for a bypassed host.
ProxyChoice manual_proxy(const ProxySettings& settings, const std::string& scheme,
                         const std::string& host) {
    if (is_loopback_host(host) || settings.proxy.empty()) return {};
    ProxyChoice choice;
    choice.proxy = proxy_for_scheme(settings.proxy, scheme);
    if (choice.proxy.empty() || bypassed(settings.bypass, host)) return {};
    choice.no_proxy = with_loopback(no_proxy_from_bypass(settings.bypass));
    return choice;
}

// If the call fails, the settings stay at their defaults, which means no automatic configuration
// and no manual proxy.
ProxySettings user_proxy_settings() {
    ProxySettings s;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return s;
    s.auto_detect = config.fAutoDetect != FALSE;
    s.auto_config_url = wintext::narrow(config.lpszAutoConfigUrl);
    s.proxy = wintext::narrow(config.lpszProxy);
    s.bypass = wintext::narrow(config.lpszProxyBypass);
    // WinHTTP leaves these strings to the caller to free. That has to come after the copies above
    // have been made.
    if (config.lpszAutoConfigUrl) GlobalFree(config.lpszAutoConfigUrl);
    if (config.lpszProxy) GlobalFree(config.lpszProxy);
    if (config.lpszProxyBypass) GlobalFree(config.lpszProxyBypass);
    return s;
}

// Returns an empty function when there is nothing to ask, which decide_proxies() tests before it
// starts a thread. Copies of the returned function share one session, opened without a lock, so
// questions must not be asked from two threads at once.
AutoProxyAsk winhttp_auto_proxy(const ProxySettings& settings) {
    if (!settings.auto_detect && settings.auto_config_url.empty()) return {};
    struct Session {
        HINTERNET handle = nullptr;
        ~Session() {
            if (handle) WinHttpCloseHandle(handle);
        }
    };
    // Opened at the first question (a run whose hosts are all loopback asks none), held by
    // the asking thread, which may end after the run stopped waiting for it.
    auto session = std::make_shared<Session>();
    // Captured by value below: the asking thread can outlive `settings`, and the options point
    // into this string during the call.
    const std::wstring script = wintext::widen(settings.auto_config_url);
    return [session, script](const std::string& url) -> std::optional<std::string> {
        if (!session->handle) {
            session->handle = WinHttpOpen(L"Norvane-Diduviz-Free", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
            if (!session->handle) return std::nullopt;
            // Bounds the script's download: name, connection, request, each wait for data.
            WinHttpSetTimeouts(session->handle, 5000, 5000, 5000, 5000);
        }
        WINHTTP_AUTOPROXY_OPTIONS options{};
        // A script address takes precedence over auto-detection, even when both are switched on.
        if (!script.empty()) {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.c_str();
        } else {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info{};
        const std::wstring wide = wintext::widen(url);
        // No answer is not the same as an empty one: nullopt sends the host to the manual setting,
        // while an empty list means a direct connection.
        if (!WinHttpGetProxyForUrl(session->handle, wide.c_str(), &options, &info))
            return std::nullopt;
        std::string list;
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY)
            list = wintext::narrow(info.lpszProxy);
        if (info.lpszProxy) GlobalFree(info.lpszProxy);
        if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
        return list;
    };
}

// Gives one decision per key, in the order of `keys`. Questions go to a detached thread that fills
// `answers` while this function waits for a limited time; whatever is unanswered by then falls
// back to manual_proxy(). With three remote keys and two answers in time, the third follows the
// manual setting.
std::vector<std::pair<std::string, ProxyChoice>>
decide_proxies(const ProxySettings& settings, const std::vector<std::string>& keys,
               const AutoProxyAsk& ask, std::chrono::milliseconds wait) {
    auto scheme_of = [](const std::string& key) { return key.substr(0, key.find("://")); };
    auto host_of = [](const std::string& key) {
        const auto sep = key.find("://");
        return sep == std::string::npos ? key : key.substr(sep + 3);
    };

    // The index in this list is also the index in `got`. Loopback hosts are left out, so they are
    // not asked about.
    std::vector<std::string> remote;
    for (const std::string& key : keys)
        if (!is_loopback_host(host_of(key))) remote.push_back(key);

    // The answers come from a thread of its own: WinHTTP's auto-detection has no time limit
    // of its own, and a run must not wait for it longer than `wait`.
    struct Answers {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::optional<std::string>> got;
        std::size_t done = 0;
    };
    // Shared with the thread because it may still be writing after this function has returned. For
    // the same reason the thread copies `ask` and `remote` and must not refer to a local variable
    // here.
    auto answers = std::make_shared<Answers>();
    std::size_t answered = 0;
    if (ask && !remote.empty()) {
        answers->got.resize(remote.size());
        bool started = true;
        try {
            std::thread([answers, ask, remote] {
                for (std::size_t i = 0; i < remote.size(); ++i) {
                    // Stays empty when the question throws. An exception leaving the thread would
                    // end the program, and `done` has to advance even then or the wait would run
                    // to its limit.
                    std::optional<std::string> a;
                    try {
                        a = ask(remote[i] + "/");
                    } catch (...) {
                    }
                    // Locked after the question, not around it: a slow answer would otherwise keep
                    // the waiting side from waking up at its limit.
                    std::lock_guard g(answers->mutex);
                    answers->got[i] = std::move(a);
                    // Questions go in order, so the first `done` slots are final and a single
                    // count describes them.
                    answers->done = i + 1;
                    answers->cv.notify_all();
                }
            }).detach();
        } catch (...) {
            started = false; // no thread: the manual setting for every host
        }
        if (started) {
            if (wait.count() <= 0)
                wait = settings.auto_config_url.empty() ? AUTO_DETECT_WAIT : CONFIG_SCRIPT_WAIT;
            std::unique_lock g(answers->mutex);
            // The predicate covers answers that came before the wait began as well as false
            // wake-ups.
            answers->cv.wait_for(g, wait, [&] { return answers->done == remote.size(); });
            // A count taken under the lock: answers that arrive later are ignored.
            answered = answers->done;
        }
    }

    std::vector<std::pair<std::string, ProxyChoice>> out;
    for (const std::string& key : keys) {
        const std::string scheme = scheme_of(key), host = host_of(key);
        ProxyChoice choice;
        std::optional<std::string> answer;
        for (std::size_t i = 0; i < answered; ++i)
            if (remote[i] == key) {
                std::lock_guard g(answers->mutex);
                answer = answers->got[i];
            }
        if (is_loopback_host(host)) {
            // direct
        } else if (answer) {
            // An empty answer leaves the choice direct. A proxy named here is used without
            // consulting the manual bypass list; loopback alone is excepted.
            choice.proxy = proxy_from_auto_answer(*answer, scheme);
            if (!choice.proxy.empty()) choice.no_proxy = LOOPBACK_NO_PROXY;
        } else {
            choice = manual_proxy(settings, scheme, host);
        }
        out.emplace_back(key, choice);
    }
    return out;
}

} // namespace ndf
