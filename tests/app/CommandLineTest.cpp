// The viewer's command line: what each option sets and what it refuses.

#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace kavrel {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, OptionsSetWhatTheyNameAndBadOnesAreRefused) {
    const CommandLine none = ParseCommandLine({});
    EXPECT_EQ(none.action, Action::Run);
    EXPECT_FALSE(none.channel || none.play || none.fullScreen || none.view || none.kiosk);
    EXPECT_TRUE(ParseCommandLine({"--play", "--kiosk"}).kiosk);

    const CommandLine all = ParseCommandLine({"--fullscreen", "--channel", "32", "--play"});
    EXPECT_EQ(all.action, Action::Run);
    EXPECT_EQ(all.channel, 31);  // 1-based on the command line, as the buttons
    EXPECT_TRUE(all.play && all.fullScreen);
    EXPECT_EQ(ParseCommandLine({"--channel=1"}).channel, 0);

    // A monitor that must come back by itself: a saved view, as saved.
    const CommandLine wall = ParseCommandLine({"--view", "9", "--play"});
    EXPECT_EQ(wall.action, Action::Run);
    EXPECT_EQ(wall.view, 9);  // the slot itself, as Ctrl+9 saved it
    EXPECT_FALSE(wall.channel);
    EXPECT_EQ(ParseCommandLine({"--fullscreen", "--view=1"}).view, 1);
    // A monitor by its number from 1; whether it is there is known only later.
    EXPECT_EQ(ParseCommandLine({"--view", "2", "--screen", "2"}).screen, 2);
    EXPECT_EQ(ParseCommandLine({"--screen=7"}).screen, 7);
    for (const char* bad : {"0", "-1", "two", "2x", ""})
        EXPECT_EQ(ParseCommandLine({"--screen", bad}).action, Action::BadUsage) << bad;
    EXPECT_NE(UsageText("kavrel").find("--screen N"), std::string::npos);

    EXPECT_EQ(ParseCommandLine({"--play", "--help"}).action, Action::ShowHelp);
    EXPECT_EQ(ParseCommandLine({"-h"}).action, Action::ShowHelp);
    EXPECT_EQ(ParseCommandLine({"--version"}).action, Action::ShowVersion);
    EXPECT_EQ(VersionText().rfind("kavrel 1.", 0), 0u);

    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--channel"},
                                               {"--channel", "0"},
                                               {"--channel", "33"},
                                               {"--channel=4x"},
                                               {"--channel", "-1"},
                                               {"--channel", "99999999999"},
                                               {"--view"},
                                               {"--view", "0"},
                                               {"--view", "10"},
                                               {"--view=3x"},
                                               {"--view="},
                                               {"--view", "--play"},
                                               {"--view", "2", "--channel", "3"},
                                               {"--channel=3", "--view=2"},
                                               {"--fullscreen", "--bogus"},
                                               {"-platform"},
                                               {"camera.example"}}) {
        const CommandLine line = ParseCommandLine(bad);
        EXPECT_EQ(line.action, Action::BadUsage) << bad.back();
        EXPECT_FALSE(line.error.empty());
    }
    EXPECT_NE(UsageText("kavrel").find("--channel N"), std::string::npos);
    EXPECT_NE(UsageText("kavrel").find("--view N"), std::string::npos);
    EXPECT_NE(UsageText("kavrel").find("--kiosk"), std::string::npos);
}

TEST(CommandLineTest, UrlsPlayInTheSmallestViewThatHoldsThem) {
    const std::string url = "rtsp://cam.local/live";
    const CommandLine one = ParseCommandLine({"--fullscreen", url});
    EXPECT_EQ(one.action, Action::Run);
    EXPECT_TRUE(one.fullScreen);
    ASSERT_EQ(one.urls, std::vector<std::u16string>{u"rtsp://cam.local/live"});
    const WallView single = UrlWallView(one.urls);
    EXPECT_EQ(single.layout, WallLayout::Single);
    ASSERT_EQ(single.tiles.size(), 1u);
    EXPECT_EQ(single.tiles[0].server, (ServerSettings{u"rtsp://cam.local/live", u"", u"", u"", 0}));

    const struct {
        size_t count;
        WallLayout layout;
    } walls[] = {{2, WallLayout::Grid2}, {4, WallLayout::Grid2},  {5, WallLayout::Grid3},
                 {9, WallLayout::Grid3}, {10, WallLayout::Grid4}, {16, WallLayout::Grid4}};
    for (const auto& wall : walls) {
        const CommandLine line = ParseCommandLine(std::vector<std::string>(wall.count, url));
        ASSERT_EQ(line.urls.size(), wall.count);
        const WallView view = UrlWallView(line.urls);
        EXPECT_EQ(view.layout, wall.layout) << wall.count;
        ASSERT_EQ(view.tiles.size(), size_t(TileCount(wall.layout)));
        EXPECT_FALSE(view.tiles[wall.count - 1].Empty());
        for (size_t index = wall.count; index < view.tiles.size(); ++index)
            EXPECT_TRUE(view.tiles[index].Empty());
    }

    // A bad URL is named, without its password.
    const CommandLine bad = ParseCommandLine({url, "rtsp://admin:s3cret@cam:99999/x"});
    EXPECT_EQ(bad.action, Action::BadUsage);
    EXPECT_NE(bad.error.find("\"rtsp://admin@cam:99999/x\""), std::string::npos) << bad.error;
    EXPECT_EQ(bad.error.find("s3cret"), std::string::npos);
    for (const std::vector<std::string>& refused :
         std::vector<std::vector<std::string>>{std::vector<std::string>(17, url),
                                               {url, "--view", "2"},
                                               {"--channel=3", url},
                                               {"ftp://cam/"}}) {
        EXPECT_EQ(ParseCommandLine(refused).action, Action::BadUsage) << refused.back();
    }
}

}  // namespace
}  // namespace kavrel
