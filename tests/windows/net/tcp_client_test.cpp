/*
 * Drives TcpClient against a fake camera that runs as a separate process and whose ports are read
 * from a file in LNT_FAKE_CAMERA_DIR. Each test connects, sends a request with WriteLn, and reads
 * the reply with ReadLn or ReadStream, while the path and query tell the fake what to send back
 * and whether to close or stall afterwards. Errors come as NetError exceptions, and KindOf turns
 * them into a kind to compare. The ports include a normal one, one that refuses and one that
 * silently drops connection attempts.
 */
#include "net/tcp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "fake_camera_ports.h"

namespace {

using lnt::net::NetError;
using lnt::net::NetErrorKind;
using lnt::net::TcpClient;

class TcpClientTest : public testing::Test {
protected:
    void SetUp() override {
        ports_ = lnt::test::ReadFakeCameraPorts();
        // Every test depends on the fake camera, so without a port the test stops here.
        ASSERT_NE(ports_.port, 0) << "fake camera not running (LNT_FAKE_CAMERA_DIR)";
    }
    // Connected to the fake camera, the request for path sent.
    void Open(TcpClient& c, const std::string& path, int timeoutMs = 5000) {
        c.host = "127.0.0.1";
        c.port = ports_.port;
        c.readTimeoutMs = timeoutMs;
        c.Connect();
        ASSERT_TRUE(c.Opened());
        // WriteLn adds CR LF after the text, which, together with the trailing CR LF in the
        // request, produces the empty line that ends the headers.
        c.WriteLn("GET " + path + " HTTP/1.1\r\nHost: x\r\n");
    }
    lnt::test::FakeCameraPorts ports_;
};

// Returns the kind of the NetError that f throws; if f returns normally, it records a non-fatal
// failure, so the test fails whatever kind the caller expected.
NetErrorKind KindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const NetError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no NetError";
    return NetErrorKind::SocketError;
}

TEST_F(TcpClientTest, EmptyHostPortZeroAndRefusedPortFailAtOnce) {
    TcpClient c;
    c.port = ports_.port;
    EXPECT_EQ(KindOf([&] { c.Connect(); }), NetErrorKind::HostRequired);
    c.host = "127.0.0.1";
    c.port = 0;
    EXPECT_EQ(KindOf([&] { c.Connect(); }), NetErrorKind::PortRequired);
    c.port = ports_.refused;
    EXPECT_EQ(KindOf([&] { c.Connect(); }), NetErrorKind::ConnectFailed);
    EXPECT_FALSE(c.Opened());
}

// A port of the fake camera's ports file that the shared reader does not know.
uint16_t FakeCameraPort(const std::string& key) {
    const char* dir = std::getenv("LNT_FAKE_CAMERA_DIR");
    std::ifstream f(std::string(dir ? dir : ".") + "/ports");
    for (std::string line; std::getline(f, line);)
        if (line.rfind(key + "=", 0) == 0) return static_cast<uint16_t>(std::stoi(line.substr(key.size() + 1)));
    // 0 when the key or the file is absent, and the caller skips the test on 0.
    return 0;
}

TEST_F(TcpClientTest, EachAddressGetsItsOwnConnectLimit) {
    using Clock = std::chrono::steady_clock;
    TcpClient c;
    c.connectTimeoutMs = 1000;
    // One address that drops the attempt: the limit ends it.
    c.host = "127.0.0.1";
    c.port = ports_.silent;
    auto t0 = Clock::now();
    EXPECT_EQ(KindOf([&] { c.Connect(); }), NetErrorKind::ConnectFailed);
    // 900 rather than 1000 ms leaves room for clock granularity while still showing that the limit
    // was waited out.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_FALSE(c.Opened());

    // "localhost": ::1 drops the attempt, 127.0.0.1 serves; the second address gets its turn.
    const uint16_t dual = FakeCameraPort("dual");
    if (dual == 0) GTEST_SKIP() << "no IPv6 loopback";
    TcpClient d;
    d.connectTimeoutMs = 1000;
    d.host = "localhost";
    d.port = dual;
    t0 = Clock::now();
    ASSERT_NO_THROW(d.Connect());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    std::printf("localhost connected after %lld ms (about 1000 when ::1 came first)\n", static_cast<long long>(took));
    // The fake sends back the status line given in line=, with %20 decoded to spaces.
    d.WriteLn("GET /status?line=HTTP/1.0%20200%20OK HTTP/1.1\r\nHost: x\r\n");
    EXPECT_EQ(d.ReadLn(), "HTTP/1.0 200 OK");
}

TEST_F(TcpClientTest, DisconnectFromAnotherThreadAbortsAPendingConnect) {
    TcpClient c;
    c.host = "127.0.0.1";
    c.port = ports_.silent;
    // std::launch::async runs Connect on its own thread, and c is captured by reference so that
    // Disconnect on this thread acts on the same client.
    auto result = std::async(std::launch::async, [&] { return KindOf([&] { c.Connect(); }); });
    // The connect has no limit of its own: it is still pending a while later.
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
    c.Disconnect();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), NetErrorKind::ConnectFailed);
    EXPECT_FALSE(c.Opened());
}

TEST_F(TcpClientTest, WriteLnSendsTheTextAndCrLfAndReadLnDropsTheCr) {
    TcpClient c;
    Open(c, "/echo");
    EXPECT_EQ(c.ReadLn(), "HTTP/1.1 200 OK");
    EXPECT_EQ(c.ReadLn(), "GET /echo HTTP/1.1");
    EXPECT_EQ(c.ReadLn(), "Host: x");
    EXPECT_EQ(c.ReadLn(), "");  // the empty line that ends the request: WriteLn's CR LF
    // The server closed after the echo: nothing left, so the next line fails.
    EXPECT_EQ(KindOf([&] { c.ReadLn(); }), NetErrorKind::ConnClosedGracefully);
    EXPECT_EQ(KindOf([&] { c.CheckForDisconnect(); }), NetErrorKind::ConnClosedGracefully);
    c.Close();
    EXPECT_FALSE(c.Opened());
}

// A line of 16384 characters before CR LF is returned with the CR dropped, a line of 16385 raises
// LineTooLong, and so does a run of 40000 bytes with no LF that never ends.
TEST_F(TcpClientTest, ReadLnLineLengthLimit) {
    {
        TcpClient c;
        Open(c, "/lines?fill=16384&text=%0D%0Anext%0A&then=close");
        EXPECT_EQ(c.ReadLn(), "HTTP/1.1 200 OK");
        EXPECT_EQ(c.ReadLn().size(), 16384u);
        EXPECT_EQ(c.ReadLn(), "next");
    }
    {
        TcpClient c;
        Open(c, "/lines?fill=16385&text=%0D%0A&then=close");
        EXPECT_EQ(c.ReadLn(), "HTTP/1.1 200 OK");
        EXPECT_EQ(KindOf([&] { c.ReadLn(); }), NetErrorKind::LineTooLong);
    }
    {
        TcpClient c;  // no LF at all, and far more than the limit
        Open(c, "/lines?fill=40000&then=stall");
        EXPECT_EQ(c.ReadLn(), "HTTP/1.1 200 OK");
        EXPECT_EQ(KindOf([&] { c.ReadLn(); }), NetErrorKind::LineTooLong);
    }
}

TEST_F(TcpClientTest, ReadLnGivesEmptyTextAfterTheTimeOutAndClosedPeerRaises) {
    TcpClient c;
    // The fake sends "HTTP/1.1 2" with no LF and then stalls, and the read limit is 800 ms.
    Open(c, "/lines?text=HTTP/1.1%202&then=stall", 800);
    EXPECT_EQ(c.ReadLn(), "HTTP/1.1 200 OK");
    // The partial text is not returned: a line that times out yields "" rather than an exception.
    EXPECT_EQ(c.ReadLn(), "");  // no LF within the time-out
    TcpClient d;
    Open(d, "/lines?text=no%20line%20end&then=close");
    EXPECT_EQ(d.ReadLn(), "HTTP/1.1 200 OK");
    // A peer that closes with a partial line still pending raises ConnClosedGracefully, unlike the
    // timeout above.
    EXPECT_EQ(KindOf([&] { d.ReadLn(); }), NetErrorKind::ConnClosedGracefully);
}

TEST_F(TcpClientTest, ReadStreamServesExactBlocksFromLargeReceives) {
    TcpClient c;
    Open(c, "/stream?pic=testsrc_640x480.jpg&count=5&then=close");
    EXPECT_EQ(c.ReadLn(), "HTTP/1.1 200 OK");
    size_t total = 0, calls = 0, blocks = 0;
    NetErrorKind end{};
    try {
        // The loop ends only by a NetError, from CheckForDisconnect or from ReadStream once the
        // fake closes after five pictures.
        for (;;) {
            c.CheckForDisconnect();
            size_t inBlock = 0;
            // The callback may run several times for one block, but the pieces must add up to
            // exactly 100 bytes.
            c.ReadStream([&](const uint8_t*, size_t n) { inBlock += n; total += n; ++calls; }, 100);
            EXPECT_EQ(inBlock, 100u);
            ++blocks;
        }
    } catch (const NetError& e) {
        end = e.kind();
    }
    EXPECT_EQ(end, NetErrorKind::ConnClosedGracefully);
    EXPECT_GT(total, 5u * 17935);
    // The bounds allow up to 200 bytes of overhead per picture plus 200 more above five times
    // 17935.
    EXPECT_LT(total, 5u * 17935 + 5 * 200 + 200);
    // Fewer than one receive per 20 blocks means each receive brought in over 2000 bytes on
    // average, which ReadStream then serves from its buffer.
    EXPECT_LT(c.ReceiveCalls() * 20, blocks) << "one receive per 100-byte block";
}

TEST_F(TcpClientTest, ReadStreamHandsOverWhatArrivedBeforeTheTimeOut) {
    TcpClient c;
    // The fake echoes the status text as a second line and then sends ten bytes with no LF before
    // stalling.
    Open(c, "/lines?text=HTTP/1.1%20200%20OK%0D%0A0123456789&then=stall", 800);
    EXPECT_EQ(c.ReadLn(), "HTTP/1.1 200 OK");
    EXPECT_EQ(c.ReadLn(), "HTTP/1.1 200 OK");
    std::string got;
    const NetErrorKind kind = KindOf([&] {
        c.ReadStream([&](const uint8_t* p, size_t n) { got.append(reinterpret_cast<const char*>(p), n); }, 100);
    });
    EXPECT_EQ(kind, NetErrorKind::ReadTimeout);
    // The ten bytes reach the callback before ReadTimeout is raised, even though the block asked
    // for 100.
    EXPECT_EQ(got, "0123456789");
}

TEST_F(TcpClientTest, ReadStreamHandsOverWhatArrivedBeforeTheClose) {
    TcpClient c;
    Open(c, "/lines?text=abc&then=close");
    EXPECT_EQ(c.ReadLn(), "HTTP/1.1 200 OK");
    std::string got;
    const NetErrorKind kind = KindOf([&] {
        c.ReadStream([&](const uint8_t* p, size_t n) { got.append(reinterpret_cast<const char*>(p), n); }, 100);
    });
    EXPECT_EQ(kind, NetErrorKind::ConnClosedGracefully);
    // After a close, the bytes that did arrive are likewise handed over before
    // ConnClosedGracefully is raised.
    EXPECT_EQ(got, "abc");
}

}  // namespace
