// RTSP URLs: what is taken apart, what is refused, and that no shown text or
// file name holds the password.

#include "config/StreamUrl.h"

#include <gtest/gtest.h>

#include "platform/TextCodec.h"

namespace kavrel {
namespace {

TEST(StreamUrlTest, UrlsAreTakenApartOrRefused) {
    struct Case {
        const char16_t* url;
        const char16_t* user;
        const char16_t* password;
        const char16_t* host;
        int port;
        const char16_t* path;
        bool udp;
        const char16_t* request;
    };
    const Case cases[] = {
        {u"rtsp://cam", u"", u"", u"cam", 0, u"/", false, u"rtsp://cam/"},
        {u"RTSPS://Cam.Local:8322/live/main?ch=1&sub=0", u"", u"", u"Cam.Local", 8322,
         u"/live/main?ch=1&sub=0", false, u"rtsps://Cam.Local:8322/live/main?ch=1&sub=0"},
        {u"rtsp://admin:p%40ss%3A%2F@10.0.0.5:554/s#udp", u"admin", u"p@ss:/", u"10.0.0.5", 554,
         u"/s", true, u"rtsp://10.0.0.5:554/s"},
        // Typed by hand: a bare "@", "#" or "?" in the password stays in it.
        {u"rtsp://u:a@b#c?d@cam/x", u"u", u"a@b#c?d", u"cam", 0, u"/x", false, u"rtsp://cam/x"},
        {u"rtsp://u:a/b@cam", u"u", u"a/b", u"cam", 0, u"/", false, u"rtsp://cam/"},
        {u"rtsp://%C3%A9:@[fe80::1]:10554", u"\u00e9", u"", u"fe80::1", 10554, u"/", false,
         u"rtsp://[fe80::1]:10554/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.url));
        const std::optional<StreamUrl> url = ParseStreamUrl(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->userName, c.user);
        EXPECT_EQ(url->password, c.password);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->udp, c.udp);
        EXPECT_EQ(url->RequestUrl(), c.request);
    }
    EXPECT_EQ(ParseStreamUrl(u"rtsp://cam")->EffectivePort(), kRtspDefaultPort);
    EXPECT_EQ(ParseStreamUrl(u"rtsps://cam")->EffectivePort(), kRtspsDefaultPort);
    // An ONVIF camera: its device service, at the usual path unless given.
    EXPECT_EQ(ParseStreamUrl(u"onvif://admin:pw@cam:8080")->RequestUrl(),
              u"http://cam:8080/onvif/device_service");
    EXPECT_EQ(ParseStreamUrl(u"HTTPS://cam/dev")->RequestUrl(), u"https://cam/dev");
    EXPECT_EQ(ParseStreamUrl(u"http://cam/")->EffectivePort(), kHttpDefaultPort);
    EXPECT_EQ(StreamDisplayName(u"onvif://admin:pw@cam"), u"cam");
    EXPECT_EQ(RedactedUrl(u"onvif://admin:pw@cam"), u"onvif://admin@cam");

    for (const char16_t* bad :
         {u"cam.local", u"ftp://cam/", u"onvif://cam/#udp", u"rtsp://", u"rtsp:///path", u"rtsp://user:pw@/x",
          u"rtsp://cam:0/", u"rtsp://cam:65536/", u"rtsp://cam:/", u"rtsp://cam:80x/",
          u"rtsp://u:p%4@cam/", u"rtsp://u:p%zz@cam/", u"rtsp://cam/a b", u"rtsp://cam/#tcp",
          u"rtsp://cam/#", u"rtsp://[fe80::1/", u"rtsp://[xyz]/", u"rtsp://c[a]m/"}) {
        EXPECT_FALSE(ParseStreamUrl(bad)) << ToUtf8(bad);
    }
}

TEST(StreamUrlTest, ShownTextsAndFileNamesNeverHoldThePassword) {
    struct Case {
        const char16_t* url;
        const char16_t* redacted;
        const char16_t* name;
        const char* prefix;
    };
    const Case cases[] = {
        {u"rtsp://admin:secret@cam.local:554/live/main#udp",
         u"rtsp://admin@cam.local:554/live/main#udp", u"cam.local/live/main",
         "cam.local_live_main"},
        {u"rtsp://:secret@cam/", u"rtsp://cam/", u"cam", "cam"},
        {u"rtsp://u:a@b#c@cam/x", u"rtsp://u@cam/x", u"cam/x", "cam_x"},
        {u"rtsp://u:a/b@cam/x", u"rtsp://u@cam/x", u"cam/x", "cam_x"},
        {u"rtsps://cam/s?user=a&Password=secret&pwd=secret&ch=2",
         u"rtsps://cam/s?user=a&Password=***&pwd=***&ch=2", u"cam/s", "cam_s"},
        // Refused by the parser, still shown without the password.
        {u"rtsp://u:secret@cam:99999/a b", u"rtsp://u@cam:99999/a b", u"cam/a b", "cam_a_b"},
        {u"rtsp://[fe80::1]:554/", u"rtsp://[fe80::1]:554/", u"[fe80::1]", "_fe80_1"},
        {u"rtsp://u:secret@/", u"rtsp://u@/", u"", "rtsp"},
        {u"rtsp://.hidden/..", u"rtsp://.hidden/..", u".hidden/..", "_.hidden_.."},
        {u"10.0.0.5", u"10.0.0.5", u"10.0.0.5", "10.0.0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.url));
        EXPECT_EQ(RedactedUrl(c.url), c.redacted);
        EXPECT_EQ(StreamDisplayName(c.url), c.name);
        EXPECT_EQ(StreamFileNamePrefix(c.url), c.prefix);
    }
    const std::u16string longPath = u"rtsp://cam/" + std::u16string(300, u'a');
    EXPECT_EQ(StreamFileNamePrefix(longPath).size(), 100u);
}

}  // namespace
}  // namespace kavrel
