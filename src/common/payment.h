#pragma once
// The UPI payment link a bill's QR code carries: a customer's phone scans it and offers to pay the shop
// the bill's total. Qt Core only.

#include <QString>

namespace kv {

// "upi://pay?pa=VPA&pn=SHOP&am=AMOUNT&cu=INR&tn=Bill NUMBER": each value percent-encoded as UTF-8, the
// amount rounded to two decimals and written with a dot whatever the locale. Empty when the shop has no
// payment address, or when the amount is negative (no payment app takes one).
QString upiPaymentLink(const QString& vpa, const QString& shopName, double amount, const QString& billNumber);

}  // namespace kv
