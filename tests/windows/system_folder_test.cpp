// ping and ipconfig by their full path in the system folder: a copy planted in the current
// folder, which the ordinary search looks at before the system folder, is never run.
#include "system/process_native.h"
#include "system/system_folder.h"
#include "win_test_util.h"

using namespace ndf;
using namespace ndf::wintest;
using Outcome = NativeRun::Outcome;

namespace {

std::wstring beside_this(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path.erase(path.find_last_of(L"\\/") + 1);
    return path + name;
}

} // namespace

TEST(WinSystemFolder, ProgramsComeFromTheSystemFolder) {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    ASSERT_GT(n, 0u);
    for (const char* exe : {"ping.exe", "ipconfig.exe"}) {
        SCOPED_TRACE(exe);
        const std::string path = system_program(exe);
        EXPECT_EQ(path, narrow(std::wstring(dir, n)) + "\\" + exe);
        EXPECT_TRUE(exists(widen(path)));
    }
}

TEST(WinSystemFolder, APlantedPingInTheCurrentFolderIsPassedBy) {
    const std::wstring scratch = scratch_dir(L"planted");
    const std::wstring planted = scratch + L"\\ping.exe";
    ASSERT_TRUE(CopyFileW(beside_this(L"win_child.exe").c_str(), planted.c_str(), FALSE));
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(scratch.c_str()));

    // The bare name finds the planted copy (the test child, which exits with the code asked).
    const NativeRun bare = run_native({"ping", "exit", "7"}, 15);
    // The full path runs the system's own ping.
    const NativeRun real = run_native({system_program("ping.exe"), "127.0.0.1", "-n", "1"}, 15);

    SetCurrentDirectoryW(before);
    DeleteFileW(planted.c_str());
    RemoveDirectoryW(scratch.c_str());

    EXPECT_EQ(bare.outcome, Outcome::Finished) << bare.error;
    EXPECT_EQ(bare.returncode, 7) << "the ordinary search no longer prefers the current folder";
    ASSERT_EQ(real.outcome, Outcome::Finished) << real.error;
    EXPECT_NE((real.out + real.err).find("127.0.0.1"), std::string::npos) << real.out << real.err;
}
