#pragma once
// Modal message boxes go through this service so that tests can answer them without a modal loop.

#include "common/seam.h"

#include <QString>

class QWidget;

namespace kv {

// The application's title, shown on every box that has no title of its own.
inline const QString kAppTitle = QStringLiteral("Kavolar2007");

enum class MessageIcon { None, Critical, Information };

class MessageService : public Seam<MessageService> {
public:
    virtual ~MessageService() = default;
    // Shows a box with an OK button and returns when the user has closed it. An empty title shows the
    // application's title.
    virtual void show(const QString& text, const QString& title = QString(), MessageIcon icon = MessageIcon::None);
};

}  // namespace kv
