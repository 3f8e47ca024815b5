// Asks a running program to end as Restart Manager does before an upgrade: every top-level
// window of the process gets WM_QUERYENDSESSION, then WM_ENDSESSION, both with
// ENDSESSION_CLOSEAPP. Prints the answers and how the process ended.
//   ndf_end_session.exe "WINDOW TITLE"
// Exit 0 when every window agreed and the process ended with exit code 0 within 2 s.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Search {
    std::wstring title;
    DWORD pid = 0;
    std::vector<HWND> windows;
};

BOOL CALLBACK find_titled(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    wchar_t text[512] = {};
    GetWindowTextW(hwnd, text, 512);
    if (IsWindowVisible(hwnd) && s->title == text) GetWindowThreadProcessId(hwnd, &s->pid);
    return s->pid == 0;
}

BOOL CALLBACK find_owned(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == s->pid) s->windows.push_back(hwnd);
    return TRUE;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ndf_end_session.exe \"WINDOW TITLE\"\n");
        return 2;
    }
    Search s;
    s.title = argv[1];
    for (int i = 0; i < 600 && s.pid == 0; ++i) {
        EnumWindows(find_titled, reinterpret_cast<LPARAM>(&s));
        if (s.pid == 0) Sleep(100);
    }
    if (s.pid == 0) {
        std::printf("no window titled as asked\n");
        return 1;
    }
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, s.pid);
    if (!process) {
        std::printf("cannot open process %lu (error %lu)\n", s.pid, GetLastError());
        return 1;
    }
    EnumWindows(find_owned, reinterpret_cast<LPARAM>(&s));

    int agreed = 0;
    for (HWND w : s.windows) {
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG,
                                10000, &answer) &&
            answer == TRUE)
            ++agreed;
    }
    std::printf("WM_QUERYENDSESSION (ENDSESSION_CLOSEAPP): TRUE from %d of the %zu top-level "
                "windows of process %lu\n",
                agreed, s.windows.size(), s.pid);
    const ULONGLONG start = GetTickCount64();
    for (HWND w : s.windows) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000,
                            &ignored);
        std::printf("WM_ENDSESSION to window %p: back after %llu ms\n", static_cast<void*>(w),
                    GetTickCount64() - start);
    }
    // Waited for longer than promised, so that a late end is reported as late, not as a hang.
    const DWORD waited = WaitForSingleObject(process, 10000);
    const ULONGLONG elapsed = GetTickCount64() - start;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (waited != WAIT_OBJECT_0) {
        std::printf("WM_ENDSESSION sent: the program is still running after %llu ms\n", elapsed);
        return 1;
    }
    std::printf("WM_ENDSESSION sent: the program ended with exit code %lu after %llu ms\n", code,
                elapsed);
    // What the program promises Restart Manager: it ends by itself within 2 s.
    const bool in_time = elapsed <= 2000;
    if (!in_time) std::printf("later than 2000 ms\n");
    return agreed == static_cast<int>(s.windows.size()) && agreed > 0 && code == 0 && in_time ? 0
                                                                                              : 1;
}
