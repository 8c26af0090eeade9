// The home-page link and the web-address opener: the program started, its argument and show state.
#include "fake_platform.h"

#include "bas_all.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cwctype>

namespace korvane::testing {
namespace {

struct Opening {
    const char* what;
    std::optional<std::wstring> windir;
    std::wstring address;
    std::wstring program;
    std::wstring commandLine;
    friend void PrintTo(const Opening& o, std::ostream* os) { *os << o.what; }
};

class OpenWebAddress : public ::testing::TestWithParam<Opening> {};

TEST_P(OpenWebAddress, StartsExplorerFromTheWindowsFolderMaximizedWithTheAddressUnchanged) {
    const Opening& row = GetParam();
    FakePlatform platform;
    platform.environment.clear();
    if (row.windir) platform.environment[L"windir"] = *row.windir;
    basAll::OpenWebAddress(platform, row.address);
    ASSERT_EQ(platform.started.size(), 1u) << row.what;
    EXPECT_EQ(platform.started[0], (Started{row.program, row.address, ShowState::MaximizedFocus}))
        << row.what;
    EXPECT_EQ(commandLineFor(platform.started[0].program, platform.started[0].argument), row.commandLine)
        << row.what;
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"env windir", "start"}));
}

INSTANTIATE_TEST_SUITE_P(
    Link, OpenWebAddress,
    ::testing::Values(
        Opening{"ordinary", L"C:\\Windows", L"http://www.korvane.example", L"C:\\Windows\\explorer.exe",
                L"\"C:\\Windows\\explorer.exe\" http://www.korvane.example"},
        Opening{"blank in windir", L"C:\\Win Dir", L"http://a", L"C:\\Win Dir\\explorer.exe",
                L"\"C:\\Win Dir\\explorer.exe\" http://a"},
        Opening{"empty windir", L"", L"http://a", L"\\explorer.exe", L"\"\\explorer.exe\" http://a"},
        Opening{"windir not set", std::nullopt, L"http://a", L"\\explorer.exe",
                L"\"\\explorer.exe\" http://a"},
        Opening{"windir ending in a backslash", L"C:\\Windows\\", L"http://a", L"C:\\Windows\\\\explorer.exe",
                L"\"C:\\Windows\\\\explorer.exe\" http://a"},
        Opening{"address with blanks", L"C:\\W", L"http://a b c", L"C:\\W\\explorer.exe",
                L"\"C:\\W\\explorer.exe\" http://a b c"},
        Opening{"empty address", L"C:\\W", L"", L"C:\\W\\explorer.exe", L"\"C:\\W\\explorer.exe\" "}),
    [](const ::testing::TestParamInfo<Opening>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Link, EveryClickLooksUpWindirAgainAndStartsOneMoreProcess) {
    FakeLauncher launcher;
    launcher.platform.deliver([&] { launcher.form.Label2_Click(); });
    launcher.platform.environment[L"windir"] = L"D:\\Other";
    launcher.platform.deliver([&] { launcher.form.Label2_Click(); });
    ASSERT_EQ(launcher.platform.started.size(), 2u);
    EXPECT_EQ(
        launcher.platform.started[0],
        (Started{L"C:\\Windows\\explorer.exe", std::wstring(HomePageAddress), ShowState::MaximizedFocus}));
    EXPECT_EQ(launcher.platform.started[1].program, L"D:\\Other\\explorer.exe");
    EXPECT_EQ(launcher.platform.calls,
              (std::vector<std::string>{"env windir", "start", "env windir", "start"}));
}

TEST(Link, AFailureGoesToTheErrorReportAndAFailedLookupStartsNothing) {
    for (const char* failing : {"env", "start"}) {
        FakeLauncher launcher;
        launcher.platform.failOn(failing);
        launcher.platform.deliver([&] { launcher.form.Label2_Click(); });
        EXPECT_TRUE(launcher.platform.started.empty()) << failing;
        EXPECT_EQ(launcher.platform.errorReports.size(), 1u);
        EXPECT_TRUE(launcher.platform.ended);
    }
}

TEST(Link, TheHomePageIsPlainHttpLowerCaseHostOnlyAndTheLabelShowsItsHost) {
    const std::wstring address(HomePageAddress);
    const std::wstring scheme = L"http://";
    ASSERT_TRUE(address.starts_with(scheme));
    const std::wstring host = address.substr(scheme.size());
    ASSERT_FALSE(host.empty());
    for (wchar_t c : host) {
        EXPECT_TRUE((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' || c == L'-')
            << "not a lower-case host name character: " << static_cast<int>(c);
    }
    const std::wstring caption(layout::of(Element::Label2).label->caption);
    ASSERT_EQ(caption.size(), host.size());
    bool capitals = false;
    for (std::size_t k = 0; k < host.size(); ++k) {
        EXPECT_EQ(static_cast<wchar_t>(std::towlower(caption[k])), host[k]);
        capitals |= caption[k] != host[k];
    }
    EXPECT_TRUE(capitals);
}

} // namespace
} // namespace korvane::testing
