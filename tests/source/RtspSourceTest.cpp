// The RTSP source against the project's RTSP test server, a peer that never
// answers, and the pure parts it puts between libavformat and the session.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "source/AnnexBFrames.h"
#include "source/RtspAddress.h"
#include "source/RtspSource.h"
#include "tests/support/DebugCapture.h"
#include "tests/support/RtspTestServer.h"
#include "tests/support/SilentPeer.h"
#include "video/H264Decoder.h"
#include "video/StreamCodec.h"

namespace kavrel::test {
namespace {

using namespace std::chrono_literals;

// What the source said, in order: "connected 1", "event 1", "format 352x288",
// "frame", "lost". The first key frame is kept.
class Recorder final : public SourceListener {
  public:
    void OnSourceConnected(bool connected) override {
        Note("connected " + std::to_string(connected));
    }
    void OnSourceEvent(SourceEvent event) override { Note("event " + std::to_string(int(event))); }
    void OnChannelCount(int) override { Note("channels"); }
    void OnStreamFormat(const StreamFormatInfo& info, VideoCodec) override {
        Note("format " + std::to_string(info.Width()) + "x" + std::to_string(info.Height()));
    }
    void OnFrame(const uint8_t* bytes, int length, bool keyFrame,
                 std::chrono::steady_clock::time_point) override {
        std::lock_guard lock(m_mutex);
        if (keyFrame && m_keyFrame.empty())
            m_keyFrame.assign(bytes, bytes + length);
        if (m_events.empty() || m_events.back() != "frame")
            m_events.push_back("frame");  // a run of frames is one entry
        m_changed.notify_all();
    }
    void OnSourceLost() override { Note("lost"); }

    // Waits until `event` has been heard; false at the deadline.
    bool WaitFor(const std::string& event, std::chrono::seconds deadline = 30s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, deadline, [&] {
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end() &&
                   (event != "frame" || !m_keyFrame.empty());
        });
    }
    std::vector<std::string> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<uint8_t> KeyFrame() const {
        std::lock_guard lock(m_mutex);
        return m_keyFrame;
    }

  private:
    void Note(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;  // guarded by m_mutex
    std::vector<uint8_t> m_keyFrame;    // guarded by m_mutex
};

const std::string kLoginSucceeded = "event " + std::to_string(int(SourceEvent::kLoginSucceeded));
const std::string kLoginRefused = "event " + std::to_string(int(SourceEvent::kLoginRefused));
const std::string kNotFound = "event " + std::to_string(int(SourceEvent::kNotFound));

TEST(RtspSourceTest, BothCodecsOverTcpAndUdpGiveFormatThenKeyFramesWithParameterSets) {
    RtspTestServer server;
    ASSERT_TRUE(server.Start()) << server.Log();
    const struct {
        const char* mount;
        const char* form;
        VideoCodec codec;
    } cases[] = {
        {"/h264", "", VideoCodec::kH264},
        {"/h265", "", VideoCodec::kH265},
        {"/h264", "#udp", VideoCodec::kH264},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mount) + c.form);
        Recorder recorder;
        RtspSource source(server.Url(c.mount) + c.form, "", "", &recorder);
        ASSERT_TRUE(source.Start(10s));
        ASSERT_TRUE(recorder.WaitFor("frame"));
        source.Stop();
        const auto events = recorder.Events();
        ASSERT_GE(events.size(), 4u);
        EXPECT_EQ(
            std::vector(events.begin(), events.begin() + 4),
            (std::vector<std::string>{"connected 1", kLoginSucceeded, "format 352x288", "frame"}));
        const auto key = recorder.KeyFrame();
        EXPECT_EQ(DetectCodec(key.data(), key.size()), c.codec);
        EXPECT_EQ(AnnouncedPixels(c.codec, key.data(), key.size()), 352u * 288u);
    }
}

TEST(RtspSourceTest, RefusedLoginAndMissingStreamEndTheSourceAfterOneConnection) {
    RtspTestServer server;
    ASSERT_TRUE(server.Start({.user = "kavrel", .password = "right"})) << server.Log();
    DebugCapture debug;
    const struct {
        const char* mount;
        const char* password;
        const std::string& answer;
    } cases[] = {
        {"/h264", "Wr0ng:p@ss", kLoginRefused},
        {"/nothing-here", "right", kNotFound},
    };
    // Neither as written nor percent-encoded.
    const char* const secrets[] = {"Wr0ng", "right"};
    int connections = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mount);
        Recorder recorder;
        RtspSource source(server.Url(c.mount), "kavrel", c.password, &recorder);
        ASSERT_TRUE(source.Start(10s));
        ASSERT_TRUE(recorder.WaitFor(c.answer));
        ASSERT_TRUE(server.WaitForLines("closed", ++connections));
        source.Stop();
        EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"connected 1", c.answer}));
        EXPECT_EQ(server.CountLines("connected"), connections);
    }
    for (const char* secret : secrets)
        EXPECT_FALSE(debug.AnyContains(secret)) << secret;
}

TEST(RtspSourceTest, StopEndsAnOpenThatThePeerNeverAnswers) {
    SilentPeer peer(1, {});  // reads the first byte of the request, then nothing
    ASSERT_NE(peer.Port(), 0);
    Recorder recorder;
    RtspSource source("rtsp://127.0.0.1:" + std::to_string(peer.Port()) + "/x", "", "", &recorder);
    // A time-out far beyond the test's: only Stop can end the open.
    ASSERT_TRUE(source.Start(std::chrono::hours(1)));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!peer.Answered() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(peer.Answered());
    const auto before = std::chrono::steady_clock::now();
    source.Stop();
    const auto took = std::chrono::steady_clock::now() - before;
    std::printf("Stop during a silent open took %.1f ms\n",
                std::chrono::duration<double, std::milli>(took).count());
    EXPECT_TRUE(recorder.Events().empty());
}

TEST(RtspSourceTest, AStreamThatStopsSendingIsLost) {
    RtspTestServer server;
    ASSERT_TRUE(server.Start()) << server.Log();
    Recorder recorder;
    RtspSource source(server.Url("/h264"), "", "", &recorder);
    ASSERT_TRUE(source.Start(10s));
    ASSERT_TRUE(recorder.WaitFor("frame"));
    ASSERT_TRUE(server.StopSending());
    ASSERT_TRUE(recorder.WaitFor("lost"));
    source.Stop();
    EXPECT_EQ(recorder.Events().back(), "lost");
}

TEST(RtspSourceTest, AnOversizedPictureIsNotAnnouncedAndItsKeyFramesShowItsSize) {
    RtspTestServer server;
    ASSERT_TRUE(server.Start()) << server.Log();
    Recorder recorder;
    RtspSource source(server.Url("/oversize"), "", "", &recorder);
    ASSERT_TRUE(source.Start(10s));
    ASSERT_TRUE(recorder.WaitFor("frame"));
    source.Stop();
    EXPECT_EQ(recorder.Events().at(2), "format 0x0");
    // What the decoder refuses as too large, as from any camera.
    const auto key = recorder.KeyFrame();
    EXPECT_GT(AnnouncedPixels(VideoCodec::kH264, key.data(), key.size()), kLargestLevelPixels);
}

TEST(RtspAddressTest, CredentialsTransportAndWhatALogLineShows) {
    const struct {
        const char* url;
        const char* user;
        const char* password;
        const char* opened;
        const char* shown;
        bool udp;
    } cases[] = {
        {"rtsp://cam/live", "admin", "p@ss:w/rd", "rtsp://admin:p%40ss%3Aw%2Frd@cam/live",
         "rtsp://cam/live", false},
        {"rtsp://u:secret@cam:8554/x?token=abc#UDP", "other", "pw",
         "rtsp://u:secret@cam:8554/x?token=abc", "rtsp://cam:8554/x?token=***", true},
        {"RTSPS://[::1]:322/s", "", "", "rtsps://[::1]:322/s", "rtsps://[::1]:322/s", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto address = ParseRtspAddress(c.url, c.user, c.password);
        ASSERT_TRUE(address);
        EXPECT_EQ(address->url, c.opened);
        EXPECT_EQ(address->shownUrl, c.shown);
        EXPECT_EQ(address->udp, c.udp);
    }
    EXPECT_EQ(WithHost(*ParseRtspAddress("rtsp://u:p@cam.example:554/x", "", ""), "10.0.0.7"),
              "rtsp://u:p@10.0.0.7:554/x");
    EXPECT_FALSE(ParseRtspAddress("http://cam/x", "", ""));
    EXPECT_FALSE(ParseRtspAddress("rtsp:///x", "", ""));
}

TEST(KeyFramePrefixerTest, KeyFramesWithoutAnSpsGetTheNewestParameterSets) {
    // avcC holding SPS 67 AA and PPS 68 BB.
    const uint8_t avcC[] = {1, 0x42, 0, 0x1E, 0xFF, 0xE1, 0, 2, 0x67, 0xAA, 1, 0, 2, 0x68, 0xBB};
    const auto sets = ExtradataToAnnexB(VideoCodec::kH264, avcC, sizeof avcC);
    ASSERT_TRUE(sets);
    EXPECT_EQ(*sets, (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB}));
    EXPECT_FALSE(ExtradataToAnnexB(VideoCodec::kH264, avcC, sizeof avcC - 1));

    KeyFramePrefixer prefixer(VideoCodec::kH264, *sets);
    auto bytes = [](const KeyFramePrefixer::Frame& f) {
        return std::vector<uint8_t>(f.bytes, f.bytes + f.length);
    };
    const uint8_t idr[] = {0, 0, 1, 0x65, 0x88};  // unflagged: the NAL type makes it key
    auto frame = prefixer.Prepare(idr, sizeof idr, false);
    EXPECT_TRUE(frame.keyFrame);
    EXPECT_EQ(bytes(frame), (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0,
                                                  0, 1, 0x65, 0x88}));
    const uint8_t slice[] = {0, 0, 1, 0x41, 0x9A};
    frame = prefixer.Prepare(slice, sizeof slice, false);
    EXPECT_FALSE(frame.keyFrame);
    EXPECT_EQ(bytes(frame), std::vector<uint8_t>(slice, slice + sizeof slice));
    // An in-band SPS replaces the description's for later key frames.
    const uint8_t inBand[] = {0, 0, 1, 0x67, 0xCC, 0, 0, 1, 0x68, 0xDD, 0, 0, 1, 0x65, 0x88};
    EXPECT_EQ(bytes(prefixer.Prepare(inBand, sizeof inBand, true)),
              std::vector<uint8_t>(inBand, inBand + sizeof inBand));
    EXPECT_EQ(bytes(prefixer.Prepare(idr, sizeof idr, true)),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0xCC, 0, 0, 0, 1, 0x68, 0xDD, 0, 0, 1, 0x65,
                                    0x88}));
}

}  // namespace
}  // namespace kavrel::test
