/*
 * Builds folder trees of known sizes on disk, runs clean_root over them and compares the returned
 * counts with what is really left. The helpers look at the disk through the Windows API, so a
 * wrong count and a wrong deletion show up separately. Files are opened without delete sharing or
 * marked read-only before a run, because those states decide what the run may remove. Two further
 * tests only ask root_refusal about dangerous roots, and the last one checks that clean_root
 * itself refuses a root and leaves the counts at zero.
 */
#include "system/clean_walk.h"
#include "win_test_util.h"

#include <atomic>
#include <vector>

using namespace ndf;
using namespace ndf::wintest;

namespace {

// Creates the files first and the extra folders after them, so an entry of dirs may sit inside a
// folder that a file name brought into being. The root must already exist, since only folders
// below it are made. Returns root so that a test can build and name its tree in one expression.
std::wstring make_tree(const std::wstring& root,
                       const std::vector<std::pair<std::wstring, size_t>>& files,
                       const std::vector<std::wstring>& dirs = {}) {
    for (const auto& [name, size] : files) {
        const std::wstring path = root + L"\\" + name;
        // CreateDirectoryW makes one level at a time, so every prefix ending before a backslash is
        // created from the top down: a\b\c\deep.bin gives a, then a\b, then a\b\c. The search
        // starts past the root's own separator, and a plain file name skips the loop. The result
        // is ignored because an earlier file may have made the same folder.
        for (size_t at = path.find(L'\\', root.size() + 1); at != std::wstring::npos;
             at = path.find(L'\\', at + 1))
            CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
        EXPECT_TRUE(write_file(path, std::string(size, 'x'))) << narrow(path);
    }
    // Unlike the parents above, a folder listed here must be new and its parent must exist,
    // otherwise the expectation fails.
    for (const std::wstring& d : dirs)
        EXPECT_TRUE(CreateDirectoryW((root + L"\\" + d).c_str(), nullptr)) << narrow(d);
    return root;
}

// A folder that is missing or cannot be listed gives false, so a true result also proves that the
// folder still exists.
bool is_empty_dir(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool empty = true;
    do {
        const std::wstring n = fd.cFileName;
        // The . and .. entries are listed even in an empty folder and must not count as content.
        if (n != L"." && n != L"..") empty = false;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return empty;
}

// Reads the size without opening the file for data, so it also works while another handle denies
// all sharing. A failure gives the largest 64-bit value, which no expected size matches, so a
// missing file fails the comparison instead of passing for an empty one.
ULONGLONG size_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return ~0ull;
    // The cast comes before the shift: moving a 32-bit value by 32 bits would be undefined.
    return (ULONGLONG(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// One removing run with fresh counts, so results never add up across calls. The refusal that
// clean_root returns is dropped here; a test that needs it calls clean_root directly.
CleanCounts clean(const std::wstring& root, const std::wstring& spare = {}) {
    CleanOptions options;
    options.spare_dirs = {narrow(spare)};
    CleanCounts counts;
    clean_root(narrow(root), options, counts);
    return counts;
}

} // namespace

TEST(WinClean, NestedTreeGoesInOneRunAndTheRootStays) {
    const std::wstring root = make_tree(scratch_dir(L"clean"),
                                        {{L"a\\b\\c\\deep.bin", 1000},
                                         {L"a\\b\\mid.bin", 200},
                                         {L"a\\top.bin", 30},
                                         {L"Été\\😀 fichier.txt", 4},
                                         {L"plain.txt", 0}},
                                        {L"empty", L"a\\b\\c\\d"});
    const CleanCounts c = clean(root);
    // The empty plain.txt counts as a file but adds no bytes: 1000 + 200 + 30 + 4 + 0 = 1234.
    EXPECT_EQ(c.deleted_files, 5u);
    EXPECT_EQ(c.deleted_dirs, 6u) << "a, b, c, d, Été and empty";
    EXPECT_EQ(c.freed, 1234u);
    EXPECT_EQ(c.errors, 0u);
    EXPECT_TRUE(is_empty_dir(root)) << "the root itself is kept";

    // A second run over the emptied root has to find nothing, and a root that does not exist is
    // not an error either.
    const CleanCounts again = clean(root);
    EXPECT_EQ(again.deleted_files + again.deleted_dirs + again.freed + again.errors, 0u);
    EXPECT_EQ(clean(root + L"\\missing").errors, 0u);
}

TEST(WinClean, FilesInUseOrProtectedStayAndCount) {
    const std::wstring root = make_tree(scratch_dir(L"clean"), {{L"busy\\held.bin", 100},
                                                                {L"busy\\shared-read.bin", 50},
                                                                {L"busy\\free.bin", 7},
                                                                {L"ro\\readonly.txt", 9},
                                                                {L"gone.txt", 3}});
    // Held without any sharing (Wine answers a sharing violation, 32), and held by a
    // reader that lets nobody delete it.
    HANDLE held = CreateFileW((root + L"\\busy\\held.bin").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Sharing for reading alone leaves out FILE_SHARE_DELETE, which is what makes Windows refuse
    // the deletion while this handle is open.
    HANDLE reader = CreateFileW((root + L"\\busy\\shared-read.bin").c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(
        SetFileAttributesW((root + L"\\ro\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    const CleanCounts c = clean(root);
    // One error for each file that stays: held.bin, shared-read.bin and readonly.txt. The folders
    // busy and ro stay too, but add no errors of their own.
    EXPECT_EQ(c.errors, 3u);
    EXPECT_EQ(c.deleted_files, 2u) << "free.bin and gone.txt";
    // Only what really went is counted: 7 bytes of free.bin and 3 of gone.txt.
    EXPECT_EQ(c.freed, 10u);
    EXPECT_EQ(c.deleted_dirs, 0u) << "busy and ro still hold files";
    // Never truncated, never left pending for deletion.
    EXPECT_EQ(size_of(root + L"\\busy\\held.bin"), 100u);
    EXPECT_EQ(size_of(root + L"\\busy\\shared-read.bin"), 50u);
    EXPECT_EQ(size_of(root + L"\\ro\\readonly.txt"), 9u);
    EXPECT_FALSE(exists(root + L"\\busy\\free.bin"));
    // Deletions postponed to the next start are recorded in this registry value. With no data
    // buffer the call only asks whether it exists, and the test needs it to be absent altogether,
    // so an entry left by any other program would fail it too.
    DWORD pending = 0;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE,
                           L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                           L"PendingFileRenameOperations", RRF_RT_ANY, nullptr, nullptr, &pending),
              ERROR_FILE_NOT_FOUND)
        << "nothing scheduled for deletion at the next start";

    // A file marked for deletion disappears when its last handle closes, so the handles are closed
    // before looking again.
    CloseHandle(held);
    CloseHandle(reader);
    EXPECT_TRUE(exists(root + L"\\busy\\held.bin")) << "closing it did not delete it";
    EXPECT_TRUE(exists(root + L"\\busy\\shared-read.bin"));
    const CleanCounts later = clean(root);
    EXPECT_EQ(later.deleted_files, 2u) << "free once closed";
    EXPECT_EQ(later.errors, 1u) << "the read-only file";
}

TEST(WinClean, APreviewCountsWhatTheCleaningThenRemoves) {
    const std::wstring root = make_tree(scratch_dir(L"clean"),
                                        {{L"busy\\held.bin", 100},
                                         {L"busy\\free.bin", 7},
                                         {L"ro\\readonly.txt", 9},
                                         {L"a\\b\\deep.bin", 3000},
                                         {L"gone.txt", 3}},
                                        {L"empty"});
    // Stays open through both the preview and the real run, so that the two meet the same obstacle
    // and their counts can be compared.
    HANDLE held = CreateFileW((root + L"\\busy\\held.bin").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(
        SetFileAttributesW((root + L"\\ro\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY));

    // Set up by hand because clean() has no way to turn removal off. largest and counted are
    // passed by address and have to outlive the call.
    CleanOptions options;
    options.remove = false;
    LargestFiles largest(2);
    options.largest = &largest;
    std::atomic<std::uint64_t> counted{0};
    options.progress = &counted;
    CleanCounts preview;
    clean_root(narrow(root), options, preview);
    EXPECT_TRUE(exists(root + L"\\gone.txt")) << "a preview removes nothing";
    EXPECT_TRUE(exists(root + L"\\a\\b\\deep.bin"));
    EXPECT_TRUE(exists(root + L"\\empty"));
    const std::vector<LargestFiles::File> files = largest.files();
    ASSERT_EQ(files.size(), 2u);
    // The list runs from the largest down and holds only files that could be removed: deep.bin
    // with 3000 bytes, then free.bin with 7. The held file of 100 bytes and the read-only one of 9
    // would otherwise take the second place.
    EXPECT_EQ(files[0].path, narrow(root) + "\\a\\b\\deep.bin");
    EXPECT_EQ(files[1].size, 7u);

    const CleanCounts c = clean(root);
    CloseHandle(held);
    EXPECT_EQ(preview.deleted_files, c.deleted_files);
    EXPECT_EQ(preview.deleted_dirs, c.deleted_dirs);
    EXPECT_EQ(preview.freed, c.freed);
    EXPECT_EQ(preview.errors, c.errors);
    EXPECT_EQ(c.deleted_files, 3u) << "free.bin, deep.bin and gone.txt";
    EXPECT_EQ(c.deleted_dirs, 3u) << "a, b and empty";
    EXPECT_EQ(c.errors, 2u) << "the held file and the read-only one";
    // Progress moves once per removable file or folder, here 3 + 3 = 6; the two files that fail do
    // not advance it.
    EXPECT_EQ(counted.load(), preview.deleted_files + preview.deleted_dirs);
}

TEST(WinClean, TheDataFolderIsNeverEntered) {
    const std::wstring root =
        make_tree(scratch_dir(L"clean"),
                  {{L"Norvane Diduviz Free\\data\\passwords.db", 64}, {L"other\\x.tmp", 5}});
    const CleanCounts c = clean(root, root + L"\\Norvane Diduviz Free");
    EXPECT_EQ(c.deleted_files, 1u);
    // The spared folder is left out of the measure as well: 69 bytes lie on disk, 5 are counted.
    EXPECT_EQ(c.freed, 5u);
    EXPECT_EQ(size_of(root + L"\\Norvane Diduviz Free\\data\\passwords.db"), 64u);
}

TEST(WinClean, HostFolderLinksAreNeverEntered) {
    // Made by host_links.sh. Wine shows host links as reparse points (attribute 0x400,
    // tag 0) and cannot make them itself.
    const std::wstring base = L"C:\\ndf-fixtures\\links";
    const std::wstring root = base + L"\\root";
    for (const wchar_t* link : {L"\\relative-link", L"\\sub\\absolute-link"}) {
        // GetFileAttributesW describes the link itself, not its target, so the reparse flag is
        // visible here. Checking it first keeps the test from passing on a fixture made of
        // ordinary folders.
        const DWORD attrs = GetFileAttributesW((root + link).c_str());
        ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES) << "fixture missing: " << narrow(link);
        EXPECT_TRUE(attrs & FILE_ATTRIBUTE_REPARSE_POINT) << std::hex << attrs;
    }
    // The fixture is a fixed folder, not a scratch one, and the cleaning removes these two files,
    // so each run writes them again.
    ASSERT_TRUE(write_file(root + L"\\plain.txt", "abc"));
    ASSERT_TRUE(write_file(root + L"\\sub\\plain.txt", "de"));

    const CleanCounts c = clean(root);
    EXPECT_EQ(c.deleted_files, 2u);
    EXPECT_EQ(c.freed, 5u) << "nothing behind a link is measured";
    // These files lie outside the root; unchanged sizes show that no link led the cleaning to
    // them.
    EXPECT_EQ(size_of(base + L"\\outside\\keep.txt"), 7u);
    EXPECT_EQ(size_of(base + L"\\outside\\inner\\deep.txt"), 13u);
    EXPECT_TRUE(exists(root)) << "the root itself is kept";
}

TEST(WinClean, ListingsLongerThanOneBufferAreReadWhole) {
    // 1000 names of 200 characters fill the 64 KiB listing buffer several times over.
    const std::wstring root = scratch_dir(L"clean");
    const std::wstring sub = root + L"\\many";
    ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    // A name of 200 wide characters takes 400 bytes, so the thousand need at least 400,000 against
    // a buffer of 65,536. The number added keeps names distinct and at most 203 characters long,
    // under the limit of 255 for one path component.
    const std::wstring stem(200, L'n');
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(write_file(sub + L"\\" + stem + std::to_wstring(i), "ab"));
    const CleanCounts c = clean(root);
    EXPECT_EQ(c.deleted_files, 1000u);
    EXPECT_EQ(c.freed, 2000u);
    // The folder can only go once every entry is gone, so this also fails if the listing stops
    // early.
    EXPECT_EQ(c.deleted_dirs, 1u);
    EXPECT_EQ(c.errors, 0u);
    EXPECT_TRUE(is_empty_dir(root));
}

TEST(WinClean, UnsafeRootsAreRefused) {
    // Only asked, never walked: a fault here must not empty the prefix's drive.
    wchar_t windir[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windir, MAX_PATH), 0u);
    wchar_t profile[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
    const std::wstring win = windir, home = profile;
    // The parent of the profile: a root there is refused because the profile lies inside it.
    const std::wstring users = home.substr(0, home.find_last_of(L'\\'));
    CleanOptions o;
    o.home = narrow(home);
    o.system_dirs = {narrow(win), "C:\\Program Files"};
    o.temp_dirs = {narrow(win + L"\\Temp"), narrow(win + L"\\Prefetch")};
    // A trailing backslash, a final dot or a lower-case drive letter must not change the answer.
    // Temp inside the Windows folder is allowed although its parent is refused, so temp_dirs
    // outranks system_dirs; the profile's own Temp passes without being listed.
    const struct {
        std::wstring root;
        RootRefusal refusal;
    } cases[] = {
        {L"C:\\", RootRefusal::DiskRoot},
        {L"c:\\.", RootRefusal::DiskRoot},
        {L"D:\\", RootRefusal::DiskRoot},
        {win, RootRefusal::SystemDir},
        {win + L"\\", RootRefusal::SystemDir},
        {L"C:\\Program Files", RootRefusal::SystemDir},
        {home, RootRefusal::Home},
        {home + L"\\.", RootRefusal::Home},
        {users, RootRefusal::HoldsHome},
        {win + L"\\Temp", RootRefusal::None},
        {home + L"\\AppData\\Local\\Temp", RootRefusal::None},
    };
    for (const auto& k : cases)
        EXPECT_EQ(root_refusal(narrow(k.root), o), k.refusal) << narrow(k.root);
}

// Inside the profile only temporary folders; inside the Windows folder only its Temp and
// Prefetch; ProgramData is a system folder. The profile is the account's own as well as
// USERPROFILE's.
TEST(WinClean, InsideTheProfileAndTheSystemOnlyTemporaryFolders) {
    wchar_t windir[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windir, MAX_PATH), 0u);
    wchar_t profile[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
    const std::wstring win = windir, home = profile;
    // The process id keeps these folders apart from those of another run in the same profile.
    const std::wstring mine = home + L"\\ndf-" + std::to_wstring(GetCurrentProcessId());
    // Parents come before their children, since each call makes one level. Results are ignored
    // because some of these folders may already exist.
    for (const std::wstring& d :
         {mine, mine + L"\\Documents", mine + L"\\.ssh", mine + L"\\tmp", mine + L"\\TEMP",
          mine + L"\\TEMP\\2", home + L"\\AppData\\Local\\Temp\\2", win + L"\\Prefetch",
          std::wstring(L"C:\\ProgramData\\ndf-app")})
        CreateDirectoryW(d.c_str(), nullptr);
    CleanOptions o;
    o.home = narrow(scratch_dir(L"other-home")); // USERPROFILE pointed elsewhere
    o.account_home = narrow(home);
    o.system_dirs = {narrow(win), "C:\\Program Files", "C:\\ProgramData"};
    o.temp_dirs = {narrow(win + L"\\Temp"), narrow(win + L"\\Prefetch")};
    // Being under a folder named tmp or TEMP is enough, at any depth, while the folder above it
    // stays refused. Since o.home points elsewhere, the InHomeNotTemp answers here come from
    // account_home alone.
    const struct {
        std::wstring root;
        RootRefusal refusal;
    } cases[] = {
        {home, RootRefusal::HoldsHome}, // USERPROFILE's folder lies in it
        {mine, RootRefusal::InHomeNotTemp},
        {mine + L"\\Documents", RootRefusal::InHomeNotTemp},
        {mine + L"\\.ssh", RootRefusal::InHomeNotTemp},
        {mine + L"\\tmp", RootRefusal::None},
        {mine + L"\\TEMP\\2", RootRefusal::None},
        {home + L"\\AppData\\Local\\Temp", RootRefusal::None},
        {home + L"\\AppData\\Local\\Temp\\2", RootRefusal::None},
        {L"C:\\ProgramData", RootRefusal::SystemDir},
        {L"C:\\ProgramData\\ndf-app", RootRefusal::SystemDir},
        {win + L"\\system32", RootRefusal::SystemDir},
        {win + L"\\Temp", RootRefusal::None},
        {win + L"\\Prefetch", RootRefusal::None},
    };
    // The casts make a failure print the two values as numbers.
    for (const auto& k : cases)
        EXPECT_EQ(int(root_refusal(narrow(k.root), o)), int(k.refusal)) << narrow(k.root);
}

TEST(WinClean, TheProgramsFolderIsRefusedAsARootAndWalkedAround) {
    const std::wstring root =
        make_tree(scratch_dir(L"clean"), {{L"app\\norvane-diduviz-free.exe", 100},
                                          {L"app\\assets\\click.wav", 10},
                                          {L"junk\\old.tmp", 5}});
    const std::wstring app = root + L"\\app";
    CleanOptions o;
    o.spare_dirs = {narrow(app)};
    // The spared folder, a folder inside it and its spelling with a trailing backslash must all be
    // refused, with nothing counted.
    for (const std::wstring& r : {app, app + L"\\assets", app + L"\\"}) {
        CleanCounts c;
        EXPECT_EQ(clean_root(narrow(r), o, c), RootRefusal::ProgramDir) << narrow(r);
        EXPECT_EQ(c.deleted_files + c.deleted_dirs + c.errors, 0u);
    }
    CleanCounts c;
    // A root that merely contains the spared folder is accepted, and the walk goes around it: only
    // old.tmp and then junk are removed.
    EXPECT_EQ(clean_root(narrow(root), o, c), RootRefusal::None);
    EXPECT_EQ(c.deleted_files, 1u);
    EXPECT_EQ(c.deleted_dirs, 1u) << "junk";
    EXPECT_EQ(size_of(app + L"\\norvane-diduviz-free.exe"), 100u);
    EXPECT_EQ(size_of(app + L"\\assets\\click.wav"), 10u);
}
