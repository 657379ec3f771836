// Clip names: what a camera's address leaves in them.

#include "record/ClipFolder.h"

#include <gtest/gtest.h>

namespace kavrel::record {
namespace {

TEST(ClipFolderTest, NamePrefixComesFromTheAddressAndNeverFromAPassword) {
    EXPECT_EQ(ClipNamePrefix(u"cam/../x", 2), "cam_.._x_ch3");
    // An RTSP camera has no channel; host and path name it.
    EXPECT_EQ(ClipNamePrefix(u"rtsp://admin:secret@cam.local:554/Streaming/101#udp", 2),
              "cam.local_Streaming_101");
}

}  // namespace
}  // namespace kavrel::record
