#pragma once
// A progress bar on the terminal (standard error) for work that takes more than a second: nothing is
// drawn before, nothing at all when standard error is not a terminal, and the line is cleared at the end.

#include "admin/admin.h"

#include <QElapsedTimer>

namespace kv::admin {

class ProgressBar {
public:
    // label names the work; unknownLabel (when given) names the parts whose length is not known (a check
    // after a copy).
    ProgressBar(const Context& context, QString label, QString unknownLabel = QString());
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // done out of total; total 0: the amount of work is not known (a moving mark is drawn). Returns false
    // when a stop was asked for (Ctrl-C), so that the work stops cleanly.
    bool update(qint64 done, qint64 total);
    // Names the part of the work now under way (the table being copied).
    void setLabel(QString label) { m_label = std::move(label); }
    // The bar as a progress callback for the store's long work.
    ProgressFn callback();
    // Clears the line (when anything was drawn).
    void finish();

    // The line drawn for these figures (for tests): label, bar, percentage, elapsed seconds.
    static QString line(const QString& label, qint64 done, qint64 total, double seconds, int width = 30);

private:
    const Context& m_context;
    QString m_label;
    QString m_unknownLabel;
    QElapsedTimer m_started;
    qint64 m_lastDrawMs = -1000;
    bool m_drawn = false;
};

}  // namespace kv::admin
