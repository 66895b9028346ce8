#pragma once
// A network between a till and its server, for the server's benchmark and tests: a proxy on 127.0.0.1 that
// forwards each connection to the server and holds every chunk it forwards for a set time, in each
// direction, as a shop's Wi-Fi does (a chunk that follows another close behind is not held longer: each is
// due its delay after it came). It can also stop forwarding altogether while it goes on taking what each
// side sends, as a network does whose far end stopped: nothing tells either side that anything is wrong.

#include <QByteArray>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kv::test {

class DelayProxy {
public:
    using Clock = std::chrono::steady_clock;

    // Forwards to a server's local socket (a folder, as libpq's host names it) or to host:port on TCP.
    DelayProxy(const QByteArray& host, int port) : m_host(host), m_port(port)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 16) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the delaying proxy cannot listen on 127.0.0.1");
        m_listenPort = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~DelayProxy()
    {
        m_stopping = true;
        setForwarding(true);
        shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& link : m_links) {
                shutdown(link->from, SHUT_RDWR);
                shutdown(link->to, SHUT_RDWR);
                const std::lock_guard<std::mutex> queued(link->mutex);
                link->ended = true;
                link->ready.notify_all();
            }
        }
        for (std::thread& t : m_threads)
            t.join();
        for (const auto& link : m_links)
            close(link->from);  // each socket is the "from" of one direction
        close(m_listener);
    }
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    int port() const { return m_listenPort; }
    // The delay of each chunk, each way; it may change between measurements.
    void setDelay(std::chrono::microseconds oneWay) { m_delayUs = oneWay.count(); }
    // Stops forwarding (false) on every connection, new ones included, and starts again (true) with what
    // came meanwhile.
    void setForwarding(bool forwarding)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = !forwarding;
        for (const auto& link : m_links) {
            const std::lock_guard<std::mutex> queued(link->mutex);
            link->ready.notify_all();
        }
    }

private:
    // One direction of one connection: read from "from", write to "to" when each chunk is due.
    struct Link {
        int from = -1, to = -1;
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::pair<Clock::time_point, std::string>> chunks;
        bool ended = false;
    };

    int connectToServer() const
    {
        if (m_host.startsWith('/')) {
            const int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = m_host + "/.s.PGSQL." + QByteArray::number(m_port);
            qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
            if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(s);
                return -1;
            }
            return s;
        }
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(m_port));
        inet_pton(AF_INET, m_host == "localhost" ? "127.0.0.1" : m_host.constData(), &address.sin_addr);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(s);
            return -1;
        }
        const int on = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return s;
    }

    void acceptLoop()
    {
        for (;;) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0 || m_stopping) {
                if (client >= 0)
                    close(client);
                return;
            }
            const int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            const int server = connectToServer();
            if (server < 0) {
                close(client);
                continue;
            }
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& [from, to] : {std::pair{client, server}, std::pair{server, client}}) {
                m_links.push_back(std::make_unique<Link>());
                Link* link = m_links.back().get();
                link->from = from;
                link->to = to;
                m_threads.emplace_back([this, link] { readLoop(*link); });
                m_threads.emplace_back([this, link] { writeLoop(*link); });
            }
        }
    }

    void readLoop(Link& link) const
    {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = recv(link.from, buffer.data(), buffer.size(), 0);
            const std::lock_guard<std::mutex> lock(link.mutex);
            if (n <= 0) {
                link.ended = true;
                link.ready.notify_all();
                return;
            }
            link.chunks.emplace_back(Clock::now() + std::chrono::microseconds(m_delayUs.load()),
                                     std::string(buffer.data(), size_t(n)));
            link.ready.notify_all();
        }
    }

    void writeLoop(Link& link) const
    {
        std::unique_lock<std::mutex> lock(link.mutex);
        for (;;) {
            link.ready.wait(lock, [&] { return m_stopping || (!m_holding && (link.ended || !link.chunks.empty())); });
            if (m_stopping)
                return;
            if (link.chunks.empty()) {
                shutdown(link.to, SHUT_WR);  // the other side closed: pass the end on
                return;
            }
            const auto due = link.chunks.front().first;
            if (Clock::now() < due) {
                lock.unlock();
                std::this_thread::sleep_until(due);
                lock.lock();
                continue;
            }
            const std::string chunk = std::move(link.chunks.front().second);
            link.chunks.pop_front();
            lock.unlock();
            for (size_t sent = 0; sent < chunk.size();) {
                const ssize_t n = send(link.to, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            lock.lock();
        }
    }

    QByteArray m_host;
    int m_port;
    int m_listener = -1;
    int m_listenPort = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_holding{false};
    std::atomic<long long> m_delayUs{0};
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Link>> m_links;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

}  // namespace kv::test
