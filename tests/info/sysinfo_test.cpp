// The real layer on this machine, checked against what the system's own tools say.
#include "info/facts.h"
#include "info/sheet.h"
#include "info/sysinfo_linux.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

using namespace ndf;

namespace {

// Gives an empty string when the program cannot be started or takes over 10 seconds. The exit
// status and the error output are not looked at, so callers must cope with empty or partial text.
QString run_tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Turns the kB figure into bytes. A missing key gives 0, since an empty capture converts to 0. The
// key goes into the pattern unescaped, so it must hold no special characters.
std::uint64_t meminfo_field(const QString& key) {
    QFile f("/proc/meminfo");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    // The multiline option lets ^ and $ match at each line; without it only a file made of this
    // single line would match.
    const QRegularExpression re("^" + key + ":\\s+(\\d+) kB$", QRegularExpression::MultilineOption);
    return re.match(QString::fromLatin1(f.readAll())).captured(1).toULongLong() * 1024;
}

// df's size and available bytes for a mount point.
std::pair<std::uint64_t, std::uint64_t> df_of(const QString& mountpoint) {
    const QStringList out =
        run_tool("df", {"-B1", "--output=size,avail", mountpoint}).split('\n', Qt::SkipEmptyParts);
    // The first line is the header, so fewer than two lines means df gave no figures.
    if (out.size() < 2) return {0, 0};
    // df pads its columns with blanks; simplified() reduces each run to one, so the split gives
    // exactly the two fields.
    const QStringList fields = out[1].simplified().split(' ');
    return {fields.value(0).toULongLong(), fields.value(1).toULongLong()};
}

} // namespace

TEST(RealSystem, MemoryMatchesProcMeminfo) {
    const auto mem = sysinfo::memory();
    ASSERT_TRUE(mem);
    // The total does not move between the two readings and can be compared exactly. The available
    // memory does, so it is only checked against its bounds.
    EXPECT_EQ(mem->total, meminfo_field("MemTotal"));
    EXPECT_GT(mem->available, 0u);
    EXPECT_LE(mem->available, mem->total);
}

TEST(RealSystem, RootFileSystemListedWithWhatDfShows) {
    const auto parts = sysinfo::partitions();
    ASSERT_TRUE(parts);
    // In a container the root is often an overlay with no device behind it. Where findmnt is
    // missing the output is empty, and the test is skipped as well.
    const bool root_is_a_disk =
        run_tool("findmnt", {"-n", "-o", "SOURCE", "/"}).trimmed().startsWith("/dev/");
    if (!root_is_a_disk) {
        GTEST_SKIP() << "/ is not on a block device here";
    }
    ASSERT_NE(std::find(parts->begin(), parts->end(), "/"), parts->end());
    for (const std::string& p : *parts)
        EXPECT_EQ(p.find("/dev/loop"), std::string::npos);

    const auto usage = sysinfo::usage("/");
    ASSERT_TRUE(usage);
    const auto [df_size, df_avail] = df_of("/");
    // The size must agree to the byte, as df was asked for blocks of one byte.
    EXPECT_EQ(usage->total, df_size);
    // Others write to this disk meanwhile: allow 256 MiB of drift in the free space.
    const double drift = static_cast<double>(usage->free) - static_cast<double>(df_avail);
    // The free figure is compared with df's available column, which leaves out blocks reserved for
    // root. Both were made double before subtracting, because unsigned values would wrap whenever
    // df reports more.
    EXPECT_LT(std::abs(drift), 256.0 * 1024 * 1024) << usage->free << " vs df " << df_avail;
}

// A path that does not exist gives an empty result, not zeros and not an exception, which is how
// the sheet can leave such a disk out.
TEST(RealSystem, UnreadableMountPointHasNoUsage) {
    EXPECT_FALSE(sysinfo::usage("/nonexistent/mount/point"));
}

TEST(RealSystem, NamesMatchTheSystem) {
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    EXPECT_EQ(sysinfo::host_name(), u.nodename);
    EXPECT_EQ(sysinfo::architecture(), u.machine);
    // The description is three uname fields joined by single blanks, in the form "Linux 6.1.0 #1
    // SMP".
    EXPECT_EQ(sysinfo::system_description(),
              std::string(u.sysname) + " " + u.release + " " + u.version);
    EXPECT_EQ(sysinfo::version_text(), "linux");
    const auto login = sysinfo::login_name();
    ASSERT_TRUE(login);
    // The expected name belongs to the effective user id, so variables such as USER have no say in
    // it.
    EXPECT_EQ(*login, ::getpwuid(::geteuid())->pw_name);
    // match() stops at the first "model name" line, as the parser does. On a processor without
    // that line the capture is empty, and so must the result be.
    EXPECT_EQ(QString::fromStdString(sysinfo::processor()),
              QRegularExpression("^model name\\s*: (.*)$", QRegularExpression::MultilineOption)
                  .match(run_tool("cat", {"/proc/cpuinfo"}))
                  .captured(1)
                  .trimmed());
}

TEST(RealSystem, MeminfoParser) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> expected;
    };
    // 16384 kB becomes 16384 × 1024 bytes. MemFree is never used in place of a missing
    // MemAvailable: the second text has it and still gives nothing. A total of 0 is refused too,
    // as no percentage of use can be worked out from it.
    const Case cases[] = {
        {"MemTotal:       16384 kB\nMemFree:  100 kB\nMemAvailable:    8192 kB\n",
         std::pair<std::uint64_t, std::uint64_t>{16384ull * 1024, 8192ull * 1024}},
        {"MemTotal: 16384 kB\nMemFree: 100 kB\n", std::nullopt}, // kernels before 3.14
        {"MemTotal: 0 kB\nMemAvailable: 0 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto m = sysinfo::parse_meminfo(c.text);
        // This stops the test when only one side has a value, so the expected pair can be
        // dereferenced below whenever m is set.
        ASSERT_EQ(m.has_value(), c.expected.has_value()) << c.text;
        if (m) {
            EXPECT_EQ(std::make_pair(m->total, m->available), *c.expected);
        }
    }
}

TEST(RealSystem, CpuinfoParserTakesTheFirstModelName) {
    EXPECT_EQ(sysinfo::parse_cpuinfo_model("processor\t: 0\nmodel name\t: AMD EPYC 7B13\n\n"
                                           "processor\t: 1\nmodel name\t: other\n"),
              "AMD EPYC 7B13");
    // No model name gives an empty string rather than another field of the text.
    EXPECT_EQ(sysinfo::parse_cpuinfo_model("processor\t: 0\nBogoMIPS\t: 50.00\n"), "");
}

TEST(RealSystem, SheetHasEveryFigure) {
    // The facts are the machine's own, but the address is fixed, so the last line is known in
    // advance and needs no network.
    const QString sheet = gather_sheet(*system_facts(), [] {
        return LocalAddress{QStringLiteral("127.0.0.1"), {}};
    });
    const QStringList lines = sheet.split('\n');
    // Eight head lines, the RAM line and the address make 10; disk lines come on top, and there
    // may be none.
    ASSERT_GE(lines.size(), 10);
    EXPECT_TRUE(QRegularExpression("^Date : \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(lines[1])
                    .hasMatch());
    EXPECT_EQ(lines[5], "Version Windows : linux");
    EXPECT_TRUE(QRegularExpression("^RAM : \\d+\\.\\d Go total - \\d+\\.\\d% utilisé$")
                    .match(lines[8])
                    .hasMatch())
        << lines[8].toStdString();
    const double total_gib = meminfo_field("MemTotal") / 1024.0 / 1024.0 / 1024.0;
    // Split at blanks, the line has "RAM" at 0, ":" at 1 and the figure at 2. One decimal can be
    // off by 0.05, and the extra 0.001 leaves room for floating-point error.
    EXPECT_NEAR(lines[8].section(' ', 2, 2).toDouble(), total_gib, 0.051);
    // The bound leaves out the last line, which is the address. A fallback line for unreadable
    // disks would fail the pattern here.
    for (int i = 9; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(QRegularExpression("^Disque .+ : \\d+\\.\\d Go - libre \\d+\\.\\d Go$")
                        .match(lines[i])
                        .hasMatch())
            << lines[i].toStdString();
    }
    EXPECT_EQ(lines.last(), "IP locale : 127.0.0.1");
}

TEST(RealSystem, DisksAreOneLinePerFileSystemFromTheMountTable) {
    // A container's root with its bind mounts (a folder and three files), a btrfs disk with
    // two subvolumes, one disk under two device names, a loop image, tmpfs, a mount point
    // with a blank, and a disk mounted only as a file.
    const char* mountinfo =
        "20 1 254:0 /srv/www /var/www rw,relatime - ext4 /dev/vda rw\n"
        "21 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "22 21 254:0 /var/lib/docker/containers/ab/hosts /etc/hosts rw - ext4 /dev/vda rw\n"
        "23 21 254:0 /var/lib/docker/containers/ab/hostname /etc/hostname rw - ext4 /dev/vda rw\n"
        "24 21 254:0 /var/lib/docker/containers/ab/resolv.conf /etc/resolv.conf rw shared:3 - "
        "ext4 /dev/vda rw\n"
        "25 21 0:45 /@home /home rw,relatime shared:7 - btrfs /dev/sdb1 rw,subvol=/@home\n"
        "26 21 0:46 /@var /var/cache rw,relatime - btrfs /dev/sdb1 rw,subvol=/@var\n"
        "27 21 253:0 / /data rw - xfs /dev/mapper/data rw\n"
        "28 21 253:0 / /data2 rw - xfs /dev/dm-0 rw\n"
        "29 21 7:0 / /snap/core rw - squashfs /dev/loop0 ro\n"
        "30 21 0:50 / /tmp rw - tmpfs tmpfs rw\n"
        "31 21 8:33 / /media/cl\xC3\xA9\\040usb rw - vfat /dev/sdc1 rw\n"
        "32 21 8:49 /secret /etc/secret ro - ext4 /dev/sdd1 rw\n"
        "garbage line\n";
    // The numbers are the major times 256 plus the minor: 254:0 is 0xfe00 and 8:33 is 0x821.
    // /dev/mapper/data and /dev/dm-0 share one number, which is how two names are known to be the
    // same disk.
    const std::map<std::string, std::uint64_t> devices = {
        {"/dev/vda", 0xfe00},  {"/dev/sdb1", 0x811}, {"/dev/mapper/data", 0xfd00},
        {"/dev/dm-0", 0xfd00}, {"/dev/sdc1", 0x821}, {"/dev/sdd1", 0x831},
    };
    // Mount points that the second callback reports as not being folders.
    const std::set<std::string> files = {"/etc/hosts", "/etc/hostname", "/etc/resolv.conf",
                                         "/etc/secret"};
    const auto disks = sysinfo::parse_disk_mounts(
        mountinfo,
        [&](const std::string& source) -> std::optional<std::uint64_t> {
            const auto it = devices.find(source);
            // /dev/loop0 and tmpfs have no entry, so they would get no device number here.
            if (it == devices.end()) return std::nullopt;
            return it->second;
        },
        [&](const std::string& path) { return !files.count(path); });
    // / wins over /var/www although it comes later, since it mounts the disk's own root and not a
    // folder of it. Neither btrfs line does, so the first, /home, stands for both; their differing
    // 0:45 and 0:46 do not make them two disks. /data2 repeats the number of /data, /etc/secret is
    // a file, and \040 is read back as a blank. The malformed last line is passed over.
    EXPECT_EQ(disks, (std::vector<std::string>{"/", "/home", "/data", "/media/clé usb"}));
}
