// simhost with the real plugin file: the log lines it writes, and the flight
// reaching a WebSocket client through it, with values set from the command
// line and from control input, under each X-Plane version the stand-in can
// play. These need port 49100.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "subprocess.h"

namespace {

// Runs the simhost program as a child process with the real plugin loaded and checks it from
// outside: by exit status, by its two output streams and by the JSON it sends over a WebSocket. A
// test that looks at the flight waits for the started line, connects a Client, reads messages,
// then ends the run by a signal or by quit. Member and Number pick single values out of a message
// by text search, without a JSON parser. The tests run once per X-Plane version and share one
// fixed port, so two of them at the same time would get in each other's way.
const std::string kStarted = "Vantorra: WebSocket server started on ws://localhost:49100\n";
// Both texts include the newline, so a wait for kStarted ends only when the full line is out, and
// comparing with kStarted + kStopped also fails on any extra output.
const std::string kStopped = "Vantorra: Plugin stopped\n";

// Just enough of a WebSocket client to read the server's text frames.
class Client {
public:
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }

    // Retries until the deadline, because the server may not accept yet, then does the HTTP
    // upgrade. True only after a 101 answer; NextMessage must not be called before that.
    bool Connect(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            // Each attempt gets a fresh socket, since one whose connect failed cannot portably be
            // used again. fd_ goes back to -1 after a failure, which is how the check below the
            // loop tells a timeout from a connection.
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(49100);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
            close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (fd_ < 0) return false;
        // With this limit a silent server makes recv fail after 5 seconds instead of hanging the
        // test; NextMessage then returns the empty text.
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:49100\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        if (send(fd_, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return false;
        std::string response;
        while (response.find("\r\n\r\n") == std::string::npos) {
            char c;
            // Read byte by byte, so that the loop stops exactly after the blank line. A larger
            // read could swallow the start of the first frame, and NextMessage would then begin in
            // the middle of it.
            if (recv(fd_, &c, 1, 0) != 1) return false;
            response.push_back(c);
        }
        return response.rfind("HTTP/1.1 101", 0) == 0;
    }

    // The next text frame's payload, or the empty text.
    std::string NextMessage() {
        unsigned char head[2];
        // 0x81 is a complete, unfragmented text frame. A ping, a close or a fragment also ends in
        // the empty text, with its remaining bytes still unread, so a caller should stop reading
        // there.
        if (!Read(head, 2) || head[0] != 0x81) return std::string();
        // The top bit is the mask flag. Frames from a server are unmasked, so no masking key
        // follows the length.
        std::size_t length = head[1] & 0x7F;
        if (length == 126) {
            unsigned char extended[2];
            if (!Read(extended, 2)) return std::string();
            // Lengths from 126 to 65535 come as two bytes, high byte first: 0x03 0x4B gives 3 *
            // 256 + 75 = 843.
            length = static_cast<std::size_t>(extended[0]) << 8 | extended[1];
        } else if (length == 127) {
            return std::string();  // never this long
        }
        std::string payload(length, '\0');
        if (!Read(reinterpret_cast<unsigned char*>(&payload[0]), length)) return std::string();
        return payload;
    }

    // Reads messages until one holds `text`; false after `count` without.
    bool AwaitMessageWith(const std::string& text, int count, std::string* last) {
        // Messages sent before a change took effect arrive first, so callers allow several. `last`
        // keeps the newest message read, for the failure text and for further checks; it is empty
        // if reading failed.
        for (int i = 0; i < count; ++i) {
            *last = NextMessage();
            if (last->empty()) return false;
            if (last->find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    // TCP may deliver a frame in pieces, so this loops until `size` bytes are in. A closed
    // connection (0) and an error or timeout (-1) both give false, even after part of the data has
    // arrived.
    bool Read(unsigned char* into, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = recv(fd_, into + got, size - got, 0);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    int fd_ = -1;
};

// A member's value as the message writes it.
std::string Member(const std::string& message, const std::string& key) {
    const std::size_t at = message.find("\"" + key + "\":");
    if (at == std::string::npos) return std::string();
    // The 3 stands for two quotation marks and the colon: "mach": is 4 + 3 = 7 characters long,
    // and the value starts right after it. The value ends at the next comma or brace, so this
    // suits numbers and booleans; a text keeps its quotation marks and is cut at a comma inside
    // it.
    const std::size_t from = at + key.size() + 3;
    return message.substr(from, message.find_first_of(",}", from) - from);
}

double Number(const std::string& message, const std::string& key) {
    const std::string text = Member(message, key);
    // A missing member becomes a number far below any real value, so the range checks fail instead
    // of passing on a zero.
    return text.empty() ? -1e9 : std::strtod(text.c_str(), nullptr);
}

// The X-Plane version simhost plays, as its --xplane takes it.
class RealPluginTest : public ::testing::TestWithParam<const char*> {
protected:
    // What the plugin logs at start and stop: 11.40 has no pushback tug, so
    // the start names its dataref.
    std::string StartAndStop() const {
        const std::string missing = std::string(GetParam()) == "11"
            ? "Vantorra: dataref not found: sim/aircraft/overflow/pushback_attached\n" : "";
        // The stand-in's default aircraft has no profile: one line for the
        // start and the load message that follows it.
        return missing + kStarted + "Vantorra: no aircraft profile matched; X-Plane's own datarefs\n" + kStopped;
    }

    // Puts the version under test first and the test's own options after it.
    std::vector<std::string> Simhost(std::vector<std::string> options) const {
        std::vector<std::string> argv{SIMHOST_PATH, "--xplane", GetParam()};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }
};

TEST_P(RealPluginTest, WritesTheStartedAndStoppedLinesAndExitsZero) {
    Subprocess run(Simhost({"--plugin", VANTORRA_PLUGIN_PATH, "--duration", "2", "--quiet"}));
    ASSERT_EQ(run.Wait(60.0), 0) << run.Stderr();
    EXPECT_EQ(run.Stdout(), StartAndStop());
}

TEST_P(RealPluginTest, FindsThePluginByItselfWhenNoneIsGiven) {
    // The program sits in the build tree; the plugin file under plugin/bin of the source tree.
    Subprocess run(Simhost({"--duration", "1"}));
    ASSERT_EQ(run.Wait(60.0), 0) << run.Stderr();
    EXPECT_EQ(run.Stdout(), StartAndStop());
    EXPECT_NE(run.Stderr().find("VantorraBridge.xpl"), std::string::npos) << run.Stderr();
}

TEST_P(RealPluginTest, ServesTheFlightWithPinnedAndControlledValues) {
    Subprocess run(Simhost({"--plugin", VANTORRA_PLUGIN_PATH, "--quiet", "--control", "--start-at", "1600",
                            "--set", "sim/aircraft/view/acf_tailnum=TEST-1"}));
    ASSERT_TRUE(run.WaitForOutput(kStarted, 20.0)) << run.Stdout() << run.Stderr();
    Client client;
    ASSERT_TRUE(client.Connect(10.0));
    std::string message;
    ASSERT_TRUE(client.AwaitMessageWith("\"aircraft_tail\":\"TEST-1\"", 4, &message)) << message;
    EXPECT_NE(message.find("\"aircraft_icao\":\"B738\""), std::string::npos) << message;
    EXPECT_NE(message.find("\"on_ground\":false"), std::string::npos) << message;  // in cruise
    EXPECT_NE(message.find("\"alt_ft\":35000.0"), std::string::npos) << message;

    run.Write("set sim/cockpit/radios/transponder_code 7700\n");
    ASSERT_TRUE(client.AwaitMessageWith("\"transponder\":7700", 6, &message)) << message;
    run.Write("set sim/time/paused 1\n");
    ASSERT_TRUE(client.AwaitMessageWith("\"sim_paused\":true", 6, &message)) << message;

    run.Write("quit\n");
    EXPECT_EQ(run.Wait(60.0), 0);
    EXPECT_EQ(run.Stdout(), StartAndStop());
}

TEST_P(RealPluginTest, SigtermWithAClientConnectedStopsCleanly) {
    Subprocess run(Simhost({"--plugin", VANTORRA_PLUGIN_PATH, "--quiet"}));
    ASSERT_TRUE(run.WaitForOutput(kStarted, 20.0)) << run.Stderr();
    Client client;
    ASSERT_TRUE(client.Connect(10.0));
    ASSERT_FALSE(client.NextMessage().empty());
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(60.0), 0);
    EXPECT_EQ(run.Stdout(), StartAndStop());
}

// True values from the datarefs the simulator has: on the landing roll the
// reverse and the speed brakes, in the cruise Mach 0.78 and an 8.33 kHz
// channel with its third decimal, and always weights that add up.
TEST_P(RealPluginTest, ShowsReverseSpeedBrakesMachRadiosAndWeightsAsTheSimulatorHasThem) {
    struct Moment {
        const char* startAt;
        const char* what;
    };
    // Every moment gets its own simhost, and the Wait at the end of the pass sees it gone before
    // the next one needs the port.
    for (const Moment& m : {Moment{"00:53:36", "landing roll"}, Moment{"00:29:00", "cruise"}}) {
        SCOPED_TRACE(m.what);
        Subprocess run(Simhost({"--plugin", VANTORRA_PLUGIN_PATH, "--quiet", "--start-at", m.startAt}));
        ASSERT_TRUE(run.WaitForOutput(kStarted, 20.0)) << run.Stderr();
        Client client;
        ASSERT_TRUE(client.Connect(10.0));
        std::string message;
        if (std::string(m.what) == "landing roll") {
            // Reverse thrust need not be on in the first message. The checks after this use the
            // very message that showed it, so all the values belong to one moment.
            ASSERT_TRUE(client.AwaitMessageWith("\"reverse_thrust\":true", 6, &message)) << message;
            EXPECT_EQ(Member(message, "on_ground"), "true");
            EXPECT_GT(Number(message, "spoilers_pct"), 50.0) << message;
        } else {
            message = client.NextMessage();
            EXPECT_NEAR(Number(message, "mach"), 0.78, 0.005) << message;
            // Compared as text, since the third decimal is the point: 127.80 or 127.81 would fail.
            EXPECT_EQ(Member(message, "com1_active_mhz"), "127.805") << message;
            EXPECT_EQ(Member(message, "reverse_thrust"), "false");
        }
        const double payload = Number(message, "payload_kg");
        EXPECT_GT(payload, 10000.0) << message;
        // The message rounds each weight, so the sum may be slightly off; 1 kg leaves room for
        // that. For example, 14350.0 + 44100.0 + 9800.0 = 68250.0.
        EXPECT_NEAR(payload + Number(message, "empty_weight_kg") + Number(message, "fuel_weight_kg"),
                    Number(message, "gross_weight_kg"), 1.0)
            << message;
        run.Signal(SIGTERM);
        EXPECT_EQ(run.Wait(60.0), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(XPlane, RealPluginTest, ::testing::Values("12", "11"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "12" becomes v12; a value with a dot would need
                             // converting here.
                             return std::string("v") + p.param;
                         });

}  // namespace
