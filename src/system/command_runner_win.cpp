// hidden_run on Windows: CreateProcessW with no console window and a hidden start-up record,
// the child in a job object so that a time-out (or the end of the run) ends everything it
// started, and one reader thread per pipe. Plain Win32, no Qt.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include "system/process_native.h"

#include "common/system_error.h"
#include "common/win_text.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ndf {

namespace {

using Clock = std::chrono::steady_clock;

using wintext::narrow;
using wintext::widen;

// Console programs print in the OEM code page of a French system, 850.
std::string from_cp850(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int n =
        MultiByteToWideChar(850, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(850, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
    return narrow(w);
}

// "[WinError N] message", the message with its code.
std::string system_message(DWORD code) {
    return "[WinError " + std::to_string(code) + "] " + win_error_text(code);
}

// The usual rules of the C runtime's argument parser: an argument that is empty or holds a
// blank or a tab is quoted; backslashes are doubled only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    const bool quote = arg.empty() || arg.find_first_of(L" \t") != std::wstring::npos;
    if (quote) line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(quote ? backslashes * 2 : backslashes, L'\\');
    if (quote) line += L'"';
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h) CloseHandle(h);
        h = nullptr;
    }
    explicit operator bool() const { return h != nullptr; }
};

// Reads one pipe to its end on a thread of its own and says when it is done.
class PipeReader {
public:
    explicit PipeReader(HANDLE pipe) : pipe_(pipe) {
        thread_ = std::thread([this] {
            char buf[4096];
            DWORD n = 0;
            while (ReadFile(pipe_, buf, sizeof buf, &n, nullptr) && n > 0)
                data_.append(buf, n);
            std::lock_guard lock(mutex_);
            done_ = true;
            cv_.notify_all();
        });
    }
    ~PipeReader() {
        if (thread_.joinable()) thread_.join();
    }
    bool wait_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return cv_.wait_until(lock, deadline, [this] { return done_; });
    }
    std::string take() {
        if (thread_.joinable()) thread_.join();
        return std::move(data_);
    }

private:
    HANDLE pipe_;
    std::string data_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// The process-creation settings, made once and only read afterwards: no console window, and
// any window the child opens starts hidden.
constexpr DWORD CREATION_FLAGS = CREATE_NO_WINDOW;
const STARTUPINFOW& hidden_startup() {
    static const STARTUPINFOW record = [] {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        return si;
    }();
    return record;
}

// « Impossible de lancer « prog » : texte (erreur N) », as on other systems: the user learns
// which program is missing, not only a code.
NativeRun start_failed(const std::string& program, DWORD code) {
    NativeRun r;
    r.outcome = NativeRun::Outcome::StartFailed;
    r.error = "Impossible de lancer « " + program + " » : " + win_error_text(code) + " (erreur " +
              std::to_string(code) + ")";
    return r;
}

NativeRun failed(NativeRun::Outcome outcome, DWORD code) {
    NativeRun r;
    r.outcome = outcome;
    r.error = system_message(code);
    return r;
}

} // namespace

NativeRun run_native(const std::vector<std::string>& cmd, int timeout_s) {
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);

    std::wstring line;
    for (const auto& a : cmd)
        append_quoted(line, widen(a));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
    if (!CreatePipe(&out_r, &out_w, &inherit, 0))
        return failed(NativeRun::Outcome::Failed, GetLastError());
    Handle out_read(out_r), out_write(out_w);
    if (!CreatePipe(&err_r, &err_w, &inherit, 0))
        return failed(NativeRun::Outcome::Failed, GetLastError());
    Handle err_read(err_r), err_write(err_w);
    SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
    Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
    if (!null_in) return failed(NativeRun::Outcome::Failed, GetLastError());

    // Only this call's own handles go to its child, even while other runs are starting.
    HANDLE inherited[3] = {null_in.h, out_write.h, err_write.h};
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<char> attr_buf(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size))
        return failed(NativeRun::Outcome::Failed, GetLastError());
    struct AttrGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST a;
        ~AttrGuard() { DeleteProcThreadAttributeList(a); }
    } attr_guard{attrs};
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr))
        return failed(NativeRun::Outcome::Failed, GetLastError());

    // A copy of the shared start-up record: only the copy gets this call's handles.
    STARTUPINFOEXW si{};
    si.StartupInfo = hidden_startup();
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.h;
    si.StartupInfo.hStdOutput = out_write.h;
    si.StartupInfo.hStdError = err_write.h;
    si.lpAttributeList = attrs;

    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return failed(NativeRun::Outcome::Failed, GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> mutable_line(line.begin(), line.end());
    mutable_line.push_back(L'\0');
    if (!CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE,
                        CREATION_FLAGS | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        nullptr, &si.StartupInfo, &pi))
        return start_failed(cmd.at(0), GetLastError());
    Handle process(pi.hProcess), thread(pi.hThread);
    // In the job before it runs a single instruction, so nothing it starts can escape.
    if (!AssignProcessToJobObject(job.h, process.h)) {
        const DWORD code = GetLastError();
        TerminateProcess(process.h, 1);
        return failed(NativeRun::Outcome::Failed, code);
    }
    ResumeThread(thread.h);
    thread.reset();
    // The child holds its own copies now; ours would keep the pipes open for ever.
    out_write.reset();
    err_write.reset();
    null_in.reset();

    NativeRun run;
    {
        PipeReader out(out_read.h), err(err_read.h);
        const auto left = [&] {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            return static_cast<DWORD>(ms > 0 ? ms : 0);
        };
        bool in_time = WaitForSingleObject(process.h, left()) == WAIT_OBJECT_0;
        in_time = in_time && out.wait_until(deadline) && err.wait_until(deadline);
        if (!in_time) {
            TerminateJobObject(job.h, 1);
            WaitForSingleObject(process.h, INFINITE);
        }
        // Ends whatever the child left running, so the pipes close and the readers finish.
        job.reset();
        run.out = from_cp850(out.take());
        run.err = from_cp850(err.take());
        if (!in_time) {
            NativeRun timed;
            timed.outcome = NativeRun::Outcome::TimedOut;
            return timed;
        }
    }
    DWORD code = 1;
    GetExitCodeProcess(process.h, &code);
    run.outcome = NativeRun::Outcome::Finished;
    run.returncode = static_cast<int>(code);
    return run;
}

} // namespace ndf
