#include "system/process_native.h"
#include "win_test_util.h"

#include <thread>
#include <vector>

using namespace ndf;
using namespace ndf::wintest;
using Outcome = NativeRun::Outcome;

namespace {

// The test child sits beside this executable.
std::string child() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path.erase(path.find_last_of(L"\\/") + 1);
    return narrow(path + L"win_child.exe");
}

std::string read_text(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    char buf[64];
    DWORD n = 0;
    ReadFile(h, buf, sizeof buf, &n, nullptr);
    CloseHandle(h);
    return std::string(buf, n);
}

// Waits (bounded) for the process to be gone; true when it is.
bool ends(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool gone = WaitForSingleObject(h, 10000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return gone;
}

} // namespace

TEST(WinRunner, StreamsExitCodesAndArguments) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    } cases[] = {
        {{"out-err"}, 0, "sortie 1\r\nsortie 2\r\n", "erreur\n"},
        {{"only-err"}, 0, "", "rien en sortie\r\n"},
        {{"exit", "7"}, 7, "avant la fin\r\n", "code voulu\r\n"},
        {{"exit", "255"}, 255, "avant la fin\r\n", "code voulu\r\n"},
        // Code page 850: 0x82 is é, 0x85 is à, 0xFF the no-break space.
        {{"bytes"}, 0, "caf\u00e9 \u00e0 l\u00a0main\r\n", "\u00e9\u00e0\u00a0"},
        // Quoted the way the C runtime splits them back.
        {{"args", "un deux", "", "a\"b", "c:\\dir\\", "tab\there", "x\\\\\"y", "plain"},
         0,
         "[un deux]\n[]\n[a\"b]\n[c:\\dir\\]\n[tab\there]\n[x\\\\\"y]\n[plain]\n",
         ""},
        // UTF-8 in, the child's code page 850 back: both conversions of the runner.
        {{"args", "été à l'île", "Ça coûte ½ £"}, 0, "[été à l'île]\n[Ça coûte ½ £]\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> cmd{child()};
        cmd.insert(cmd.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.front());
        const NativeRun r = run_native(cmd, 20);
        ASSERT_EQ(r.outcome, Outcome::Finished) << r.error;
        EXPECT_EQ(r.returncode, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// The program named, then the program's own French for the code, then the code.
TEST(WinRunner, ProgramThatCannotStartIsNamedWithTheReasonAndCode) {
    const std::string not_found = "fichier introuvable (erreur 2)";
    // Windows says 3 (path not found) for a missing folder, Wine 2.
    struct Case {
        std::string program;
        std::vector<std::string> reasons;
    } cases[] = {
        {"ndf-no-such-program", {not_found}},
        {"C:\\no\\such\\folder\\prog.exe", {not_found, "chemin introuvable (erreur 3)"}},
    };
    for (const Case& c : cases) {
        const NativeRun r = run_native({c.program, "x"}, 5);
        EXPECT_EQ(r.outcome, Outcome::StartFailed) << c.program;
        bool known = false;
        for (const std::string& reason : c.reasons)
            known = known || r.error == "Impossible de lancer « " + c.program + " » : " + reason;
        EXPECT_TRUE(known) << r.error;
        EXPECT_TRUE(r.out.empty() && r.err.empty());
    }
    // Not a program at all: a text file under an .exe name.
    const std::wstring dir = scratch_dir(L"runner");
    const std::string fake = narrow(dir + L"\\fake.exe");
    ASSERT_TRUE(write_file(dir + L"\\fake.exe", "not a program"));
    const NativeRun r = run_native({fake}, 5);
    EXPECT_EQ(r.outcome, Outcome::StartFailed);
    const std::string head = "Impossible de lancer « " + fake + " » : ";
    EXPECT_EQ(r.error.rfind(head, 0), 0u) << r.error;
    EXPECT_NE(r.error.find(" (erreur "), std::string::npos) << r.error;
}

TEST(WinRunner, MoreThanAPipeHoldsOnBothStreams) {
    const NativeRun r = run_native({child(), "flood", "1048576"}, 60);
    ASSERT_EQ(r.outcome, Outcome::Finished) << r.error;
    EXPECT_EQ(r.returncode, 3);
    EXPECT_EQ(r.out.size(), 1048576u);
    EXPECT_EQ(r.err.size(), 1048576u);
    EXPECT_EQ(r.out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(r.err.find_first_not_of('e'), std::string::npos);
}

TEST(WinRunner, TimeOutEndsTheChildAndItsChildren) {
    const std::wstring dir = scratch_dir(L"runner");
    const std::wstring pid_file = dir + L"\\grandchild.pid";
    const ULONGLONG start = GetTickCount64();
    // Five seconds: Wine may take more than one to start the child and its grandchild on a
    // loaded machine, and the grandchild must be there when the time-out ends the run.
    const NativeRun r = run_native({child(), "spawn-and-hang", narrow(pid_file)}, 5);
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    EXPECT_TRUE(r.out.empty()) << "what it wrote before is dropped";
    EXPECT_LT(took, 15000u) << "the run ends at its time-out, not with the child";
    const std::string pid = read_text(pid_file);
    ASSERT_FALSE(pid.empty()) << "the child started its grandchild";
    EXPECT_TRUE(ends(DWORD(std::stoul(pid)))) << "grandchild " << pid << " still runs";
}

TEST(WinRunner, WhatTheChildLeftRunningEndsWithTheRun) {
    const std::wstring dir = scratch_dir(L"runner");
    const std::wstring pid_file = dir + L"\\grandchild.pid";
    const NativeRun r = run_native({child(), "spawn-and-leave", narrow(pid_file)}, 20);
    ASSERT_EQ(r.outcome, Outcome::Finished) << r.error;
    EXPECT_EQ(r.out, "fini\r\n");
    const std::string pid = read_text(pid_file);
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(ends(DWORD(std::stoul(pid)))) << "grandchild " << pid << " still runs";
}

TEST(WinRunner, RunsAtTheSameTimeKeepTheirOwnPipes) {
    std::vector<NativeRun> results(6);
    std::vector<std::jthread> threads; // joined even when a later one cannot be made
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            results[i] = run_native({child(), "exit", std::to_string(i + 1)}, 30);
        });
    for (std::jthread& t : threads)
        t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].outcome, Outcome::Finished) << results[i].error;
        EXPECT_EQ(results[i].returncode, int(i + 1));
        EXPECT_EQ(results[i].out, "avant la fin\r\n");
        EXPECT_EQ(results[i].err, "code voulu\r\n");
    }
}

TEST(WinRunner, BareNamesAreFoundByTheSystemsSearch) {
    // Beside the program first, then the system folders; ".exe" is implied.
    const NativeRun own = run_native({"win_child", "exit", "4"}, 20);
    ASSERT_EQ(own.outcome, Outcome::Finished) << own.error;
    EXPECT_EQ(own.returncode, 4);

    // The commands the program itself runs, as the prefix provides them.
    const NativeRun flush = run_native({"ipconfig", "/flushdns"}, 15);
    EXPECT_EQ(flush.outcome, Outcome::Finished) << flush.error;
    const NativeRun ping = run_native({"ping", "127.0.0.1", "-n", "1"}, 15);
    ASSERT_EQ(ping.outcome, Outcome::Finished) << ping.error;
    EXPECT_NE((ping.out + ping.err).find("127.0.0.1"), std::string::npos) << ping.out << ping.err;
}
