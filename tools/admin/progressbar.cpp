/*
 * Draws a one-line progress bar on standard error and redraws it over itself with a carriage
 * return followed by an erase-to-end-of-line sequence. Drawing starts one second after
 * construction, repeats at most every 100 ms, and happens only when standard error is a terminal.
 * update is the single entry point, called directly or through callback, and it also reports
 * whether a stop was asked for. finish, which the destructor also runs, erases the line only when
 * something was drawn.
 */
#include "admin/progressbar.h"

namespace kv::admin {

namespace {
constexpr qint64 kFirstDrawMs = 1000;
constexpr qint64 kRedrawMs = 100;
}  // namespace

ProgressBar::ProgressBar(const Context& context, QString label, QString unknownLabel)
    : m_context(context), m_label(std::move(label)), m_unknownLabel(std::move(unknownLabel))
{
    m_started.start();
}

ProgressBar::~ProgressBar() { finish(); }

QString ProgressBar::line(const QString& label, qint64 done, qint64 total, double seconds, int width)
{
    QString bar;
    if (total > 0) {
        // Worked example: done 150 of total 600 at width 30 gives part 0.25, 7 filled marks, 23
        // dots and "25%"; a done above total is clamped to a full bar.
        const double part = std::clamp(double(done) / double(total), 0.0, 1.0);
        const int filled = int(part * width);
        bar = QStringLiteral("[%1%2] %3%")
                  .arg(QString(filled, u'#'), QString(width - filled, u'.'))
                  .arg(int(part * 100), 3);
    } else {
        // Unknown length: a mark moves along the bar.
        const int at = int(seconds * 10) % width;
        bar = QStringLiteral("[%1*%2]     ").arg(QString(at, u'.'), QString(width - at - 1, u'.'));
    }
    return QStringLiteral("%1 %2 %3 s").arg(label, bar).arg(seconds, 0, 'f', 0);
}

bool ProgressBar::update(qint64 done, qint64 total)
{
    const qint64 now = m_started.elapsed();
    if (m_context.errIsTerminal && now >= kFirstDrawMs && now - m_lastDrawMs >= kRedrawMs) {
        m_lastDrawMs = now;
        m_drawn = true;
        m_context.say(
            QStringLiteral("\r\x1b[K") +
            line(total == 0 && !m_unknownLabel.isEmpty() ? m_unknownLabel : m_label, done, total, now / 1000.0));
    }
    return !stopRequested();
}

ProgressFn ProgressBar::callback()
{
    return [this](qint64 done, qint64 total) { return update(done, total); };
}

void ProgressBar::finish()
{
    if (m_drawn)
        m_context.say(QStringLiteral("\r\x1b[K"));
    m_drawn = false;
}

}  // namespace kv::admin
