/*
 * Exercises saving text to files and devices: replacing a whole file, writing into an existing one
 * and writing to a device. The writers return an optional failure, so EXPECT_FALSE on a call
 * checks that it succeeded. Inside a failure, a nonzero code is a system error, while code zero
 * marks a refusal by the program itself, explained in its text. Tests on files read the bytes
 * back, since a failed save must also leave the earlier contents alone. The final test registers a
 * protected file in state that outlives the call, so it has to clear it again.
 */
#include "common/program_files.h"
#include "common/win_save.h"
#include "win_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ndf;
using namespace ndf::wintest;

namespace {

// An existing empty file gives an empty string, while one that cannot be opened gives "<absent>",
// so the two cannot be confused. The bytes are not translated, which keeps CRLF visible to the
// comparisons.
std::string read_file(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<absent>";
    std::string out;
    char buf[4096];
    DWORD n = 0;
    // At the end of a file ReadFile succeeds with a count of zero, so success alone would not end
    // the loop.
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        out.append(buf, n);
    CloseHandle(h);
    return out;
}

// The names in a folder, to see that no temporary file is left beside the target.
std::vector<std::wstring> names_in(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring n = d.cFileName;
        if (n != L"." && n != L"..") names.push_back(n);
    } while (FindNextFileW(h, &d));
    FindClose(h);
    // FindFirstFileW and FindNextFileW promise no particular order, so sorting makes the list
    // comparable with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(WinSave, WholeFileNewAndReplacedLeavesNoTemporaryFile) {
    const std::wstring dir = scratch_dir(L"save");
    const std::wstring path = dir + L"\\rapport é.txt";
    EXPECT_FALSE(win_save::write_whole(path, "premier\r\n"));
    EXPECT_EQ(read_file(path), "premier\r\n");
    EXPECT_FALSE(win_save::write_whole(path, "second, plus long\r\n"));
    EXPECT_EQ(read_file(path), "second, plus long\r\n");
    // Empty text must leave a file of zero bytes; read_file would return "<absent>" if the file
    // had been removed instead.
    EXPECT_FALSE(win_save::write_whole(path, ""));
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(names_in(dir), std::vector<std::wstring>{L"rapport é.txt"});
}

TEST(WinSave, AReplacementThatCannotHappenLeavesTheOldFileWhole) {
    const std::wstring dir = scratch_dir(L"save");
    const std::wstring path = dir + L"\\export.txt";
    ASSERT_TRUE(write_file(path, "ancien"));
    // Another program holds it open without sharing deletion: it cannot be replaced.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The write has to run while the other handle is open. That handle is closed before the first
    // check on the result, so a fatal failure cannot leave the file locked.
    const auto f = win_save::write_whole(path, "nouveau");
    CloseHandle(held);
    ASSERT_TRUE(f);
    EXPECT_NE(f->code, 0u);
    // The temporary file was made and the failure came later, at the replacement, unlike the
    // missing folder case below.
    EXPECT_FALSE(f->no_temporary);
    EXPECT_EQ(read_file(path), "ancien");
    // Ours is removed. (Wine's ReplaceFileW leaves a backup of its own, "rf….tmp", where
    // Windows leaves none.)
    for (const std::wstring& n : names_in(dir))
        EXPECT_NE(n.rfind(L"~ndf-", 0), 0u) << narrow(n);
}

TEST(WinSave, NoTemporaryFileWhereTheFolderIsMissing) {
    const std::wstring dir = scratch_dir(L"save");
    const auto f = win_save::write_whole(dir + L"\\absent\\x.txt", "x");
    ASSERT_TRUE(f);
    // The temporary file is made beside the target, so a missing folder already fails there,
    // before any replacement is tried.
    EXPECT_TRUE(f->no_temporary);
    EXPECT_EQ(f->code, DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(WinSave, ALinkIsFollowedToItsTarget) {
    const std::wstring dir = scratch_dir(L"save");
    const std::wstring target = dir + L"\\cible.txt", link = dir + L"\\lien.txt";
    ASSERT_TRUE(write_file(target, "ancien"));
    // Windows normally requires a privilege or developer mode to create symbolic links, so a
    // refusal skips the test instead of failing it.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), 0))
        GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
    {
        // Wine 8 reports the link made, but it leads nowhere once opened (its target is kept
        // as a Windows path, which the host cannot follow): there the branch cannot be shown.
        HANDLE h = CreateFileW(link.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            GTEST_SKIP() << "the link made here cannot be opened (error " << GetLastError() << ")";
        wchar_t name[MAX_PATH + 1];
        const DWORD n = GetFinalPathNameByHandleW(h, name, MAX_PATH + 1, FILE_NAME_NORMALIZED);
        CloseHandle(h);
        if (n == 0 || std::wstring(name, n).find(L"cible.txt") == std::wstring::npos)
            GTEST_SKIP() << "this system does not name a link by its target once opened";
    }
    EXPECT_FALSE(win_save::write_whole(link, "nouveau"));
    EXPECT_EQ(read_file(target), "nouveau") << "written through the link, not in its place";
    EXPECT_EQ(read_file(link), "nouveau");
}

TEST(WinSave, InPlaceLongerAndShorterAndOnlyOnADiskFile) {
    const std::wstring dir = scratch_dir(L"save");
    const std::wstring path = dir + L"\\rapport.txt";
    ASSERT_TRUE(write_file(path, "court"));
    EXPECT_FALSE(win_save::write_in_place(path, "bien plus long qu'avant"));
    EXPECT_EQ(read_file(path), "bien plus long qu'avant");
    // The file must also be cut to its new length: 4 bytes written over 23 would otherwise leave
    // "bref plus long qu'avant".
    EXPECT_FALSE(win_save::write_in_place(path, "bref"));
    EXPECT_EQ(read_file(path), "bref");
    // Writing in place needs a file that already exists and does not create one.
    const auto missing = win_save::write_in_place(dir + L"\\absent.txt", "x");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, DWORD(ERROR_FILE_NOT_FOUND));
    const auto device = win_save::write_in_place(L"NUL", "x");
    ASSERT_TRUE(device);
    // NUL is not a disk file, so it is refused without a system error, and only the text carries
    // the reason.
    EXPECT_EQ(device->code, 0u);
    EXPECT_FALSE(device->text.empty());
}

TEST(WinSave, DevicesAreWrittenAsTheyAre) {
    EXPECT_FALSE(win_save::write_device(L"NUL", "rapport\r\n"));
    const auto none = win_save::write_device(L"\\\\.\\pipe\\ndf-nobody-listens", "x");
    ASSERT_TRUE(none);
    EXPECT_NE(none->code, 0u);
}

TEST(WinSave, NoWriteEverLandsOnTheProgramsOwnFiles) {
    const std::wstring dir = scratch_dir(L"save");
    const std::wstring vault = dir + L"\\passwords.db";
    ASSERT_TRUE(write_file(vault, "SQLite format 3"));
    // This must come before the array below, because its initialisers already perform the four
    // writes.
    set_program_files({narrow(vault)});
    struct Case {
        const char* what;
        std::optional<win_save::Failure> got;
    } cases[] = {
        {"whole", win_save::write_whole(vault, "en clair")},
        {"other spelling", win_save::write_whole(dir + L"\\PASSWORDS.DB", "en clair")},
        {"in place", win_save::write_in_place(vault, "en clair")},
        {"device path", win_save::write_device(vault, "en clair")},
    };
    // Cleared before the loop, since a fatal assertion there returns from the test and would leave
    // the vault registered for later tests.
    set_program_files({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.got);
        EXPECT_EQ(c.got->code, 0u);
        EXPECT_NE(c.got->text.find(L"est un fichier du programme"), std::wstring::npos);
    }
    EXPECT_EQ(read_file(vault), "SQLite format 3");
}
