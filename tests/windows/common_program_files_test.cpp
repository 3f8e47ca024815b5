#include "common/program_files.h"
#include "common/system_error.h"
#include "win_test_util.h"

using namespace ndf;
using namespace ndf::wintest;

// The vault, its journal not made yet and the program, each met under another spelling:
// compared by volume serial and file ID, or by folder and name in any case.
TEST(WinProgramFiles, TheProgramsOwnFilesAreKnownUnderAnySpelling) {
    const std::wstring dir = scratch_dir(L"own");
    ASSERT_TRUE(CreateDirectoryW((dir + L"\\data").c_str(), nullptr));
    const std::wstring db = dir + L"\\data\\passwords.db";
    ASSERT_TRUE(write_file(db, "SQLite format 3"));
    ASSERT_TRUE(write_file(dir + L"\\other.txt", "x"));
    ASSERT_TRUE(CreateHardLinkW((dir + L"\\same.txt").c_str(), db.c_str(), nullptr));
    const std::vector<std::string> own = {narrow(db), narrow(db + L"-journal")};
    const struct {
        std::wstring path;
        bool own;
    } cases[] = {
        {db, true},
        {dir + L"\\DATA\\Passwords.DB", true},
        {dir + L"\\data\\..\\data\\passwords.db", true},
        {dir + L"/data/passwords.db", true},
        {dir + L"\\same.txt", true},                   // a hard link to the vault
        {dir + L"\\data\\passwords.db-journal", true}, // not made yet
        {dir + L"\\data\\PASSWORDS.DB-JOURNAL", true},
        {dir + L"\\data\\passwords.txt", false},
        {dir + L"\\other.txt", false},
        {dir + L"\\passwords.db", false},
        {dir + L"\\absent\\passwords.db", false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(is_program_file(narrow(k.path), own), k.own) << narrow(k.path);
}

TEST(WinSystemError, TheCodesTheProgramMeetsAreSaidInFrench) {
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "fichier introuvable"},
        {ERROR_PATH_NOT_FOUND, "chemin introuvable"},
        {ERROR_ACCESS_DENIED, "accès refusé"},
        {ERROR_BAD_EXE_FORMAT, "programme Windows non valide"},
        {ERROR_DISK_FULL, "plus de place sur le disque"},
        {ERROR_HANDLE_DISK_FULL, "plus de place sur le disque"},
        {ERROR_WRITE_PROTECT, "support protégé en écriture"},
        {ERROR_SHARING_VIOLATION, "fichier utilisé par un autre programme"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(win_error_text(k.code), k.text) << k.code;
    // Others in the system's own words (FormatMessageW's, in the language of Windows),
    // without their line end or full stop, never empty.
    wchar_t* buffer = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, ERROR_INVALID_PARAMETER, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    ASSERT_TRUE(buffer);
    const std::string system = narrow(buffer);
    LocalFree(buffer);
    const std::string other = win_error_text(ERROR_INVALID_PARAMETER);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(system.rfind(other, 0), 0u) << other << " / " << system;
    EXPECT_NE(other.back(), '.');
    EXPECT_EQ(other.find('\n'), std::string::npos);
    EXPECT_EQ(errno_text(ENOSPC), "plus de place sur le disque");
}
