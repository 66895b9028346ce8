#pragma once
// Who works on a server's data. Every till holds a lock of the program's own on the server, shared with the
// other tills, on its data connection (taken again on each new one): the program's work never runs while
// the data is replaced. Work that replaces the data (kavolar-admin restore, copy onto a server) takes the
// same lock alone, so it refuses while any till holds it, and a till neither starts nor goes on while it
// runs.
//
// The lock is one of PostgreSQL's advisory locks, held by a session until it ends. Its key is the program's
// and the tables' schema, so two shops in two schemas of one database never meet, and it is found by key,
// whatever application name a till's connection string sets.

#include <QString>
#include <memory>

namespace kv::pq {
class Connection;
}  // namespace kv::pq

namespace kv {

// Takes the tills' shared lock on a connection just made (Connection::setAfterConnect); DataBeingReplaced
// when a restore or copy holds it. Never waits.
void holdTillLock(pq::Connection& db);

// The lock held alone, for as long as the object lives, on a connection of its own.
class SoleServerAccess {
public:
    // Refuses (StoreError::Locked) while tills hold the lock, saying how many (distinct client addresses and
    // server processes; a till's other connections do not count) and from where, or while another restore
    // or copy holds it.
    explicit SoleServerAccess(const QString& connection);
    ~SoleServerAccess();
    SoleServerAccess(const SoleServerAccess&) = delete;
    SoleServerAccess& operator=(const SoleServerAccess&) = delete;

private:
    std::unique_ptr<pq::Connection> m_db;
};

}  // namespace kv
