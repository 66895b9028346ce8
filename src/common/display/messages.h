#pragma once
// Modal message boxes go through this service so that tests can answer them without a modal loop.

#include <QString>

class QWidget;

namespace kv {

// The application's title, shown on every box that has no title of its own.
inline const QString kAppTitle = QStringLiteral("Kavolar2007");

enum class MessageIcon { None, Critical, Information };

class MessageService {
public:
    virtual ~MessageService() = default;
    // Shows a box with an OK button and returns when the user has closed it. An empty title shows the
    // application's title.
    virtual void show(const QString& text, const QString& title = QString(), MessageIcon icon = MessageIcon::None);

    static MessageService& current();
    // Replaces the service (nullptr restores the real boxes). The caller keeps ownership.
    static void install(MessageService* service);
};

}  // namespace kv
