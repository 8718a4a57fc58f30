// The plugin's own entry to the server: port 49100 and nothing else.
#include <gtest/gtest.h>

#include "server/listener.h"
#include "server/registry.h"
#include "support.h"

namespace {

TEST(FixedPort, StartServerListensOn49100) {
    ASSERT_TRUE(vantorra::StartServer());
    EXPECT_EQ(vantorra::ListeningPort(), 49100);
    {
        testsupport::Client c(49100);
        EXPECT_EQ(c.Handshake().substr(0, 34), "HTTP/1.1 101 Switching Protocols\r\n");
        EXPECT_TRUE(testsupport::WaitUntil([] { return vantorra::CountClients() == 1; }));
    }
    vantorra::StopServer();
    EXPECT_EQ(vantorra::ListeningPort(), 0);
}

}  // namespace
