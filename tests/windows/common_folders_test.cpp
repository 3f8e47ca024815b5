/*
 * Checks how environment variables are read and how the temporary, application-data and Windows
 * folders follow from them, then how missing folders are made. The folder rules take a lookup
 * function, so the fallback order is tested against maps held in memory. Other tests change the
 * real process environment through ScopedEnv and read it back through process_env. The last test
 * works on disk and turns the returned Windows error codes into text.
 */
#include "common/system_error.h"
#include "common/win_folders.h"
#include "win_test_util.h"

#include <map>

using namespace ndf;
using namespace ndf::wintest;

namespace {

// A fake environment: names missing from the map are unset.
winfs::EnvLookup fake_env(std::map<std::wstring, std::wstring> vars) {
    // The lambda takes the map over by move, so the lookup stays valid after fake_env returns.
    // Keys match by exact case, unlike process_env, so the tables must spell names as the code
    // asks for them.
    return [vars = std::move(vars)](std::wstring_view name) -> std::optional<std::wstring> {
        auto it = vars.find(std::wstring(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// With no variable set, profile_folder has to find the account's folder by other means. That
// result is the expected base wherever USERPROFILE gives nothing.
std::wstring account_profile() {
    return winfs::profile_folder(fake_env({}));
}

} // namespace

TEST(WinEnv, TellsEmptyFromUnsetAndIgnoresCase) {
    {
        // A null value means unset, while L"" means set to nothing. The braces end each ScopedEnv
        // before the next one takes the same name.
        ScopedEnv unset(L"NDF_PROBE_VAR", nullptr);
        EXPECT_FALSE(process_env(L"NDF_PROBE_VAR").has_value());
    }
    {
        ScopedEnv empty(L"NDF_PROBE_VAR", L"");
        const auto v = process_env(L"NDF_PROBE_VAR");
        ASSERT_TRUE(v.has_value()) << "an empty variable is set";
        EXPECT_EQ(*v, L"");
    }
    {
        // The emoji takes two UTF-16 units, so this also checks that a surrogate pair comes back
        // whole.
        ScopedEnv mixed(L"Ndf_Probe_Var", L"C:\\été\\😀");
        const auto v = process_env(L"NDF_PROBE_VAR");
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, L"C:\\été\\😀");
    }
    {
        // Far longer than MAX_PATH (260), so a read into a fixed path-sized buffer would fail
        // here.
        const std::wstring big(20000, L'x');
        ScopedEnv large(L"NDF_PROBE_VAR", big.c_str());
        EXPECT_EQ(process_env(L"NDF_PROBE_VAR").value_or(L""), big);
    }
}

TEST(WinFolders, TempFolderDropsTheTrailingSeparator) {
    struct Case {
        const wchar_t* tmp;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\ndf\\temp\\", L"C:\\ndf\\temp"},
        {L"C:\\ndf\\temp", L"C:\\ndf\\temp"},
        {L"C:\\ndf\\.\\a\\..\\temp", L"C:\\ndf\\temp"},
        {L"C:\\ndf\\Été temp", L"C:\\ndf\\Été temp"},
        {L"C:\\", L"C:\\"}, // a drive root stays a root, never the drive-relative "C:"
    };
    // The third row shows the path being normalised: "." disappears and "a\.." cancels out, which
    // leaves C:\ndf\temp.
    for (const Case& c : cases) {
        ScopedEnv tmp(L"TMP", c.tmp);
        EXPECT_EQ(narrow(winfs::temp_folder()), narrow(c.expected)) << narrow(c.tmp);
    }
}

TEST(WinFolders, TempFolderOfThePrefixIsAbsoluteAndExists) {
    const std::wstring t = winfs::temp_folder();
    // Three characters is the shortest absolute drive path, such as "C:\". Stopping here keeps
    // t[1] and t.back() within the string.
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[1], L':');
    EXPECT_NE(t.back(), L'\\');
    const DWORD attrs = GetFileAttributesW(t.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without this stop a missing folder would pass
    // the directory test below.
    ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES) << narrow(t);
    EXPECT_TRUE(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(WinFolders, AppDataFallsBackInOrder) {
    const std::wstring profile = account_profile();
    ASSERT_FALSE(profile.empty()) << "the account has a profile folder";
    struct Case {
        const char* what;
        std::map<std::wstring, std::wstring> env;
        std::wstring expected;
    } cases[] = {
        {"APPDATA wins",
         {{L"APPDATA", L"C:\\a"}, {L"LOCALAPPDATA", L"C:\\l"}, {L"USERPROFILE", L"C:\\p"}},
         L"C:\\a"},
        {"APPDATA empty", {{L"APPDATA", L""}, {L"LOCALAPPDATA", L"C:\\l"}}, L"C:\\l"},
        {"APPDATA unset", {{L"LOCALAPPDATA", L"C:\\l"}}, L"C:\\l"},
        {"both empty",
         {{L"APPDATA", L""}, {L"LOCALAPPDATA", L""}, {L"USERPROFILE", L"C:\\p"}},
         L"C:\\p\\AppData\\Roaming"},
        {"profile with a trailing separator",
         {{L"USERPROFILE", L"C:\\p\\"}},
         L"C:\\p\\AppData\\Roaming"},
        {"profile at a drive root", {{L"USERPROFILE", L"D:\\"}}, L"D:\\AppData\\Roaming"},
        {"no variable at all", {}, profile + L"\\AppData\\Roaming"},
        {"USERPROFILE empty", {{L"USERPROFILE", L""}}, profile + L"\\AppData\\Roaming"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(narrow(winfs::appdata_base(fake_env(c.env))), narrow(c.expected)) << c.what;
}

TEST(WinFolders, AccountProfileMatchesThePrefix) {
    // Wine keeps profiles under C:\users; its own USERPROFILE names the same folder.
    const std::wstring profile = account_profile();
    const auto env = process_env(L"USERPROFILE");
    ASSERT_TRUE(env.has_value());
    // Windows paths ignore case, so the comparison does too (TRUE). The -1 lengths mean that both
    // strings end at their NUL.
    EXPECT_EQ(CompareStringOrdinal(profile.c_str(), -1, env->c_str(), -1, TRUE), CSTR_EQUAL)
        << narrow(profile) << " vs " << narrow(*env);
    // The real environment goes through the same rule as the maps. "?" cannot be a folder, so an
    // unset APPDATA fails the check instead of matching an empty result.
    EXPECT_EQ(narrow(winfs::appdata_base(process_env)),
              narrow(process_env(L"APPDATA").value_or(L"?")));
}

TEST(WinFolders, WindowsFolderVariableAnswersInAnyCase) {
    // The cleaner reads WINDIR; Windows itself spells it "windir", which is why the Qt
    // side's environment snapshot keys names in upper case on Windows.
    wchar_t sys[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(sys, MAX_PATH), 0u);
    for (const wchar_t* name : {L"WINDIR", L"windir", L"WinDir"}) {
        // An unset variable becomes an empty string here, which cannot equal the Windows folder,
        // so a missed spelling fails.
        const std::wstring w = process_env(name).value_or(L"");
        EXPECT_EQ(CompareStringOrdinal(w.c_str(), -1, sys, -1, TRUE), CSTR_EQUAL)
            << narrow(name) << ": " << narrow(w);
    }
    {
        // Removed under one spelling and asked for under another: both must reach the same
        // variable.
        ScopedEnv gone(L"windir", nullptr);
        EXPECT_FALSE(process_env(L"WINDIR").has_value());
    }
    {
        ScopedEnv empty(L"windir", L"");
        EXPECT_EQ(process_env(L"WINDIR").value_or(L"?"), L"") << "set but empty stays empty";
    }
}

// The data folder is made with every missing parent; when it cannot be, the reason is
// Windows' own code, said in French by the helper of the file errors.
TEST(WinFolders, MakeFoldersGivesTheCodeOfWhatStoppedIt) {
    const std::wstring dir = scratch_dir(L"mkdirs");
    EXPECT_EQ(winfs::make_folders(dir + L"\\a\\b\\c"), 0u);
    EXPECT_TRUE(exists(dir + L"\\a\\b\\c"));
    // An existing folder counts as success, even with a trailing separator, so callers may repeat
    // the call.
    EXPECT_EQ(winfs::make_folders(dir + L"\\a\\b\\c\\"), 0u) << "already there";
    EXPECT_EQ(winfs::make_folders(dir + L"/a/d"), 0u) << "forward slashes";
    EXPECT_TRUE(exists(dir + L"\\a\\d"));

    ASSERT_TRUE(write_file(dir + L"\\fichier", "x"));
    // A file holding the wanted name must not pass for a folder that is already there.
    const unsigned long in_the_way = winfs::make_folders(dir + L"\\fichier");
    EXPECT_EQ(in_the_way, static_cast<unsigned long>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(win_error_text(in_the_way), "un fichier du même nom existe déjà");
    const unsigned long under_a_file = winfs::make_folders(dir + L"\\fichier\\Norvane\\data");
    // Only a failure is required here, not a given code, and nothing may be created below the
    // file.
    EXPECT_NE(under_a_file, 0u);
    EXPECT_FALSE(exists(dir + L"\\fichier\\Norvane"));

    // A drive that does not exist.
    const unsigned long no_drive = winfs::make_folders(L"Q:\\Norvane\\data");
    // This relies on the machine having no Q: drive.
    EXPECT_NE(no_drive, 0u);
    EXPECT_NE(win_error_text(no_drive), "");
}
