#pragma once
// Runs the RTSP test server (tools/rtsp/rtsp_server.py, on GStreamer's
// rtsp-server) as a child process for a test.
//
// Start() launches it on 127.0.0.1 with a free port of its own choosing and
// waits with a deadline for its "ready <port>" line. It serves the clips the
// build made (target kavrel_rtsp_clips, in ${KAVREL_BINARY_DIR}/tools/rtsp/clips),
// each looping at 25 frames a second with a key frame every second:
//   /h264, /h265        352x288 (CIF)
//   /h264-d1, /h265-d1  704x576 (D1)
//   /oversize           H.264 whose parameter sets announce 8192x4368, more
//                       pixels than the largest level (8192x4352): two frames a second
// Controls go over the child's stdin and each call returns once the server
// has acknowledged it on its stdout, so a test never races the server. Its
// stderr goes to the test's stderr. The destructor stops the process: SIGTERM,
// a bounded wait, then SIGKILL.
//
// One object runs one process once, and is used from one thread, which must
// outlive the process (the server ends when the thread that started it does).

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::test {

struct RtspServerOptions {
    // A login is required when `user` is not empty.
    std::string user;
    std::string password;
    bool digest = true;  // digest authentication; false: basic
};

class RtspTestServer {
  public:
    RtspTestServer() = default;
    ~RtspTestServer();
    RtspTestServer(const RtspTestServer&) = delete;
    RtspTestServer& operator=(const RtspTestServer&) = delete;

    // True once it listens; false (Log() says why) when the script or the
    // clips are missing, it ends first or is not ready within `deadline`.
    bool Start(const RtspServerOptions& options = {},
               std::chrono::milliseconds deadline = std::chrono::seconds(30));

    // The loopback port, the same for the whole run; 0 before Start().
    uint16_t Port() const { return m_port; }
    // "rtsp://127.0.0.1:PORT/h264" for mount "/h264"; with a login,
    // "rtsp://USER:PASSWORD@127.0.0.1:PORT/h264" (no escaping: plain names only).
    std::string Url(std::string_view mount) const;
    std::string Url(std::string_view mount, std::string_view user, std::string_view password) const;

    // Closes every client and stops listening (connects are refused; the port
    // stays held). With `away` > 0 it listens again by itself after that
    // long (WaitBack() waits for it), otherwise at ComeBack().
    testing::AssertionResult GoAway(std::chrono::milliseconds away = {});
    testing::AssertionResult ComeBack();
    testing::AssertionResult WaitBack(
        std::chrono::milliseconds deadline = std::chrono::seconds(30));

    // Keeps every connection and session but sends no media until
    // ResumeSending(); the stream's timing goes on meanwhile.
    testing::AssertionResult StopSending();
    testing::AssertionResult ResumeSending();

    // Waits until `count` stdout lines begin with the words `words` (the
    // whole line, or followed by a space: "playing /h265" does not count
    // "playing /h265-d1"): the server's events ("connected <ip>:<port>",
    // "playing <path>", "closed") and its answers. Success once they do;
    // failure, with the log, at the deadline or when the server has ended.
    testing::AssertionResult WaitForLines(
        std::string_view words, int count = 1,
        std::chrono::milliseconds deadline = std::chrono::seconds(30));
    // Lines read so far that begin with `words`. Lines are only read while
    // this object waits: compare counts through WaitForLines.
    int CountLines(std::string_view words) const;

    // Every stdout line so far, and this class's own remarks.
    std::string Log() const;

    // Asks the server to end, waits up to `deadline`, then kills it. Returns
    // its exit code, 128 + the signal number when a signal ended it, -1 when
    // it never started. Later calls return the same value.
    int Stop(std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // ${KAVREL_SOURCE_DIR}/tools/rtsp/rtsp_server.py and the clips' folder.
    static std::string ScriptPath();
    static std::string ClipsDir();

  private:
    // Sends `command` and waits until the count of lines beginning with
    // `answer` exceeds what it was before.
    testing::AssertionResult Command(std::string_view command, std::string_view answer);
    bool ReadSome(std::chrono::milliseconds deadline);

    pid_t m_pid = -1;
    int m_exitStatus = -1;
    int m_control = -1;  // our end of the socket pair that is the child's stdin and stdout
    uint16_t m_port = 0;
    std::string m_partial;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_notes;
};

}  // namespace kavrel::test
