#pragma once
// The splash window: a picture without a frame, shown for two seconds at start.

#include <QTimer>
#include <QWidget>

namespace kv {

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowMs = 2000;
    SplashWindow();
    // Timer1: started when the window is made; fires once.
    QTimer* timer() { return &m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
};

}  // namespace kv
