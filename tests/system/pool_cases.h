#pragma once
// The walk tested twice: by one worker, and by a pool forced to four on a root that also
// holds many subfolders, so that idle workers take some of them while the case's own
// entries are walked.
#include "system/clean_walk.h"
#include "system/fixture_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ndf::test {

struct PoolCase {
    const char* name;
    unsigned workers;
};
inline const PoolCase SERIAL{"serial", 1};
inline const PoolCase POOL4{"pool4", 4};

inline std::string pool_name(const ::testing::TestParamInfo<PoolCase>& info) {
    return info.param.name;
}

// Folders beside the case's own: each with a few files and one subfolder of its own.
struct Filler {
    static constexpr int DIRS = 12, FILES = 6, SUB_FILES = 2, SIZE = 3;

    static bool make(const QString& root, uid_t owner = ::geteuid()) {
        for (int d = 0; d < DIRS; ++d) {
            const QString dir = root + QString("/fill%1").arg(d), sub = dir + "/sub";
            make_dir(dir);
            make_dir(sub);
            for (int f = 0; f < FILES; ++f)
                if (!make_file(dir + QString("/f%1").arg(f), SIZE)) return false;
            for (int f = 0; f < SUB_FILES; ++f)
                if (!make_file(sub + QString("/g%1").arg(f), SIZE)) return false;
            for (const QString& p : {dir, sub})
                if (::chown(fs(p).constData(), owner, owner) != 0) return false;
            for (int f = 0; f < FILES; ++f)
                if (::chown(fs(dir + QString("/f%1").arg(f)).constData(), owner, owner) != 0)
                    return false;
            for (int f = 0; f < SUB_FILES; ++f)
                if (::chown(fs(sub + QString("/g%1").arg(f)).constData(), owner, owner) != 0)
                    return false;
        }
        return true;
    }

    // What the filler adds to the counts once walked away.
    static CleanCounts counts() {
        CleanCounts c;
        c.deleted_files = DIRS * (FILES + SUB_FILES);
        c.deleted_dirs = DIRS * 2;
        c.freed = c.deleted_files * SIZE;
        return c;
    }

    static bool gone(const QString& root) {
        for (int d = 0; d < DIRS; ++d)
            if (present(root + QString("/fill%1").arg(d))) return false;
        return true;
    }

    // The counts of the case alone; false when the filler did not go whole.
    static bool take_away(CleanCounts* c) {
        const CleanCounts f = counts();
        if (c->deleted_files < f.deleted_files || c->deleted_dirs < f.deleted_dirs ||
            c->freed < f.freed)
            return false;
        c->deleted_files -= f.deleted_files;
        c->deleted_dirs -= f.deleted_dirs;
        c->freed -= f.freed;
        return true;
    }
};

// A walk as the case's pool makes it: with the pool, the filler goes in first and its
// counts are taken away after. `scan` fills the options' busy files once the filler is
// made: a scan read before could hold the inode a filler file is then given.
inline CleanCounts pool_walk(const PoolCase& pool, const QString& root, CleanOptions options = {},
                             const std::function<void(CleanOptions&)>& scan = {}) {
    options.workers = pool.workers;
    const bool fill = pool.workers > 1;
    if (fill) {
        EXPECT_TRUE(Filler::make(root));
    }
    if (scan) scan(options);
    CleanCounts c;
    clean_root(native(root), options, c);
    if (fill) {
        EXPECT_TRUE(Filler::gone(root)) << "the filler must go whole";
        EXPECT_TRUE(Filler::take_away(&c));
    }
    return c;
}

} // namespace ndf::test
