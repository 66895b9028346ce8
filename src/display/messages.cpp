/*
 * Shows a modal box parented to the active window, with plain text and a single OK button, and
 * blocks in exec until the user closes it.
 */
#include "display/messages.h"

#include <QApplication>
#include <QMessageBox>

namespace kv {

void MessageService::show(const QString& text, const QString& title, MessageIcon icon)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? kAppTitle : title);
    // Plain text, so a message quoting names or values that contain angle brackets is never read
    // as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    box.exec();
}

}  // namespace kv
