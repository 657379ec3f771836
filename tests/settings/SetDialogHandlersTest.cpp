// The settings dialog's commands: checks, messages, history and recent lists,
// the record it gives back, its keys and its modal run.

#include <QTest>

#include "platform/TextCodec.h"
#include "settings/HistoryEntry.h"
#include "settings/ui/SetDialogHook.h"
#include "tests/settings/SetDialogFixture.h"

namespace kavrel::test {
namespace {

using Messages = std::vector<std::string>;

class SetDialogHandlersTest : public SetDialogFixture {
  protected:
    void EnterServer(const QString& address, const QString& port, const QString& user = {},
                     const QString& password = {}) {
        Type(238, address);
        Type(239, port);
        Type(240, user);
        Type(241, password);
    }
    bool StillOpen() const { return m_finishedWith == -1 && m_dialog->isVisible(); }
};

TEST_F(SetDialogHandlersTest, PortsAreCheckedByTheirDecimalValue) {
    struct Case {
        const char* port;
        bool accepted;
    };
    const Case cases[] = {
        {"0", false}, {"65536", false}, {"", false},   {"-80", false}, {"x80", false},
        {"1", true},  {"65535", true},  {"80x", true}, {" 80", true},  {"+443", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const QString port = QString::fromLatin1(c.port);

        Open();
        EnterServer("cam", port);
        Click(245);
        EXPECT_EQ(TakeMessages(), Messages{c.accepted ? "set_record_succeed" : "set_invalid_port"});
        if (c.accepted) {
            // Kept as typed: " 80" and "80x" stay so in the history.
            EXPECT_EQ(m_dialog->history().back(),
                      FormatHistoryEntry(u"cam", port.toStdU16String(), u"", u"", u"1"));
        }

        Click(244);
        if (c.accepted) {
            EXPECT_TRUE(TakeMessages().empty());
            EXPECT_EQ(m_finishedWith, QDialog::Accepted);
            EXPECT_EQ(m_dialog->current().port, port.toStdU16String());
        } else {
            EXPECT_EQ(TakeMessages(), Messages{"set_invalid_port"});
            EXPECT_TRUE(StillOpen());
        }
    }
}

TEST_F(SetDialogHandlersTest, UrlGreysPortAndChannelAndIsTakenWithoutThem) {
    Open(ServerSettings{u"cam", u"80", u"", u"", 4});
    const auto greyed = [this] { return !Combo(239)->isEnabled() && !Combo(242)->isEnabled(); };
    EXPECT_TRUE(Combo(239)->isEnabled() && Combo(242)->isEnabled());
    EnterServer("rtsp://cam:99999/live", "", "viewer", "pw");
    EXPECT_TRUE(greyed());
    for (int button : {245, 244}) {
        Click(button);
        EXPECT_EQ(TakeMessages(), Messages{"set_invalid_url"});
    }
    EXPECT_TRUE(m_dialog->history().empty());
    EXPECT_TRUE(StillOpen());

    const QString url = "RTSP://admin:s3cret@cam:8554/live#udp";
    Type(238, url);
    Click(245);
    EXPECT_EQ(TakeMessages(), Messages{"set_record_succeed"});
    EXPECT_EQ(m_dialog->history().back(),
              FormatHistoryEntry(url.toStdU16String(), u"", u"viewer", u"pw", u""));
    EXPECT_EQ(Combo(237)->itemText(0), "RTSP://admin@cam:8554/live#udp");
    Type(238, "cam");
    EXPECT_FALSE(greyed());
    ChooseHistory(0);
    EXPECT_EQ(TextOf(238), url);
    EXPECT_TRUE(greyed());

    Click(244);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(m_finishedWith, QDialog::Accepted);
    EXPECT_EQ(m_dialog->current(),
              (ServerSettings{url.toStdU16String(), u"", u"viewer", u"pw", 0}));
    // The recent list is shown as it is: no password in it.
    EXPECT_EQ(Stored(u"server"), u"RTSP://admin@cam:8554/live#udp@.@");
    EXPECT_EQ(Stored(u"port"), u"");
}

TEST_F(SetDialogHandlersTest, EmptyAddressIsRefusedBeforeAnythingIsStored) {
    Open(ServerSettings{u"", u"80", u"u", u"p", 0});
    Click(245);
    EXPECT_EQ(TakeMessages(), Messages{"set_invalid_address"});
    EXPECT_TRUE(m_dialog->history().empty());
    Click(244);
    EXPECT_EQ(TakeMessages(), Messages{"set_invalid_address"});
    EXPECT_TRUE(StillOpen());
    EXPECT_EQ(Stored(u"server"), u"");
    EXPECT_EQ(Stored(u"port"), u"");
}

TEST_F(SetDialogHandlersTest, RefusedPortLeavesTheDialogOpenAndTheAddressRemembered) {
    Open();
    EnterServer("10.0.0.9", "70000", "viewer");
    Click(244);
    EXPECT_EQ(TakeMessages(), Messages{"set_invalid_port"});
    EXPECT_TRUE(StillOpen());
    EXPECT_EQ(Stored(u"server"), u"10.0.0.9@.@");
    EXPECT_EQ(Stored(u"port"), u"");
    EXPECT_EQ(Stored(u"userid"), u"");

    Click(201);
    EXPECT_EQ(m_finishedWith, QDialog::Rejected);
    Open();
    ASSERT_EQ(Combo(238)->count(), 1);
    EXPECT_EQ(Combo(238)->itemText(0), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(Combo(239)->count(), 0);
}

TEST_F(SetDialogHandlersTest, OkTakesTheBoxesAndStoresTheRecentValues) {
    Store(u"server", u"cam.example@.@");
    Open(ServerSettings{u"old", u"1", u"olduser", u"oldpw", 0});
    EnterServer("10.0.0.2", "80x", "admin", "s3cret");
    Combo(242)->setCurrentIndex(4);
    Click(244);

    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(m_finishedWith, QDialog::Accepted);
    EXPECT_EQ(m_dialog->current(), (ServerSettings{u"10.0.0.2", u"80x", u"admin", u"s3cret", 4}));
    EXPECT_EQ(Stored(u"server"), u"cam.example@.@10.0.0.2@.@");
    EXPECT_EQ(Stored(u"port"), u"80x@.@");
    EXPECT_EQ(Stored(u"userid"), u"admin@.@");
}

TEST_F(SetDialogHandlersTest, SameAddressAndPortIsOneServerWhateverTheUser) {
    Open();
    EnterServer("cam", "80", "alice", "a");
    Click(245);
    EnterServer("cam", "80", "bob", "b");
    Click(245);
    EXPECT_EQ(TakeMessages(), (Messages{"set_record_succeed", "set_record_exist"}));
    ASSERT_EQ(m_dialog->history().size(), 1u);
    EXPECT_EQ(m_dialog->history()[0], FormatHistoryEntry(u"cam", u"80", u"alice", u"a", u"1"));

    // The display text is compared with its case.
    EnterServer("CAM", "80", "bob", "b");
    Click(245);
    EXPECT_EQ(TakeMessages(), Messages{"set_record_succeed"});
    EXPECT_EQ(Combo(237)->count(), 2);
}

TEST_F(SetDialogHandlersTest, AddedServerIsNotChosenAndTheBoxesKeepTheirTexts) {
    Open();
    EnterServer("10.0.0.5", "9000", "viewer", "pw");
    Combo(242)->setCurrentIndex(6);
    Click(245);
    EXPECT_EQ(Combo(237)->count(), 1);
    EXPECT_EQ(Combo(237)->itemText(0), QStringLiteral("10.0.0.5:9000"));
    EXPECT_EQ(Combo(237)->currentIndex(), -1);
    EXPECT_EQ(TextOf(238), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(TextOf(241), QStringLiteral("pw"));
    EXPECT_EQ(TextOf(242), QStringLiteral("7"));
    EXPECT_EQ(m_dialog->history()[0],
              FormatHistoryEntry(u"10.0.0.5", u"9000", u"viewer", u"pw", u"7"));
}

TEST_F(SetDialogHandlersTest, AddThenCloseKeepsTheHistoryButNotTheRecord) {
    const ServerSettings handedIn{u"old.example", u"81", u"olduser", u"oldpw", 3};
    Open(handedIn);
    EnterServer("10.0.0.5", "9000", "viewer", "pw");
    Click(245);
    Click(201);
    EXPECT_EQ(m_finishedWith, QDialog::Rejected);
    EXPECT_EQ(m_dialog->current(), handedIn);
    EXPECT_EQ(Stored(u"history0"),
              FormatHistoryEntry(u"10.0.0.5", u"9000", u"viewer", u"pw", u"4"));
    EXPECT_EQ(Stored(u"server"), u"");  // recent lists are written by OK only

    Open();
    ASSERT_EQ(Combo(237)->count(), 1);
    EXPECT_EQ(Combo(237)->itemText(0), QStringLiteral("10.0.0.5:9000"));
}

TEST_F(SetDialogHandlersTest, DeleteWithNothingChosenSaysSo) {
    Store(u"history0", FormatHistoryEntry(u"cam", u"80", u"u", u"p", u"1"));
    Open(ServerSettings{u"a", u"1", u"u", u"p", 2});
    Click(246);
    EXPECT_EQ(TakeMessages(), Messages{"set_delete_no_select"});
    EXPECT_EQ(m_dialog->history().size(), 1u);
    EXPECT_EQ(TextOf(238), QStringLiteral("a"));
    EXPECT_EQ(TextOf(242), QStringLiteral("3"));
}

TEST_F(SetDialogHandlersTest, DeleteEmptiesTheBoxesAndChoosesChannelOne) {
    const std::u16string first = FormatHistoryEntry(u"cam1", u"80", u"u1", u"p1", u"5");
    const std::u16string second = FormatHistoryEntry(u"cam2", u"81", u"u2", u"p2", u"6");
    Store(u"history0", first);
    Store(u"history1", second);
    Open();
    ChooseHistory(1);
    EXPECT_EQ(TextOf(238), QStringLiteral("cam2"));
    Click(246);

    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(m_dialog->history(), ServerHistory{first});
    EXPECT_EQ(Combo(237)->count(), 1);
    EXPECT_EQ(Combo(237)->currentIndex(), -1);
    EXPECT_EQ(Combo(237)->currentText(), QString());
    for (int id : {238, 239, 240, 241})
        EXPECT_EQ(TextOf(id), QString()) << id;
    EXPECT_EQ(TextOf(242), QStringLiteral("1"));

    // Nothing is chosen any more, so a second delete removes nothing.
    Click(246);
    EXPECT_EQ(TakeMessages(), Messages{"set_delete_no_select"});

    Click(201);
    EXPECT_EQ(Stored(u"history0"), first);
    EXPECT_EQ(Stored(u"history1"), u"");
}

TEST_F(SetDialogHandlersTest, ChosenEntryFillsTheBoxesAndItsChannel) {
    Store(u"history0", FormatHistoryEntry(u"10.0.0.5", u"9000", u"viewer", u"pw", u"32"));
    Open(ServerSettings{u"old", u"1", u"", u"", 0});
    ChooseHistory(0);
    EXPECT_EQ(TextOf(238), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(TextOf(239), QStringLiteral("9000"));
    EXPECT_EQ(TextOf(240), QStringLiteral("viewer"));
    EXPECT_EQ(TextOf(241), QStringLiteral("pw"));
    EXPECT_EQ(Combo(242)->currentIndex(), 31);
    EXPECT_EQ(Stored(u"server"), u"");  // choosing stores nothing

    Click(244);
    EXPECT_EQ(m_finishedWith, QDialog::Accepted);
    EXPECT_EQ(m_dialog->current(), (ServerSettings{u"10.0.0.5", u"9000", u"viewer", u"pw", 31}));
}

TEST_F(SetDialogHandlersTest, ChannelOutsideTheListChoosesNoneAndOkGivesMinusOne) {
    Open(ServerSettings{u"cam", u"80", u"", u"", 40});
    EXPECT_EQ(Combo(242)->currentIndex(), -1);
    Click(244);
    EXPECT_EQ(m_finishedWith, QDialog::Accepted);
    EXPECT_EQ(m_dialog->current().channel, -1);
}

TEST_F(SetDialogHandlersTest, EntryChannelTextsChooseOnlyChannelsOneToThirtyTwo) {
    struct Case {
        const char16_t* text;
        int selected;
    };
    const Case cases[] = {{u"", -1},   {u"0", -1}, {u"33", -1}, {u"x", -1},
                          {u"-1", -1}, {u"07", 6}, {u"1", 0},   {u" 2x", 1}};
    for (size_t k = 0; k < std::size(cases); ++k) {
        Store(u"history" + FromUtf8(std::to_string(k)),
              FormatHistoryEntry(u"cam", u"80", u"u", u"p", cases[k].text));
    }
    Open(ServerSettings{u"cam", u"80", u"", u"", 9});
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        Combo(242)->setCurrentIndex(9);
        ChooseHistory(int(k));
        EXPECT_EQ(Combo(242)->currentIndex(), cases[k].selected);
    }
}

TEST_F(SetDialogHandlersTest, TwoFieldEntrySetsOnlyAddressAndPort) {
    Store(u"history0", u"10.0.0.5!.!9000!.!");
    Open(ServerSettings{u"old", u"1", u"keepuser", u"keeppw", 4});
    ASSERT_EQ(Combo(237)->itemText(0), QStringLiteral("10.0.0.5:9000"));
    ChooseHistory(0);
    EXPECT_EQ(TextOf(238), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(TextOf(239), QStringLiteral("9000"));
    EXPECT_EQ(TextOf(240), QStringLiteral("keepuser"));
    EXPECT_EQ(TextOf(241), QStringLiteral("keeppw"));
    EXPECT_EQ(TextOf(242), QStringLiteral("5"));
}

TEST_F(SetDialogHandlersTest, EnterActsAsOkWhereverTheFocusIs) {
    Open();
    EnterServer("cam", "0");
    QTest::keyClick(Combo(238)->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(TakeMessages(), Messages{"set_invalid_port"});
    EXPECT_TRUE(StillOpen());

    // On the add button Enter still means OK, not add.
    Type(239, "80");
    QTest::keyClick(Button(245), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_TRUE(m_dialog->history().empty());
    EXPECT_EQ(m_finishedWith, QDialog::Accepted);
    EXPECT_EQ(m_dialog->current().address, u"cam");
}

TEST_F(SetDialogHandlersTest, EscapeActsAsTheCloseButton) {
    const ServerSettings handedIn{u"old", u"1", u"", u"", 0};
    for (int focus : {238, 242}) {
        SCOPED_TRACE(focus);
        Open(handedIn);
        EnterServer(QStringLiteral("cam%1").arg(focus), "80");
        Click(245);
        TakeMessages();
        QWidget* target = focus == 241   ? static_cast<QWidget*>(Password())
                          : focus == 238 ? static_cast<QWidget*>(Combo(238)->lineEdit())
                                         : static_cast<QWidget*>(Combo(focus));
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_EQ(m_finishedWith, QDialog::Rejected);
        EXPECT_EQ(m_dialog->current(), handedIn);
    }
    Open();
    EXPECT_EQ(Combo(237)->count(), 2);  // every run's addition was stored
}

TEST_F(SetDialogHandlersTest, ModalRunIsDrivenThroughTheHook) {
    {
        ScopedSetDialogHook hook([](CSetDialog& dialog) {
            EXPECT_TRUE(dialog.isVisible());
            dialog.findChild<QComboBox*>("238")->setEditText("cam");
            dialog.findChild<QComboBox*>("239")->setEditText("8080");
            dialog.findChild<QPushButton*>("244")->click();
        });
        CSetDialog dialog(KeyLabels());
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(dialog.current().port, u"8080");
    }
    {
        // A hook that leaves the dialog open: the run ends as by the close
        // button, history stored, instead of waiting for a person.
        ScopedSetDialogHook hook([](CSetDialog& dialog) {
            dialog.findChild<QComboBox*>("238")->setEditText("cam2");
            dialog.findChild<QComboBox*>("239")->setEditText("80");
            dialog.findChild<QPushButton*>("245")->click();
        });
        CSetDialog dialog(KeyLabels());
        dialog.SetCurrent(ServerSettings{u"keep", u"1", u"", u"", 0});
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(dialog.current().address, u"keep");
    }
    EXPECT_EQ(Stored(u"history0"), FormatHistoryEntry(u"cam2", u"80", u"", u"", u"1"));
}

}  // namespace
}  // namespace kavrel::test
