/*
 * Implements the blocking TCP client over a non-blocking, event-selected socket. Winsock is
 * started once per process. Each client owns a socket event and a manual-reset abort event, and
 * every wait watches both, so Disconnect ends a Connect, send or receive from another thread.
 * Received bytes collect in buffer_ between head_ and tail_. Fill appends at most one recv per
 * success. ReadLn and ReadStream consume from the front and call Fill only when the buffer holds
 * too little. Connect must succeed before any I/O, and Close releases the socket once the I/O
 * thread is done.
 */
#include "net/tcp_client.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace lnt::net {

namespace {

struct WinsockInit {
    bool ok;
    WinsockInit() {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
};

void EnsureWinsock() {
    // A function-local static is initialised once even under concurrent first calls. A failed
    // start is kept, so every later client construction throws.
    static WinsockInit init;  // once per process; the process end releases it
    if (!init.ok) throw NetError(NetErrorKind::SocketError, "Winsock unavailable");
}

std::string ErrorText(const char* what, int code) { return std::string(what) + " (error " + std::to_string(code) + ")"; }

// Frees the getaddrinfo list on every exit from Connect, throws included.
struct AddrInfoOwner {
    addrinfo* p = nullptr;
    ~AddrInfoOwner() {
        if (p) freeaddrinfo(p);
    }
};

}  // namespace

TcpClient::TcpClient() {
    EnsureWinsock();
    socketEvent_ = WSACreateEvent();
    // Manual reset and initially unset: once Disconnect sets it, it stays set for all later waits.
    abortEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (socketEvent_ == WSA_INVALID_EVENT || !abortEvent_) throw NetError(NetErrorKind::SocketError, "no event");
}

TcpClient::~TcpClient() {
    Close();
    if (socketEvent_ != WSA_INVALID_EVENT) WSACloseEvent(socketEvent_);
    if (abortEvent_) CloseHandle(abortEvent_);
}

void TcpClient::Disconnect() { SetEvent(abortEvent_); }

void TcpClient::Close() {
    // The exchange lets only one of several racing callers close the handle.
    const SOCKET s = socket_.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) closesocket(s);
}

TcpClient::Wait TcpClient::WaitFor(DWORD timeoutMs) {
    // The abort event is first because WaitForMultipleObjects reports the lowest signalled index,
    // so an abort wins over pending socket events.
    const HANDLE handles[2] = {abortEvent_, socketEvent_};
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
    if (r == WAIT_OBJECT_0) return Wait::Aborted;
    if (r == WAIT_TIMEOUT) return Wait::TimedOut;
    if (r != WAIT_OBJECT_0 + 1) throw NetError(NetErrorKind::SocketError, ErrorText("wait failed", static_cast<int>(GetLastError())));
    WSANETWORKEVENTS ne{};
    // This call also resets socketEvent_ and clears the recorded events, so the next wait blocks
    // until something new happens.
    if (WSAEnumNetworkEvents(socket_.load(), socketEvent_, &ne) != 0)
        throw NetError(NetErrorKind::SocketError, ErrorText("socket events", WSAGetLastError()));
    return Wait::Ready;
}

void TcpClient::Connect() {
    if (host.empty()) throw NetError(NetErrorKind::HostRequired, "host required");
    if (port == 0) throw NetError(NetErrorKind::PortRequired, "port required");
    // Drops any earlier socket and its unread bytes, so a reconnect starts with an empty buffer.
    Close();
    head_ = tail_ = 0;
    peerClosed_ = false;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    AddrInfoOwner addrs;
    const std::string service = std::to_string(port);
    // Name resolution cannot be interrupted; an abort that comes meanwhile is seen right after it.
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &addrs.p); rc != 0)
        throw NetError(NetErrorKind::ConnectFailed, ErrorText("cannot resolve host", rc));

    int lastError = 0;
    for (addrinfo* a = addrs.p; a; a = a->ai_next) {
        // Checked before each address, so an abort during the uninterruptible name resolution
        // stops the loop before any socket is made.
        if (WaitForSingleObject(abortEvent_, 0) == WAIT_OBJECT_0) break;
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            lastError = WSAGetLastError();
            continue;
        }
        socket_.store(s);
        // Event selection makes the socket non-blocking: every wait below also watches the abort
        // event, so Disconnect from another thread ends it without touching the socket handle.
        WSAResetEvent(socketEvent_);
        if (WSAEventSelect(s, socketEvent_, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
            lastError = WSAGetLastError();
            Close();
            continue;
        }
        if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) return;
        lastError = WSAGetLastError();
        if (lastError == WSAEWOULDBLOCK) {
            // With connectTimeoutMs 3000 and a start at tick 10000, the deadline is 13000, and a
            // wait at tick 12500 gets 500 ms. With 0, the wait is INFINITE.
            const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(connectTimeoutMs);
            for (;;) {
                DWORD wait = INFINITE;
                if (connectTimeoutMs > 0) {
                    const ULONGLONG now = GetTickCount64();
                    wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
                }
                const HANDLE handles[2] = {abortEvent_, socketEvent_};
                const DWORD r = WaitForMultipleObjects(2, handles, FALSE, wait);
                if (r == WAIT_TIMEOUT) {
                    lastError = WSAETIMEDOUT;
                    break;
                }
                // Both an abort and a failed wait end up here. The check after the loop tells the
                // abort apart.
                if (r != WAIT_OBJECT_0 + 1) {
                    lastError = WSAEINTR;
                    break;
                }
                WSANETWORKEVENTS ne{};
                if (WSAEnumNetworkEvents(s, socketEvent_, &ne) != 0) {
                    lastError = WSAGetLastError();
                    break;
                }
                // Events other than FD_CONNECT loop back to wait again.
                if (ne.lNetworkEvents & FD_CONNECT) {
                    lastError = ne.iErrorCode[FD_CONNECT_BIT];
                    if (lastError == 0) return;
                    break;
                }
            }
        }
        Close();
    }
    Close();
    if (WaitForSingleObject(abortEvent_, 0) == WAIT_OBJECT_0)
        throw NetError(NetErrorKind::ConnectFailed, "connect aborted");
    throw NetError(NetErrorKind::ConnectFailed, ErrorText("cannot connect", lastError));
}

void TcpClient::WriteLn(std::string_view text) {
    const SOCKET s = socket_.load();
    if (s == INVALID_SOCKET) throw NetError(NetErrorKind::NotConnected, "not connected");
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    size_t sent = 0;
    while (sent < line.size()) {
        const int n = send(s, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        const int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK) throw NetError(NetErrorKind::SocketError, ErrorText("send failed", err));
        // WSAEWOULDBLOCK means the send buffer is full. Any socket event within the read time-out
        // lets send be retried.
        const Wait w = WaitFor(static_cast<DWORD>(readTimeoutMs.load()));
        if (w == Wait::Aborted) throw NetError(NetErrorKind::SocketError, "disconnected");
        if (w == Wait::TimedOut) throw NetError(NetErrorKind::SocketError, "send timed out");
    }
}

void TcpClient::ThrowClosed() { throw NetError(NetErrorKind::ConnClosedGracefully, "connection closed gracefully"); }

bool TcpClient::Fill(DWORD timeoutMs) {
    const SOCKET s = socket_.load();
    if (s == INVALID_SOCKET) throw NetError(NetErrorKind::NotConnected, "not connected");
    if (peerClosed_) ThrowClosed();
    if (buffer_.empty()) buffer_.resize(kReceiveBlock);  // attempts that never connect never need it
    // An empty buffer is rewound so that reads start at the front.
    if (head_ == tail_) head_ = tail_ = 0;
    // Compacts only when no room is left at the end. With a 65536-byte buffer, head_ 60000 and
    // tail_ 65536, 5536 bytes move to the front. Only a buffer that is entirely unread doubles.
    if (tail_ == buffer_.size()) {  // make room by moving the unread rest to the front
        std::copy(buffer_.begin() + static_cast<ptrdiff_t>(head_), buffer_.begin() + static_cast<ptrdiff_t>(tail_), buffer_.begin());
        tail_ -= head_;
        head_ = 0;
        if (tail_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    }
    for (;;) {
        // Checked on every pass, so Disconnect also stops a receive whose data keeps arriving.
        if (WaitForSingleObject(abortEvent_, 0) == WAIT_OBJECT_0) throw NetError(NetErrorKind::SocketError, "disconnected");
        ++receiveCalls_;
        const int n = recv(s, reinterpret_cast<char*>(buffer_.data() + tail_), static_cast<int>(buffer_.size() - tail_), 0);
        if (n > 0) {
            tail_ += static_cast<size_t>(n);
            return true;
        }
        if (n == 0) {
            // Sticky: later Fill calls throw at once without calling recv, while bytes already
            // buffered stay readable.
            peerClosed_ = true;
            ThrowClosed();
        }
        const int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK) {
            peerClosed_ = true;
            throw NetError(NetErrorKind::SocketError, ErrorText("receive failed", err));
        }
        const Wait w = WaitFor(timeoutMs);
        if (w == Wait::Aborted) throw NetError(NetErrorKind::SocketError, "disconnected");
        if (w == Wait::TimedOut) return false;
    }
}

std::string TcpClient::ReadLn() {
    // Saves rescanning bytes already searched when more data arrives and the loop repeats.
    size_t scanned = 0;  // bytes of the unread rest already searched for LF
    for (;;) {
        const uint8_t* begin = buffer_.data() + head_;
        const size_t avail = tail_ - head_;
        const auto* lf =
            avail > scanned ? static_cast<const uint8_t*>(memchr(begin + scanned, '\n', avail - scanned)) : nullptr;
        if (lf) {
            size_t len = static_cast<size_t>(lf - begin);
            std::string line(reinterpret_cast<const char*>(begin), len);
            head_ += len + 1;
            // The CR is dropped before the length check, so a line may be one character longer on
            // the wire.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > static_cast<size_t>(kMaxLineLength))
                throw NetError(NetErrorKind::LineTooLong, "line too long");
            return line;
        }
        scanned = avail;
        // A CR may still be dropped, so one character more is allowed before the line is too long.
        if (avail > static_cast<size_t>(kMaxLineLength) + 1) throw NetError(NetErrorKind::LineTooLong, "line too long");
        // On a time-out, the partial line stays buffered and the next ReadLn scans it again from
        // the start.
        if (!Fill(static_cast<DWORD>(readTimeoutMs.load()))) return {};
    }
}

void TcpClient::CheckForDisconnect() {
    // Reports only state already known (a closed socket or a peer close seen by Fill), and never
    // touches the socket.
    if (socket_.load() == INVALID_SOCKET && head_ == tail_) ThrowClosed();
    if (peerClosed_ && head_ == tail_) ThrowClosed();
}

void TcpClient::ReadStream(const Sink& sink, size_t count) {
    while (count > 0) {
        if (head_ == tail_) {
            if (!Fill(static_cast<DWORD>(readTimeoutMs.load()))) throw NetError(NetErrorKind::ReadTimeout, "read timed out");
            continue;
        }
        const size_t n = std::min(count, tail_ - head_);
        const uint8_t* p = buffer_.data() + head_;
        // head_ moves before sink runs, so bytes handed to a sink that throws count as read.
        // Asking for 300 bytes with 100 buffered gives sink those 100, then Fill runs for the
        // rest.
        head_ += n;
        count -= n;
        sink(p, n);
    }
}

}  // namespace lnt::net
