// Clicking a banner starts its program from the launcher's folder, whole, in a normal window.
#include "fake_platform.h"

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

struct Program {
    std::int16_t index;
    std::wstring folder;
    std::wstring expected;
    friend void PrintTo(const Program& p, std::ostream* os) { *os << "banner " << p.index; }
};

class BannerClick : public ::testing::TestWithParam<Program> {};

TEST_P(BannerClick, StartsExactlyItsProgramNormalWithNoArguments) {
    const Program& row = GetParam();
    FakeLauncher launcher;
    launcher.platform.folder = row.folder;
    launcher.platform.deliver([&] { launcher.form.i_Click(row.index); });
    ASSERT_EQ(launcher.platform.started.size(), 1u);
    EXPECT_EQ(launcher.platform.started[0], (Started{row.expected, std::nullopt, ShowState::NormalFocus}));
    EXPECT_EQ(launcher.platform.calls, (std::vector<std::string>{"folder", "start"}));
    EXPECT_FALSE(launcher.platform.ended);
}

INSTANTIATE_TEST_SUITE_P(
    Launching, BannerClick,
    ::testing::Values(
        Program{1, L"C:\\Games\\korvane", L"C:\\Games\\korvane\\data\\velmark\\velmark.exe"},
        Program{2, L"C:\\Games\\korvane", L"C:\\Games\\korvane\\data\\grimfenrider\\grim fen rider.exe"},
        Program{3, L"C:\\Games\\korvane", L"C:\\Games\\korvane\\data\\tallowgrey\\tallow grey.exe"},
        Program{2, L"C:\\Program Files\\K\u00f8rvane \u0424",
                L"C:\\Program Files\\K\u00f8rvane \u0424\\data\\grimfenrider\\grim fen rider.exe"},
        // A drive's root keeps its backslash; the join adds none and removes none.
        Program{1, L"D:\\", L"D:\\\\data\\velmark\\velmark.exe"},
        Program{3, L"\\\\server\\share", L"\\\\server\\share\\data\\tallowgrey\\tallow grey.exe"}),
    [](const ::testing::TestParamInfo<Program>& info) {
        return "banner" + std::to_string(info.param.index) + "_folder" + std::to_string(info.index);
    });

TEST(Launching, AnIndexOutsideOneToThreeDoesNothingAtAll) {
    for (std::int16_t index : {0, 4, -1, -32768, 32767}) {
        FakeLauncher launcher;
        launcher.platform.deliver([&] { launcher.form.i_Click(index); });
        EXPECT_TRUE(launcher.platform.calls.empty()) << index;
        EXPECT_TRUE(launcher.platform.errorReports.empty());
    }
}

TEST(Launching, AFailureGoesToTheErrorReportWithNothingStarted) {
    for (const char* failing : {"folder", "start"}) {
        FakeLauncher launcher;
        launcher.platform.failOn(failing);
        launcher.platform.deliver([&] { launcher.form.i_Click(2); });
        EXPECT_TRUE(launcher.platform.started.empty()) << failing;
        EXPECT_EQ(launcher.platform.errorReports.size(), 1u);
        EXPECT_TRUE(launcher.platform.ended);
        EXPECT_EQ(launcher.platform.calls.back(), "error report");
    }
}

TEST(Launching, EveryClickStartsOneMoreProcessAndReadsTheFolderAfresh) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.wiring.load(); });
    const Geometry framed = launcher.ss();
    launcher.platform.deliver([&] { launcher.form.i_Click(1); });
    launcher.platform.folder = L"E:\\moved";
    launcher.platform.deliver([&] { launcher.form.i_Click(1); });
    launcher.platform.deliver([&] { launcher.form.i_Click(3); });
    ASSERT_EQ(launcher.platform.started.size(), 3u);
    EXPECT_EQ(launcher.platform.started[0].program, L"C:\\Games\\korvane\\data\\velmark\\velmark.exe");
    EXPECT_EQ(launcher.platform.started[1].program, L"E:\\moved\\data\\velmark\\velmark.exe");
    EXPECT_EQ(launcher.platform.started[2].program, L"E:\\moved\\data\\tallowgrey\\tallow grey.exe");
    EXPECT_EQ(launcher.ss(), framed);
}

TEST(Launching, TheCommandLineQuotesThePathSoItsBlanksNeverSplitIt) {
    EXPECT_EQ(commandLineFor(L"C:\\My Games\\data\\grimfenrider\\grim fen rider.exe", std::nullopt),
              L"\"C:\\My Games\\data\\grimfenrider\\grim fen rider.exe\"");
    EXPECT_EQ(commandLineFor(L"C:\\Win dows\\explorer.exe", L"http://a b"),
              L"\"C:\\Win dows\\explorer.exe\" http://a b");
    EXPECT_EQ(commandLineFor(L"\\explorer.exe", L""), L"\"\\explorer.exe\" ");
}

} // namespace
} // namespace korvane::testing
