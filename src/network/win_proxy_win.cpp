// The user's proxy setting through WinHTTP; the parsing is plain C++.
#include "network/win_proxy.h"

#include "common/win_text.h"

#include <windows.h>
#include <winhttp.h>

#include <cctype>
#include <vector>

namespace ndf {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Entries separated by ";" or white space, as Windows writes and reads them.
std::vector<std::string> entries(const std::string& list) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : list) {
        if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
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
        if (value.empty()) continue;
        if (key == scheme) return value;
        if (key == "socks" && socks.empty()) socks = value;
    }
    if (!any.empty()) return any;
    // Windows sends every scheme without an entry of its own through the SOCKS proxy.
    if (!socks.empty()) return socks.find("://") == std::string::npos ? "socks4://" + socks : socks;
    return {};
}

std::string no_proxy_from_bypass(const std::string& bypass) {
    std::string out;
    for (std::string e : entries(bypass)) {
        if (e == "<local>") continue; // "names without a dot": libcurl has no such rule
        if (e.rfind("*.", 0) == 0) e = e.substr(1); // ".example.com": the domain's hosts
        if (e.find('*') != std::string::npos) continue;
        if (!out.empty()) out += ',';
        out += e;
    }
    return out;
}

ProxyChoice user_proxy(const std::string& scheme) {
    ProxyChoice choice;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return choice;
    if (config.lpszProxy && *config.lpszProxy) {
        choice.proxy = proxy_for_scheme(wintext::narrow(config.lpszProxy), scheme);
        if (!choice.proxy.empty() && config.lpszProxyBypass)
            choice.no_proxy = no_proxy_from_bypass(wintext::narrow(config.lpszProxyBypass));
    }
    if (config.lpszAutoConfigUrl) GlobalFree(config.lpszAutoConfigUrl);
    if (config.lpszProxy) GlobalFree(config.lpszProxy);
    if (config.lpszProxyBypass) GlobalFree(config.lpszProxyBypass);
    return choice;
}

} // namespace ndf
