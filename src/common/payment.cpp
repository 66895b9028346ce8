#include "common/payment.h"

#include "common/numbers.h"

#include <QUrl>

namespace kv {

namespace {

// The '@' of a payment address is kept as it is: it is allowed in a query, and it is how every payment
// app writes and reads the address.
QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("@")));
}

}  // namespace

QString upiPaymentLink(const QString& vpa, const QString& shopName, double amount, const QString& billNumber)
{
    const QString address = vpa.trimmed();
    if (address.isEmpty() || amount < 0)
        return QString();
    // A dot and two decimals, never the user's locale: the link is read by a phone, not by the shop.
    const QString total = QString::number(roundToCents(amount), 'f', 2);
    return QStringLiteral("upi://pay?pa=%1&pn=%2&am=%3&cu=INR&tn=%4")
        .arg(encoded(address), encoded(shopName), total, encoded(QStringLiteral("Bill ") + billNumber));
}

}  // namespace kv
