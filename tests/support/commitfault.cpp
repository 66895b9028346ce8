#include "commitfault.h"

#include "store/server/pq.h"

#include <sys/socket.h>
#include <utility>

namespace kv::test {

namespace {

// Armed by the functions below, for one commit: it takes itself away before it does anything.
class NextCommit : public pq::CommitSender {
public:
    CommitFault fault = CommitFault::None;
    std::function<void()> hook;

    void arm() { pq::setCommitSender(this); }

    pq::Result commit(pq::Connection& connection) override
    {
        pq::setCommitSender(nullptr);
        const CommitFault now = std::exchange(fault, CommitFault::None);
        if (const std::function<void()> before = std::exchange(hook, nullptr))
            before();
        if (now == CommitFault::BeforeSending) {
            // The COMMIT finds its connection cut, as after a cable pulled.
            ::shutdown(connection.socket(), SHUT_RDWR);
        } else if (now == CommitFault::AfterCommitted) {
            // The server commits and answers; the till never reads the answer.
            connection.exec(QByteArrayLiteral("COMMIT"));
            ::shutdown(connection.socket(), SHUT_RDWR);
            throw pq::ConnectionLost(
                QStringLiteral("The connection to the server %1 was lost").arg(connection.serverName()));
        }
        return connection.exec(QByteArrayLiteral("COMMIT"));
    }
};

thread_local NextCommit t_next;

}  // namespace

void injectCommitFault(CommitFault fault)
{
    t_next.fault = fault;
    t_next.arm();
}

void beforeNextCommit(std::function<void()> hook)
{
    t_next.hook = std::move(hook);
    t_next.arm();
}

}  // namespace kv::test
