/*
 * Checks what is reported about the running machine: system version, names, memory and fixed
 * drives. Most of these values differ between machines, so the tests look at format, plausible
 * ranges and agreement between two sources more than at fixed results. Optional results are
 * asserted before they are dereferenced, because a missing one must end the test there.
 */
#include "info/sysinfo.h"
#include "win_test_util.h"

#include <regex>

using namespace ndf;
using namespace ndf::wintest;

TEST(WinSysinfo, VersionRecordHasFivePlausibleFields) {
    const std::string text = sysinfo::version_text();
    std::smatch m;
    // regex_match has to cover the whole text, so anything before major= fails, while the service
    // pack may be empty.
    ASSERT_TRUE(std::regex_match(text, m,
                                 std::regex(R"(major=(\d+), minor=(\d+), build=(\d+), )"
                                            R"(platform=(\d+), service_pack=(.*))")))
        << text;
    const int major = std::stoi(m[1]), minor = std::stoi(m[2]), build = std::stoi(m[3]);
    // Wine presents itself as Windows 7 SP1 (6.1.7601) by default; a real system may be 10.
    EXPECT_GE(major, 5);
    EXPECT_LE(major, 10);
    EXPECT_LE(minor, 3);
    EXPECT_GT(build, 0);
    EXPECT_EQ(m[4], "2") << "VER_PLATFORM_WIN32_NT";
    // Padding copied from a fixed-size buffer would show up as embedded null characters, which are
    // easily missed in printed output.
    EXPECT_EQ(m[5].str().find('\0'), std::string::npos);

    const std::string desc = sysinfo::system_description();
    EXPECT_EQ(desc.rfind("Windows ", 0), 0u) << desc;
    const std::string numbers =
        std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(build);
    EXPECT_NE(desc.find(numbers), std::string::npos) << desc << " / " << text;
    EXPECT_TRUE(sysinfo::is_windows());
}

TEST(WinSysinfo, NamesOfAccountMachineAndProcessor) {
    const auto login = sysinfo::login_name();
    ASSERT_TRUE(login.has_value());
    EXPECT_FALSE(login->empty());
    // Wine derives both from the Unix account.
    EXPECT_EQ(*login, narrow(env_text(L"USERNAME")));
    EXPECT_FALSE(sysinfo::host_name().empty());
    EXPECT_FALSE(sysinfo::processor().empty());
    EXPECT_EQ(sysinfo::processor().front() != ' ' && sysinfo::processor().back() != ' ', true);
    EXPECT_EQ(sysinfo::architecture(), "AMD64");
    EXPECT_EQ(sysinfo::facility_name(), "Win32");
}

TEST(WinSysinfo, MemoryIsPlausible) {
    const auto mem = sysinfo::memory();
    ASSERT_TRUE(mem.has_value());
    // The shifts give 256 MiB and 64 TiB; without the ull suffix the second would not fit in an
    // int.
    EXPECT_GE(mem->total, 256ull << 20);
    EXPECT_LE(mem->total, 64ull << 40);
    EXPECT_GT(mem->available, 0u);
    EXPECT_LE(mem->available, mem->total);
    // With 8 GiB in total and 2 GiB available this gives 75; any available memory keeps it below
    // 100.
    const double used = double(mem->total - mem->available) / double(mem->total) * 100.0;
    EXPECT_GE(used, 0.0);
    EXPECT_LT(used, 100.0);
}

TEST(WinSysinfo, FixedDrivesWithTheirSizes) {
    const auto parts = sysinfo::partitions();
    ASSERT_TRUE(parts.has_value());
    ASSERT_FALSE(parts->empty());
    bool has_c = false;
    for (const std::string& root : *parts) {
        SCOPED_TRACE(root);
        EXPECT_EQ(GetDriveTypeW(widen(root).c_str()), UINT(DRIVE_FIXED));
        has_c = has_c || root == "C:\\";
        const auto u = sysinfo::usage(root);
        ASSERT_TRUE(u.has_value());
        EXPECT_GT(u->free, 0u);
        EXPECT_GE(u->total, u->free);
    }
    EXPECT_TRUE(has_c) << "the prefix's C: drive is fixed";
    // The script removes z: (the host's /) before the tests run.
    for (const std::string& root : *parts)
        EXPECT_NE(root, "Z:\\");

    // An absent drive, an absent folder on a real drive and an empty root must give no value, not
    // sizes of zero.
    for (const char* missing : {"Q:\\", "C:\\no such folder\\", ""})
        EXPECT_FALSE(sysinfo::usage(missing).has_value()) << missing;
}
