// The camera wall without pictures: where its tiles lie in every layout, and
// how L, G, the page keys and a shown view move between layouts, pages and
// sources in the main window.

#include <QMenu>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/CameraWall.h"
#include "app/CommandLine.h"
#include "app/WallTile.h"
#include "config/StreamUrl.h"
#include "platform/TextCodec.h"
#include "settings/HistoryStore.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/TestPorts.h"
#include "video/CVideoAtom.h"

namespace kavrel {
namespace {

constexpr std::array<WallLayout, 5> kLayouts = {WallLayout::Single, WallLayout::Grid2,
                                                WallLayout::Grid3, WallLayout::Grid4,
                                                WallLayout::OnePlusFive};

TEST(WallTileRect, TilesCoverTheAreaButTheLinesAndNeverOverlap) {
    // Odd sizes too: the pictures' sizes are even, a window's need not be.
    const std::vector<QRect> areas = {QRect(1, 1, 478, 358), QRect(0, 0, 175, 131),
                                      QRect(5, 7, 64, 64), QRect(0, 0, 1279, 719)};
    for (const QRect& area : areas) {
        for (WallLayout layout : kLayouts) {
            SCOPED_TRACE(
                QString::fromStdU16String(std::u16string(LayoutName(layout))).toStdString() +
                " in " + std::to_string(area.width()) + "x" + std::to_string(area.height()));
            const int side = GridSide(layout);
            std::vector<QRect> tiles;
            long covered = 0;
            for (int index = 0; index < TileCount(layout); ++index) {
                const QRect tile = WallTileRect(area, layout, index);
                EXPECT_TRUE(area.contains(tile)) << index;
                for (const QRect& other : tiles)
                    EXPECT_FALSE(tile.intersects(other)) << index;
                tiles.push_back(tile);
                covered += long(tile.width()) * tile.height();
            }
            // Everything but side - 1 lines each way, save where the large
            // tile of 1+5 covers the lines inside it.
            const long lines =
                long(side - 1) * (area.width() + area.height()) - (side - 1) * (side - 1);
            const long inside = layout == WallLayout::OnePlusFive
                                    ? long(tiles[0].width() + tiles[0].height()) - 1
                                    : 0;
            EXPECT_EQ(covered, long(area.width()) * area.height() - lines + inside);
            // The last tile ends at the area's edges; single cells differ by
            // one pixel at most.
            EXPECT_EQ(tiles.back().right(), area.right());
            EXPECT_EQ(tiles.back().bottom(), area.bottom());
            int narrowest = area.width(), widest = 0, lowest = area.height(), highest = 0;
            for (int index = 0; index < TileCount(layout); ++index) {
                if (TileCell(layout, index).span != 1)
                    continue;
                narrowest = std::min(narrowest, tiles[size_t(index)].width());
                widest = std::max(widest, tiles[size_t(index)].width());
                lowest = std::min(lowest, tiles[size_t(index)].height());
                highest = std::max(highest, tiles[size_t(index)].height());
            }
            EXPECT_LE(widest - narrowest, 1);
            EXPECT_LE(highest - lowest, 1);
        }
    }
    // 1+5: the large tile spans two cells and the line between them, top left.
    const QRect area(0, 0, 302, 302);
    EXPECT_EQ(WallTileRect(area, WallLayout::OnePlusFive, 0), QRect(0, 0, 201, 201));
    EXPECT_EQ(WallTileRect(area, WallLayout::OnePlusFive, 1), QRect(202, 0, 100, 100));
    EXPECT_EQ(WallTileRect(area, WallLayout::OnePlusFive, 3), QRect(0, 202, 100, 100));
    // 2x2 as the quad placed it: the left column takes the smaller half.
    EXPECT_EQ(WallTileRect(QRect(1, 1, 478, 358), WallLayout::Grid2, 0).width(), 238);
    EXPECT_EQ(WallTileRect(QRect(1, 1, 478, 358), WallLayout::Grid2, 1).left(), 240);
}

class WallViewTest : public test::MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // A server that refuses: tiles try, fail and wait, and never play.
        WriteConfig(QStringLiteral("\n[server]\nserver_address=127.0.0.1\nserver_port=%1\n"
                                   "server_username=admin\nserver_password=admin\n")
                        .arg(m_refusing.Port())
                        .toUtf8());
        MakeWindow();
    }
    test::RefusingPort m_refusing;
};

TEST_F(WallViewTest, LCyclesTheLayoutsAndGReturnsToTheLastOne) {
    COrvaneDlg& window = *m_window;
    QTest::keyClick(&window, Qt::Key_L);
    ASSERT_TRUE(window.IsWallView());
    EXPECT_EQ(window.Wall()->Layout(), WallLayout::Grid2);
    // A tile that keeps its camera across a new layout keeps its widget (and
    // with it its connection and zoom).
    const CVideoAtom* second = window.Wall()->Tile(1);
    for (WallLayout next : {WallLayout::Grid3, WallLayout::Grid4, WallLayout::OnePlusFive,
                            WallLayout::Grid2, WallLayout::Grid3}) {
        QTest::keyClick(&window, Qt::Key_L);
        EXPECT_EQ(window.Wall()->Layout(), next);
        EXPECT_EQ(window.Wall()->Tiles(), TileCount(next));
        EXPECT_EQ(window.Wall()->ChannelOf(TileCount(next) - 1), TileCount(next) - 1);
    }
    EXPECT_EQ(window.Wall()->Tile(1), second);

    // G: the single view, then the 3x3 again.
    QTest::keyClick(&window, Qt::Key_G);
    EXPECT_FALSE(window.IsWallView());
    EXPECT_EQ(window.CurrentWallView().layout, WallLayout::Single);
    QTest::keyClick(&window, Qt::Key_G);
    ASSERT_TRUE(window.IsWallView());
    EXPECT_EQ(window.Wall()->Layout(), WallLayout::Grid3);

    // The Layout menu names all five, the one shown checked; 1 leaves.
    std::unique_ptr<QMenu> menu(window.MakeVideoMenu());
    QMenu* layouts = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->text().endsWith("\tL"))
            layouts = action->menu();
    }
    ASSERT_NE(layouts, nullptr);
    ASSERT_EQ(layouts->actions().size(), 5);
    EXPECT_TRUE(layouts->actions()[2]->isChecked());
    EXPECT_EQ(layouts->actions()[4]->text(), "1+5");
    layouts->actions()[0]->trigger();
    EXPECT_FALSE(window.IsWallView());
}

TEST_F(WallViewTest, OnePlusFivePagesBySixAndKeepsTheSelectedPlace) {
    COrvaneDlg& window = *m_window;
    window.SetChannelCount(16);
    window.SetWallLayout(WallLayout::OnePlusFive);
    CameraWall& wall = *window.Wall();
    ASSERT_EQ(wall.Tiles(), 6);
    wall.Select(3);
    // 0, 6, 12, then round to 0; back from 0 to the last page, 12.
    for (int first : {6, 12, 0}) {
        QTest::keyClick(&window, Qt::Key_PageDown);
        EXPECT_EQ(wall.FirstChannel(), first);
        EXPECT_EQ(wall.ChannelOf(5), first + 5);
        EXPECT_EQ(wall.Selected(), 3);
        // The channel buttons show the page of the wall's first channel.
        EXPECT_EQ(window.ChannelPage(), first / 4 * 4);
    }
    QTest::keyClick(&window, Qt::Key_PageUp);
    EXPECT_EQ(wall.FirstChannel(), 12);
    // Channels 16 and 17 the server lacks: their tiles do not start,
    // and say so in their corners.
    for (int index : {4, 5}) {
        EXPECT_FALSE(wall.Session(index)->Watching());
        EXPECT_EQ(static_cast<const WallTile*>(wall.Tile(index))->StateText(),
                  QString::fromStdU16String(LoadText(0, u"tile_no_channel")));
    }
}

TEST_F(WallViewTest, AShownViewComesBackAsItWasWithEmptyTilesHinted) {
    COrvaneDlg& window = *m_window;
    test::RefusingPort other;
    WallView view;
    view.layout = WallLayout::OnePlusFive;
    view.tiles.resize(6);
    view.tiles[0] = {{u"127.0.0.1", QString::number(other.Port()).toStdU16String(), u"u", u"p"},
                     ProtocolVariant::Legacy,
                     7};
    view.tiles[2] = {window.CurrentServer(), ProtocolVariant::Current, 3};
    view.tiles[2].server.channel = 0;
    window.ShowWallView(view);
    ASSERT_TRUE(window.IsWallView());
    EXPECT_EQ(window.CurrentWallView(), view);
    EXPECT_FALSE(window.Wall()->IsPage());
    // The tile of the other server speaks the dialect the view names.
    EXPECT_EQ(window.Wall()->Session(0)->Variant(), ProtocolVariant::Legacy);
    for (int index = 0; index < 6; ++index) {
        const auto* tile = static_cast<const WallTile*>(window.Wall()->Tile(index));
        EXPECT_EQ(tile->EmptyHint().isEmpty(), !view.tiles[size_t(index)].Empty()) << index;
    }
    // "Show here" empties a tile; PgDn makes the wall a page of the window's server.
    window.ShowInTile(0, {});
    EXPECT_TRUE(window.CurrentWallView().tiles[0].Empty());
    QTest::keyClick(&window, Qt::Key_PageDown);
    EXPECT_TRUE(window.Wall()->IsPage());
    EXPECT_EQ(window.Wall()->Source(0).server.port, window.CurrentServer().port);
}

TEST_F(WallViewTest, UrlsOfTheCommandLineMakeAWallWithoutPagesOrChannels) {
    COrvaneDlg& window = *m_window;
    const std::string url =
        "rtsp://admin:secret@127.0.0.1:" + std::to_string(m_refusing.Port()) + "/live";
    const CommandLine options = ParseCommandLine(std::vector<std::string>(5, url));
    ASSERT_EQ(options.action, CommandLine::Action::Run);
    window.ApplyStartOptions(options);
    ASSERT_TRUE(QTest::qWaitFor([&window] { return window.IsWallView(); }));
    const WallView shown = window.CurrentWallView();
    EXPECT_EQ(shown, UrlWallView(options.urls));
    EXPECT_EQ(shown.layout, WallLayout::Grid3);
    // Started without a port: the URL carries it.
    EXPECT_TRUE(QTest::qWaitFor([&window] { return window.Wall()->Session(4)->Watching(); }));
    // A stream has no channels to page through or fill a wall with.
    QTest::keyClick(&window, Qt::Key_PageDown);
    window.Wall()->Select(0);
    window.FillWallWithServer();
    EXPECT_EQ(window.CurrentWallView(), shown);

    // "Show here" offers a URL of the history as one entry, without its password.
    SaveHistory({FormatHistoryEntry(FromUtf8(url), u"", u"", u"", u"")});
    std::unique_ptr<QMenu> menu(window.MakeVideoMenu(5));
    QMenu* here = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == window.LoadText(u"show_here"))
            here = action->menu();
    }
    ASSERT_TRUE(here);
    const QString redacted = QString::fromStdU16String(RedactedUrl(FromUtf8(url)));
    QAction* entry = nullptr;
    for (QAction* action : here->actions()) {
        EXPECT_FALSE(action->text().contains(QStringLiteral("secret")));
        if (action->text() == redacted)
            entry = action;
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->menu(), nullptr);
    entry->trigger();
    EXPECT_EQ(window.CurrentWallView().tiles[5].server.address, FromUtf8(url));

    // A stream in the single view takes a new wall's first tile alone.
    window.SetWallLayout(WallLayout::Single);
    ASSERT_EQ(window.CurrentServer().address, FromUtf8(url));
    if (window.PlayFaceActive())
        window.OnCommand(control::kPlay);
    EXPECT_TRUE(window.VideoWindow()->IdleText().contains(redacted));
    EXPECT_FALSE(window.VideoWindow()->IdleText().contains(QStringLiteral("secret")));
    window.SetWallLayout(WallLayout::Grid2);
    const WallView wall = window.CurrentWallView();
    ASSERT_EQ(wall.tiles.size(), 4u);
    EXPECT_EQ(wall.tiles[0].server.address, FromUtf8(url));
    EXPECT_TRUE(wall.tiles[1].Empty() && wall.tiles[2].Empty() && wall.tiles[3].Empty());
}

}  // namespace
}  // namespace kavrel
