// The shape of the walk: what goes, what stays, and what is counted.
#include "system/clean_walk.h"
#include "system/fixture_tree.h"
#include "system/pool_cases.h"

#include "support/test_env.h"

#include <QDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

using namespace ndf;
using namespace ndf::test;

namespace {

// Hidden entries and, through QDir::System, broken links are listed too, so a leftover of either
// kind shows up. A missing folder also gives an empty list, which is why tests that expect nothing
// check isDir as well.
QStringList names_in(const QString& dir) {
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each test runs once per PoolCase. walk() hands the case to pool_walk, which sets the worker
// count and, for four workers, adds the filler and takes its counts away again, so the expected
// numbers are the same for both cases. A test that calls clean_root directly has to set the
// workers itself.
class CleanWalk : public ::testing::TestWithParam<PoolCase> {
protected:
    CleanCounts walk(const QString& root, const CleanOptions& options = {}) {
        return pool_walk(GetParam(), root, options);
    }
};

TEST_P(CleanWalk, NestedFoldersGoInOneRunAndTheRootStays) {
    ScratchDir s;
    const QString root = s.file("root");
    make_dir(root);
    make_dir(root + "/a");
    make_dir(root + "/a/b");
    make_dir(root + "/a/b/c");
    make_dir(root + "/empty");
    ASSERT_TRUE(make_file(root + "/a/b/c/deep.bin", 3000));
    ASSERT_TRUE(make_file(root + "/a/mid.bin", 200));
    ASSERT_TRUE(make_file(root + "/top.bin", 10));
    ASSERT_TRUE(make_file(root + "/a/b/c/.hidden", 0));

    const CleanCounts c = walk(root);
    EXPECT_EQ(c.deleted_files, 4u);
    EXPECT_EQ(c.deleted_dirs, 4u); // a, b, c and the empty one
    // 3000 + 200 + 10 + 0: the empty hidden file counts among the four deleted files but frees
    // nothing.
    EXPECT_EQ(c.freed, 3210u);
    EXPECT_EQ(c.errors, 0u);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(names_in(root), QStringList());
}

TEST_P(CleanWalk, EmptyOrMissingRootAddsNothing) {
    ScratchDir s;
    make_dir(s.file("empty"));
    for (const QString& root : {s.file("empty"), s.file("missing")}) {
        // clean_root is called directly because pool_walk would first put its filler in the root:
        // the empty folder would no longer be empty, and in the missing one the filler could not
        // be made.
        CleanOptions o;
        o.workers = GetParam().workers;
        CleanCounts c;
        clean_root(native(root), o, c);
        EXPECT_EQ(c.deleted_files + c.deleted_dirs + c.freed + c.errors, 0u) << root.toStdString();
    }
    EXPECT_TRUE(QFileInfo(s.file("empty")).isDir());
}

TEST_P(CleanWalk, FolderLinkIsRemovedAsALinkAndNeverEntered) {
    ScratchDir s;
    const QString root = s.file("root"), outside = s.file("outside");
    make_dir(root);
    make_dir(outside);
    make_dir(outside + "/inner");
    ASSERT_TRUE(make_file(outside + "/precious.txt", 50));
    ASSERT_TRUE(make_file(outside + "/inner/also.txt", 50));
    ASSERT_TRUE(make_link(outside, root + "/to_outside"));

    const CleanCounts c = walk(root);
    // Only the link itself is counted. Had the walk gone through it, precious.txt and also.txt
    // would show as two deleted files and 100 bytes freed.
    EXPECT_EQ(c.deleted_dirs, 1u) << "the link counts as a folder";
    EXPECT_EQ(c.deleted_files, 0u);
    EXPECT_EQ(c.freed, 0u);
    EXPECT_FALSE(present(root + "/to_outside"));
    EXPECT_EQ(names_in(outside), (QStringList{"inner", "precious.txt"}));
    // names_in reads a single level, so the file inside inner needs a check of its own.
    EXPECT_TRUE(present(outside + "/inner/also.txt"));
}

TEST_P(CleanWalk, FileLinksCountWhatTheyLeadTo) {
    ScratchDir s;
    const QString root = s.file("root"), outside = s.file("outside");
    make_dir(root);
    make_dir(outside);
    ASSERT_TRUE(make_file(outside + "/target.bin", 4096));
    ASSERT_TRUE(make_link(outside + "/target.bin", root + "/good"));
    ASSERT_TRUE(make_link(outside + "/nothing-here", root + "/dangling"));

    const CleanCounts c = walk(root);
    // Of the two links only "good" goes. The dangling one stays in place and makes the single
    // error, so it is missing from the file count.
    EXPECT_EQ(c.deleted_files, 1u);
    EXPECT_EQ(c.freed, 4096u) << "the size of the file the link leads to";
    EXPECT_EQ(c.errors, 1u) << "a dangling link has no size";
    EXPECT_FALSE(present(root + "/good"));
    EXPECT_TRUE(present(root + "/dangling"));
    EXPECT_TRUE(present(outside + "/target.bin"));
}

TEST_P(CleanWalk, RootThatIsALinkIsWalkedButKept) {
    ScratchDir s;
    const QString real = s.file("real");
    make_dir(real);
    make_dir(real + "/sub");
    ASSERT_TRUE(make_file(real + "/sub/f", 7));
    ASSERT_TRUE(make_link(real, s.file("link")));

    // With the pool, the filler is made through the link too and so lands in the real folder; the
    // empty listing below covers it as well.
    const CleanCounts c = walk(s.file("link"));
    EXPECT_EQ(c.deleted_files, 1u);
    // This is "sub" alone: neither the link nor the folder it leads to is counted.
    EXPECT_EQ(c.deleted_dirs, 1u);
    EXPECT_TRUE(present(s.file("link")));
    EXPECT_TRUE(QFileInfo(real).isDir());
    EXPECT_EQ(names_in(real), QStringList());
}

TEST_P(CleanWalk, SparedFolderIsLeftWholeWhereverItIs) {
    ScratchDir s;
    const QString root = s.file("root");
    const QString user = root + "/Norvane Diduviz Free";
    make_dir(root);
    make_dir(user);
    make_dir(user + "/data");
    ASSERT_TRUE(make_file(user + "/data/passwords.db", 8192));
    make_dir(root + "/other");
    ASSERT_TRUE(make_file(root + "/other/junk", 1));

    struct Case {
        const char* name;
        QString spare;
    };
    // The same folder named through a link is still the same folder.
    ASSERT_TRUE(make_link(user, s.file("user-link")));
    // Each pass removes "other" and then makes it again, so the second pass has something to
    // delete beside the spared folder, and the listing after the loop still holds both names. The
    // junk file is there for the first pass only.
    for (const Case& k : {Case{"as written", user}, Case{"through a link", s.file("user-link")}}) {
        CleanOptions o;
        o.spare_dirs = {native(k.spare)};
        const CleanCounts c = walk(root, o);
        EXPECT_TRUE(present(user + "/data/passwords.db")) << k.name;
        EXPECT_EQ(c.errors, 0u) << k.name;
        make_dir(root + "/other");
    }
    EXPECT_EQ(names_in(root), (QStringList{"Norvane Diduviz Free", "other"}));

    // A root that is the spared folder itself is not walked.
    CleanOptions o;
    o.spare_dirs = {native(user)};
    o.workers = GetParam().workers;
    CleanCounts c;
    // Called without walk(), whose filler would be made inside the spared folder and then be
    // expected to disappear.
    clean_root(native(user), o, c);
    EXPECT_EQ(c.deleted_files, 0u);
    EXPECT_TRUE(present(user + "/data/passwords.db"));

    // Several spared folders: the program's folder and the key's, both under the root.
    const QString key = root + "/config/Norvane Diduviz Free";
    make_dir(root + "/config");
    make_dir(key);
    ASSERT_TRUE(make_file(key + "/vault.key", 32));
    CleanOptions both;
    both.spare_dirs = {native(user), native(key)};
    // "config" is not spared by name, only the folder inside it is, so the walk has to go down
    // into it and still leave the key. The counts are not looked at here.
    walk(root, both);
    EXPECT_TRUE(present(user + "/data/passwords.db"));
    EXPECT_TRUE(present(key + "/vault.key"));
}

TEST_P(CleanWalk, SwappingASubfolderForALinkNeverReachesOutside) {
    ScratchDir s;
    const QString root = s.file("root"), outside = s.file("outside");
    make_dir(root);
    make_dir(outside);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(make_file(outside + QString("/keep%1").arg(i), 10));
    make_dir(outside + "/nested");
    ASSERT_TRUE(make_file(outside + "/nested/keep", 10));

    // The paths are encoded before the thread starts; from then on the swapper only reads them.
    const QByteArray sub = fs(root + "/sub"), aside = fs(root + "/sub.real"), out = fs(outside);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    // Only this thread ever makes the link, so whenever it starts a cycle "sub" is a real
    // folder or missing, and the files it makes there are always inside the root.
    std::thread swapper([&] {
        // One cycle: make "sub" with three files, move it aside, put a link to the outside folder
        // in its place, yield so that the cleaner can meet the link, then take the link away and
        // move the real folder back. The cleaner deletes all the while, so any of these calls may
        // fail and the next cycle starts over.
        while (!stop.load()) {
            ::mkdir(sub.constData(), 0755);
            for (int i = 0; i < 3; ++i) {
                const QByteArray f = sub + "/f" + QByteArray::number(i);
                const int fd =
                    ::open(f.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
                // The open fails when the cleaner has removed "sub" since the mkdir; that file is
                // simply left out of this cycle.
                if (fd >= 0) ::close(fd);
            }
            // When the folder is already gone, or the old one set aside still holds files, no link
            // is made and the cycle is not counted in swaps.
            if (::rename(sub.constData(), aside.constData()) != 0) continue;
            ::symlink(out.constData(), sub.constData());
            std::this_thread::yield();
            ::unlink(sub.constData()); // the cleaner may have removed it first
            ::rename(aside.constData(), sub.constData());
            ++swaps;
        }
    });
    // With the pool, "sub" stands among many subfolders that other workers take meanwhile.
    CleanCounts total;
    CleanOptions o;
    o.workers = GetParam().workers;
    // At least 200 walks, then more until 300 swaps have been made. The upper bound ends the loop
    // if the swapper makes no headway.
    for (long i = 0; i < 1000000 && (i < 200 || swaps.load() < 300); ++i) {
        if (o.workers > 1) {
            // The previous walk removed the filler, so it is made again before each one.
            ASSERT_TRUE(Filler::make(root));
        }
        clean_root(native(root), o, total);
    }
    // Must come before the join, as the swapper leaves its loop only on this flag.
    stop = true;
    swapper.join();

    // These two show that the race took place: files were deleted while enough swaps went on.
    // Without them an idle walk would pass the checks on the outside folder.
    EXPECT_GT(total.deleted_files, 0u);
    EXPECT_GE(swaps.load(), 300);
    EXPECT_EQ(names_in(outside),
              (QStringList{"keep0", "keep1", "keep2", "keep3", "keep4", "nested"}));
    EXPECT_TRUE(present(outside + "/nested/keep"));
}

// A folder's other names are kept packed (what they share with its first, a run of hex
// digits two to a byte): each entry goes by its own name, and the one held open stays.
TEST_P(CleanWalk, EveryNameGoesByItsOwnName) {
    ScratchDir s;
    const QString root = s.file("root");
    make_dir(root);
    const QString p(100, 'p');
    std::vector<std::pair<QString, QStringList>> folders = {
        {"hex",
         {"deadbeef", "deadbeef.tmp", "DEADBEEF", "dEaDbEeF", "0123456789abcdef0123456789",
          "0123456789ABCDEF", "abc", "ab", "a", "ff.tmp", "FF00.tmp", "12345678.tmp", "cafe-babe",
          "0", "00", "000", "été", "é0ab", QString(255, 'f')}},
        {"shared", {p + "1", p + "2", p + "ab12", p, p + "é"}},
        {"long", {QString(255, 'z')}}, // alone, so the first: more than a first block holds
        {"longhex", {QString(255, 'e')}},
        {"many", {}}, // past the inode order's threshold
    };
    // The multiplier is odd, so its products modulo 2^64 differ for all 5000 values of i. Each has
    // at most 16 hex digits and is padded to 28, so the names share at least twelve leading zeros:
    // the first is "000000000000" followed by the multiplier's own digits.
    for (int i = 0; i < 5000; ++i)
        folders.back().second.append(
            QString::number(0x9e3779b97f4a7c15ull * std::uint64_t(i + 1), 16)
                .rightJustified(28, '0'));
    std::uint64_t files = 0;
    for (const auto& [folder, names] : folders) {
        make_dir(root + "/" + folder);
        for (const QString& n : names) {
            // One byte each, so the bytes freed must equal the number of files deleted.
            ASSERT_TRUE(make_file(root + "/" + folder + "/" + n, 1)) << n.toStdString();
            ++files;
        }
    }
    const QString held = root + "/hex/deadbeef";
    const int fd = ::open(native(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Only the held file's own key: other tests running meanwhile hold files whose inode
    // numbers the walk's files may take again.
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    CleanOptions o;
    for (const FileKey& k : read_open_files())
        if (k.ino == st.st_ino && k.dev != ANY_DEVICE) o.busy.open.insert(k);
    ASSERT_FALSE(o.busy.open.empty()) << "the scan found the file held open";
    // The busy set is filled before pool_walk makes its filler. That works here because it holds
    // only the key of a file still open, whose inode cannot be given to a filler file meanwhile.
    const CleanCounts c = walk(root, o);
    ::close(fd);
    EXPECT_EQ(c.deleted_files, files - 1);
    EXPECT_EQ(c.freed, files - 1);
    EXPECT_EQ(c.errors, 1u) << "the file held open";
    // Four of the five folders go; "hex" stays because "deadbeef" is still in it.
    EXPECT_EQ(c.deleted_dirs, folders.size() - 1);
    EXPECT_EQ(names_in(root), QStringList{"hex"});
    EXPECT_EQ(names_in(root + "/hex"), QStringList{"deadbeef"});
}

// pool_name ends each test's name with "serial" or "pool4", so a failure tells which way of
// walking broke.
INSTANTIATE_TEST_SUITE_P(Pools, CleanWalk, ::testing::Values(SERIAL, POOL4), pool_name);
