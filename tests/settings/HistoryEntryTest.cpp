// Text forms of history entries and recent-value lists.

#include "settings/HistoryEntry.h"

#include <gtest/gtest.h>

#include "platform/TextCodec.h"

namespace kavrel {
namespace {

using Fields = std::array<std::optional<std::u16string>, 5>;

TEST(HistoryEntryTest, ExampleEntryFormatsParsesAndDisplays) {
    const std::u16string entry = FormatHistoryEntry(u"10.0.0.5", u"9000", u"viewer", u"", u"4");
    EXPECT_EQ(entry, u"10.0.0.5!.!9000!.!viewer!.!!.!4!.!");
    EXPECT_EQ(ParseHistoryEntry(entry), (Fields{u"10.0.0.5", u"9000", u"viewer", u"", u"4"}));
    EXPECT_EQ(HistoryDisplayText(entry), u"10.0.0.5:9000");
}

TEST(HistoryEntryTest, ParseTakesTheFieldsThatAreTerminated) {
    const struct {
        std::u16string_view entry;
        Fields fields;
    } cases[] = {
        {u"10.0.0.5!.!9000!.!", {u"10.0.0.5", u"9000", {}, {}, {}}},
        {u"", {}},
        {u"no terminator", {}},
        {u"a!.!b", {u"a", {}, {}, {}, {}}},
        {u"!.!!.!!.!!.!!.!", {u"", u"", u"", u"", u""}},
        {u"a!.!b!.!c!.!d!.!e!.!extra!.!", {u"a", u"b", u"c", u"d", u"e"}},
        {u"a!.!b!.!c!.!d!.!e", {u"a", u"b", u"c", u"d", {}}},
        {u"a!.b!.!", {u"a!.b", {}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHistoryEntry(c.entry), c.fields) << ToUtf8(c.entry);
    }
}

TEST(HistoryEntryTest, DisplayTextNeedsOnlyTheFirstTerminator) {
    const struct {
        std::u16string_view entry;
        std::u16string_view display;
    } cases[] = {
        {u"10.0.0.5!.!9000!.!", u"10.0.0.5:9000"},
        {u"10.0.0.5!.!9000", u"10.0.0.5:"},
        {u"10.0.0.5!.!", u"10.0.0.5:"},
        {u"!.!!.!", u":"},
        {u"10.0.0.5", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryDisplayText(c.entry), c.display) << ToUtf8(c.entry);
    }
}

TEST(HistoryEntryTest, SameServerMeansSameAddressAndPortWithCase) {
    const std::vector<std::u16string> drop = {
        HistoryDisplayText(FormatHistoryEntry(u"10.0.0.5", u"9000", u"viewer", u"pw", u"1")),
        HistoryDisplayText(FormatHistoryEntry(u"cam", u"80", u"", u"", u"")),
    };
    EXPECT_TRUE(HistoryHoldsServer(drop, u"10.0.0.5", u"9000"));  // other user, same server
    EXPECT_FALSE(HistoryHoldsServer(drop, u"CAM", u"80"));        // case counts
    EXPECT_FALSE(HistoryHoldsServer(drop, u"10.0.0.5", u"90000"));
    EXPECT_FALSE(HistoryHoldsServer({}, u"cam", u"80"));
    EXPECT_EQ(ServerDisplayText(u"cam", u"80"), u"cam:80");
}

TEST(HistoryEntryTest, PasswordIsMaskedWhereverItStands) {
    const struct {
        std::u16string_view entry;
        std::u16string_view masked;
    } cases[] = {
        {u"10.0.0.5!.!9000!.!viewer!.!secret!.!4!.!", u"10.0.0.5!.!9000!.!viewer!.!***!.!4!.!"},
        {u"10.0.0.5!.!9000!.!viewer!.!!.!4!.!", u"10.0.0.5!.!9000!.!viewer!.!***!.!4!.!"},
        {u"h!.!1!.!u!.!pa!.!ss!.!4!.!", u"h!.!1!.!u!.!***!.!4!.!"},  // "!.!" in the password
        {u"h!.!1!.!u!.!p!.!!.!ss!.!!.!", u"h!.!1!.!u!.!***!.!!.!"},  // two, no channel
        {u"h!.!1!.!u!.!secret!.!", u"h!.!1!.!u!.!***!.!"},           // channel missing
        {u"h!.!1!.!u!.!secret", u"h!.!1!.!u!.!***"},                 // unterminated
        {u"h!.!1!.!secret", u"h!.!1!.!secret"},                      // no password field
        {u"plain", u"plain"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskHistoryPassword(c.entry), c.masked) << ToUtf8(c.entry);
    }
}

TEST(HistoryEntryTest, UrlEntriesAreShownAndLoggedWithoutTheirPassword) {
    const std::u16string url = u"rtsp://admin:secret@cam:554/live?ch=1#udp";
    const std::u16string entry = FormatHistoryEntry(url, u"", u"viewer", u"pw", u"");
    EXPECT_EQ(ParseHistoryEntry(entry)[0], url);
    EXPECT_EQ(HistoryDisplayText(entry), u"rtsp://admin@cam:554/live?ch=1#udp");
    EXPECT_EQ(ServerDisplayText(url, u""), HistoryDisplayText(entry));
    // Another password for the same stream is the same camera.
    EXPECT_TRUE(HistoryHoldsServer({HistoryDisplayText(entry)},
                                   u"rtsp://admin:other@cam:554/live?ch=1#udp", u""));
    EXPECT_EQ(MaskHistoryPassword(entry),
              u"rtsp://admin@cam:554/live?ch=1#udp!.!!.!viewer!.!***!.!!.!");
    EXPECT_EQ(MaskHistoryPassword(u"rtsp://a:secret@cam/!.!"), u"rtsp://a@cam/!.!");
}

TEST(HistoryEntryTest, RecentValuesSplitAtEveryTerminator) {
    const struct {
        std::u16string_view text;
        std::vector<std::u16string> values;
    } cases[] = {
        {u"10.0.0.5@.@10.0.0.7@.@", {u"10.0.0.5", u"10.0.0.7"}},
        {u"", {}},
        {u"no terminator", {}},
        {u"a@.@@.@", {u"a", u""}},
        {u"a@.@tail", {u"a"}},
        {u"a@.b@.@", {u"a@.b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitRecentValues(c.text), c.values) << ToUtf8(c.text);
    }
}

}  // namespace
}  // namespace kavrel
