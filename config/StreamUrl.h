#pragma once
// An RTSP camera is named by its URL where a server of the camera protocol is
// named by host and port: the address field holds either. So is an ONVIF
// camera, by the address of its device service, which finds and steers its
// streams.
//
// The forms taken:
//   rtsp://host/path             rtsps://host:8322/path?query
//   rtsp://user:password@host/   rtsp://[fe80::1]:554/stream
//   rtsp://host/path#udp         the media over UDP (RTP) instead of
//                                interleaved in the RTSP connection
//   onvif://host[:port][/path]   an ONVIF camera: its device service over HTTP
//                                at /onvif/device_service unless a path is given
//   http://host/onvif/device_service, https://...  the same, as the camera names it
// User name and password are percent-decoded ("p%40ss" is "p@ss"), and a
// password typed with a bare "@", "#", "?" or "/" is still taken whole; the
// path and query are passed on as written. No other fragment than "udp" is
// taken.
//
// Wherever a URL is shown (status line, tooltips, menus, the history's
// drop-down, debug lines, error messages) it goes through RedactedUrl; a file
// name comes from StreamFileNamePrefix. Neither ever holds the password.
//
// Pure functions on text; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// True for an address that is a URL (rtsp, rtsps, onvif, http or https, the
// scheme in any case): a camera of its own, which a stream plays rather than
// the camera protocol.
bool IsStreamUrl(std::u16string_view address);
// True for the URL of an ONVIF camera's device service (onvif, http, https).
bool IsOnvifUrl(std::u16string_view address);

// Enough to connect: a host and its port, or a URL (which carries its own
// port, or its scheme's).
inline bool CanConnect(std::u16string_view address, std::u16string_view port) {
    return !address.empty() && (!port.empty() || IsStreamUrl(address));
}

inline constexpr int kRtspDefaultPort = 554;
inline constexpr int kRtspsDefaultPort = 322;
inline constexpr int kHttpDefaultPort = 80;
inline constexpr int kHttpsDefaultPort = 443;
inline constexpr std::u16string_view kOnvifDevicePath = u"/onvif/device_service";

struct StreamUrl {
    bool onvif = false;       // an ONVIF device service (over HTTP)
    bool secure = false;      // rtsps or https: over TLS
    std::u16string userName;  // decoded; empty when the URL names none
    std::u16string password;  // decoded; never shown, never logged
    std::u16string host;      // an IPv6 address without its brackets
    int port = 0;             // as written; 0 when the URL gives none
    std::u16string path;      // from its "/" on, query included; "/" when none
    bool udp = false;         // "#udp": RTP over UDP

    // The port to connect to: the one written, else the scheme's.
    int EffectivePort() const;
    // What goes into the requests: scheme, host, port and path, without the
    // user information and the fragment ("rtsp://host:554/path"); for ONVIF
    // the device service's http:// or https:// address.
    std::u16string RequestUrl() const;
};

// The URL's parts, or nothing when `url` is not a URL this program plays:
// another scheme, no host, a port that is not 1 to 65535, a bad percent
// escape in the user information, a fragment other than "udp" (none at all
// for ONVIF), or spaces or
// control characters anywhere.
std::optional<StreamUrl> ParseStreamUrl(std::u16string_view url);

// `url` without its password: "rtsp://user@host:554/path" for
// "rtsp://user:secret@host:554/path". The user name stays (it tells two
// accounts on one camera apart and is no secret); a query parameter named
// password, passwd, pass or pwd has its value replaced by "***". Works on any
// text, a URL that does not parse included; text that is not a URL comes
// back unchanged.
std::u16string RedactedUrl(std::u16string_view url);

// Host and path, the short name of a camera on a tile or in a list:
// "cam.local/live/main" (the port and the query left out).
std::u16string StreamDisplayName(std::u16string_view url);

// A clip's or picture's name stem from the host and path: every character
// that is not a letter, digit, dot or hyphen becomes "_", runs of them one
// "_", at most 100 characters ("cam.local_live_main"). Never empty, never
// the user information.
std::string StreamFileNamePrefix(std::u16string_view url);

}  // namespace kavrel
