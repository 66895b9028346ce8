#pragma once
// Lost COMMIT answers on demand: a commit sender (pq::CommitSender) put in place for the next commit of the
// calling thread, which loses the connection before the COMMIT goes out or after the server has committed.

#include <functional>

namespace kv::test {

enum class CommitFault { None, BeforeSending, AfterCommitted };

// The next commit on this thread loses its connection: before COMMIT is sent (nothing is stored), or after
// the server has committed (its answer is lost).
void injectCommitFault(CommitFault fault);
// Runs once on this thread just before the next COMMIT is sent (to stop the server there).
void beforeNextCommit(std::function<void()> hook);

}  // namespace kv::test
