// A child program for the runner's tests: each mode writes, exits, waits or starts a
// grandchild in a known way. Raw WriteFile, so no runtime translates line ends.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

void put(DWORD which, const std::string& bytes) {
    DWORD n = 0;
    WriteFile(GetStdHandle(which), bytes.data(), DWORD(bytes.size()), &n, nullptr);
}

// Starts this program again in mode "sleep", and writes its id to pid_file.
bool start_grandchild(const wchar_t* pid_file, bool inherit) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 60000";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!inherit) {
        // Wine hands a child its parent's standard handles unless told otherwise.
        si.dwFlags = STARTF_USESTDHANDLES;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit,
                        inherit ? 0 : DETACHED_PROCESS, nullptr, nullptr, &si, &pi))
        return false;
    const std::string pid = std::to_string(pi.dwProcessId);
    HANDLE f = CreateFileW(pid_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(f, pid.data(), DWORD(pid.size()), &n, nullptr);
    CloseHandle(f);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"out-err") {
        put(STD_OUTPUT_HANDLE, "sortie 1\r\nsortie 2\r\n");
        put(STD_ERROR_HANDLE, "erreur\n");
        return 0;
    }
    if (mode == L"only-err") {
        put(STD_ERROR_HANDLE, "rien en sortie\r\n");
        return 0;
    }
    if (mode == L"exit" && argc > 2) {
        put(STD_OUTPUT_HANDLE, "avant la fin\r\n");
        put(STD_ERROR_HANDLE, "code voulu\r\n");
        return _wtoi(argv[2]);
    }
    if (mode == L"bytes") {
        put(STD_OUTPUT_HANDLE, "caf\x82 \x85 l\xFFmain\r\n");
        put(STD_ERROR_HANDLE, "\x82\x85\xFF");
        return 0;
    }
    if (mode == L"args") {
        // Each argument as the C runtime split it, between brackets, in code page 850 as a
        // console program of a French system prints it.
        for (int i = 2; i < argc; ++i) {
            const int n = WideCharToMultiByte(850, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
            std::string s(n > 0 ? n - 1 : 0, '\0');
            WideCharToMultiByte(850, 0, argv[i], -1, s.data(), n, nullptr, nullptr);
            put(STD_OUTPUT_HANDLE, "[" + s + "]\n");
        }
        return 0;
    }
    if (mode == L"flood" && argc > 2) {
        // More than a pipe holds, on both streams in turn.
        const long total = _wtol(argv[2]);
        const std::string out_chunk(4096, 'o'), err_chunk(4096, 'e');
        for (long done = 0; done < total; done += 4096) {
            put(STD_OUTPUT_HANDLE, out_chunk);
            put(STD_ERROR_HANDLE, err_chunk);
        }
        return 3;
    }
    if (mode == L"sleep" && argc > 2) {
        Sleep(DWORD(_wtol(argv[2])));
        return 0;
    }
    if (mode == L"spawn-and-hang" && argc > 2) {
        // A grandchild holding the pipes, then a child that outlives any time-out.
        if (!start_grandchild(argv[2], TRUE)) return 10;
        put(STD_OUTPUT_HANDLE, "deja ecrit\r\n");
        Sleep(60000);
        return 0;
    }
    if (mode == L"spawn-and-leave" && argc > 2) {
        // A grandchild without the pipes, left running while the child exits at once.
        if (!start_grandchild(argv[2], FALSE)) return 10;
        put(STD_OUTPUT_HANDLE, "fini\r\n");
        return 0;
    }
    put(STD_ERROR_HANDLE, "unknown mode\n");
    return 99;
}
