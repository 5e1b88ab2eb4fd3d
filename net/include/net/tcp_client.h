// A blocking TCP client for one connection, with the behaviours the camera reader relies on.
// All I/O runs on one thread (the reader); Disconnect may come from any other thread and ends a
// pending Connect or read at once. Close runs once that thread no longer uses the client.
#pragma once

#ifndef _WIN32
#error "tcp_client.h is Windows-only"
#endif

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lnt::net {

enum class NetErrorKind {
    HostRequired,
    PortRequired,
    ConnectFailed,        // resolving or connecting failed, or Disconnect aborted it
    NotConnected,
    ReadTimeout,          // one wait for data passed the read time-out
    ConnClosedGracefully, // the peer closed and nothing is left in the buffer
    LineTooLong,          // ReadLn passed its maximum line length
    SocketError,
};

class NetError : public std::runtime_error {
public:
    NetError(NetErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    NetErrorKind kind() const { return kind_; }

private:
    NetErrorKind kind_;
};

class TcpClient {
public:
    static constexpr int kMaxLineLength = 16384;
    // Bytes taken from the socket per system call; the reader's 100-byte blocks are served from here.
    static constexpr size_t kReceiveBlock = 64 * 1024;

    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    std::string host;
    uint16_t port = 0;
    std::atomic<int> readTimeoutMs{5000};
    // Limit of each resolved address's connect, in order, so that an address whose packets are
    // dropped (an IPv6 address first in the list, say) does not use up the time of the next
    // one. 0: no limit of its own.
    int connectTimeoutMs = 0;

    // Reader thread. Resolves and tries every address in turn; throws NetError (HostRequired /
    // PortRequired at once for an empty host or port 0). On failure nothing stays open.
    void Connect();
    // Any thread: aborts a pending Connect and every later wait. Sticky: a client that has been
    // disconnected stays unusable, so an abort that comes before Connect is not lost.
    void Disconnect();

    // Sends text and CR LF with one send (repeated only if the system takes part of it).
    void WriteLn(std::string_view text);
    // Reads to LF and drops a CR before it. Empty when no data came within the read time-out;
    // LineTooLong past kMaxLineLength characters; ConnClosedGracefully when the peer closed first.
    std::string ReadLn();
    // ConnClosedGracefully when the connection is closed and nothing received is left.
    void CheckForDisconnect();
    // Hands exactly count bytes to sink, in one or more calls: first what is buffered, then what
    // arrives. On a time-out or close the bytes that did arrive reach sink before the error is thrown.
    // Errors thrown by sink pass through.
    using Sink = std::function<void(const uint8_t* data, size_t size)>;
    void ReadStream(const Sink& sink, size_t count);

    // Any thread once I/O is over: closes the socket; Opened() is false afterwards.
    void Close();
    bool Opened() const { return socket_.load() != INVALID_SOCKET; }
    // Receive system calls so far (tests check that small reads are served from the buffer).
    size_t ReceiveCalls() const { return receiveCalls_; }

private:
    enum class Wait { Ready, TimedOut, Aborted };
    Wait WaitFor(DWORD timeoutMs);
    // Receives one block into the buffer; false on time-out. Throws when closed or failed.
    bool Fill(DWORD timeoutMs);
    [[noreturn]] void ThrowClosed();

    std::atomic<SOCKET> socket_{INVALID_SOCKET};
    WSAEVENT socketEvent_ = WSA_INVALID_EVENT;
    HANDLE abortEvent_ = nullptr;  // manual reset; set by Disconnect
    std::vector<uint8_t> buffer_;
    size_t head_ = 0, tail_ = 0;  // unread bytes are buffer_[head_, tail_)
    bool peerClosed_ = false;
    size_t receiveCalls_ = 0;
};

}  // namespace lnt::net
