#pragma once
// Work stopped because its caller said so (its progress callback returned false). The stop is told apart from
// a failure by its type, never by its words: SQLite's check says "interrupted", a copy "Stopped".

#include "store/progress.h"
#include "store/storeerror.h"

#include <utility>

namespace kv {

// A StoreError (callers show its message as any other) that says what was stopped.
class Stopped : public StoreError {
public:
    explicit Stopped(const QString& message) : StoreError(StoreError::Failure, message) {}
};

// Stands between the caller's progress callback and the work: remembers that the caller said stop, so that
// the failure the stop then causes deep in the work (in whatever words) is known for the stop it is. Once
// stopped, it says stop again without asking.
class StopTracker {
public:
    explicit StopTracker(ProgressFn progress) : m_progress(std::move(progress)) {}
    StopTracker(const StopTracker&) = delete;
    StopTracker& operator=(const StopTracker&) = delete;

    // What the work is given in place of the caller's callback; valid while the tracker lives.
    ProgressFn callback()
    {
        return [this](qint64 done, qint64 total) {
            if (!m_stopped && m_progress && !m_progress(done, total))
                m_stopped = true;
            return !m_stopped;
        };
    }
    bool stopped() const { return m_stopped; }
    // Throws Stopped(message) when the caller said stop.
    void throwIfStopped(const QString& message) const
    {
        if (m_stopped)
            throw Stopped(message);
    }

private:
    ProgressFn m_progress;
    bool m_stopped = false;
};

}  // namespace kv
