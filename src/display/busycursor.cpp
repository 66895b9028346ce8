#include "display/busycursor.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kv {

namespace {

// Drops the user's input while the store waits, unless it goes to a modal box opened during the wait
// (that box must still be answerable).
class InputHold : public QObject {
public:
    void start()
    {
        m_modalBefore = QApplication::activeModalWidget();
        qApp->installEventFilter(this);
    }
    void stop() { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!isUserInput(event->type()))
            return false;
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == m_modalBefore)
            return true;
        // Input reaches a widget through its window first.
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return !(widget == box || box->isAncestorOf(widget));
        return watched != box->windowHandle();
    }

private:
    static bool isUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::Close: return true;
        default: return false;
        }
    }

    QPointer<QWidget> m_modalBefore;
};

int g_storeWaits = 0;

InputHold& inputHold()
{
    static InputHold hold;
    return hold;
}

}  // namespace

void showBusyCursor(bool waiting)
{
    if (waiting)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

void showStoreWait(bool waiting)
{
    showBusyCursor(waiting);
    if (waiting && g_storeWaits++ == 0)
        inputHold().start();
    else if (!waiting && g_storeWaits > 0 && --g_storeWaits == 0)
        inputHold().stop();
}

void passWindowEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
}

bool storeWaiting() { return g_storeWaits > 0; }

void afterStoreWait(QObject* context, const std::function<void()>& work)
{
    if (!storeWaiting()) {
        work();
        return;
    }
    // A timer fires only once the wait is over: waits let no timer through.
    QTimer::singleShot(100, context, [context, work] { afterStoreWait(context, work); });
}

}  // namespace kv
