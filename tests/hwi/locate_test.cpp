#include "core/hwi_locate.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.hpp"

namespace orvane {
namespace {

TEST(LocateHwi, PrefersARegularFileBesideTheExecutable) {
    testing::TempDir dir;
    std::filesystem::path executable = dir / "orvane";
    EXPECT_EQ(locate_hwi_beside(executable), "hwi");

    // A folder of that name does not count; the executable bit plays no part.
    std::filesystem::create_directory(dir / "hwi");
    EXPECT_EQ(locate_hwi_beside(executable), "hwi");
    std::filesystem::remove(dir / "hwi");

    std::ofstream(dir / "hwi") << "not even a program";
    std::filesystem::permissions(dir / "hwi", std::filesystem::perms::owner_read);
    EXPECT_EQ(locate_hwi_beside(executable), (dir / "hwi").string());
}

TEST(LocateHwi, FollowsSymbolicLinks) {
    testing::TempDir dir;
    std::filesystem::path executable = dir / "orvane";
    std::filesystem::create_symlink(dir / "nowhere", dir / "hwi");
    EXPECT_EQ(locate_hwi_beside(executable), "hwi");

    std::ofstream(dir / "nowhere") << "";
    EXPECT_EQ(locate_hwi_beside(executable), (dir / "hwi").string());
}

TEST(LocateHwi, LooksBesideTheRunningTestProgram) {
    // Nothing named hwi is built beside the test program, so the bare name is
    // what PATH look-up gets.
    EXPECT_EQ(locate_hwi(), "hwi");
}

}  // namespace
}  // namespace orvane
