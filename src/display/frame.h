#pragma once
// A frame in the classic style: an etched border with its caption in the top edge, children placed
// at fixed twips positions measured from the frame's top-left corner.

#include <QWidget>

namespace kv {

class Frame : public QWidget {
    Q_OBJECT
public:
    explicit Frame(QWidget* parent, const QString& objectName, bool bordered = true);

    void setTitle(const QString& text, const QFont& font);
    QString title() const { return m_caption; }
    void setBackground(const QColor& colour);

signals:
    // A click on the frame's own surface, not on one of its controls.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString m_caption;
    QFont m_captionFont;
    bool m_bordered;
    bool m_pressed = false;
};

}  // namespace kv
