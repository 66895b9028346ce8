/*
 * Shows one saved bill at a time in a panel laid out in twips, with a bill number box, buyer and
 * date labels, the shared bill body, stepping buttons and a reprint button. Enter in the number
 * box looks the bill up in the store given by setStore. The << and >> buttons turn the position
 * shown between them into a bill number and look that up. showBill fills the labels and lines,
 * remembers the bill and enables printing. Lookups use m_store without a check, so setStore must
 * come before any of them, and store errors are caught and shown as a message.
 */
#include "review/billviewpanel.h"

#include "common/dates.h"
#include "common/numbers.h"
#include "display/captions.h"
#include "display/fonts.h"
#include "display/messages.h"
#include "display/twips.h"
#include "display/widgets.h"
#include "sales/billlayout.h"
#include "sales/denter.h"
#include "sales/lin.h"
#include "store/datastore.h"
#include "store/storeerror.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace kv {

BillViewPanel::BillViewPanel(QWidget* parent) : Frame(parent, QStringLiteral("frmBillView"))
{
    placeTwips(this, 2400, 120, 8535, 7575);
    setTitle(TamilCaptions::text("tpw;w gpy;fs;"), TamilCaptions::font(12));
    const QFont sans12 = uiFont(QStringLiteral("MS Sans Serif"), 12);

    makeTamilLabel(this, QStringLiteral("Label20"), "thq;fpatH tpguk;", 11.25, 120, 360, 1935, 255, Qt::AlignLeft,
                   true);
    m_lblbillbuyer = makeLabel(this, QStringLiteral("lblbillbuyer"), 240, 600, 4335, 855);
    m_lblbillbuyer->setFont(itemTextFont(QStringLiteral("MS Sans Serif"), 12));
    makeTamilLabel(this, QStringLiteral("Label13"), "gpy; >y", 11.25, 5160, 420, 855, 255, Qt::AlignLeft, true);
    m_txtbillno = makeTextBox(this, QStringLiteral("txtbillno"), 6000, 360, 2295, 375, 12, Qt::AlignRight);
    m_lblbilldate = makeLabel(this, QStringLiteral("lblbilldate"), 6600, 960, 1575, 375, Qt::AlignRight);
    m_lblbilldate->setFont(sans12);

    // The body gets no host, so its lines are numbered 13 to 24 and have nothing outside
    // themselves to edit.
    const BillBody body = makeBillBody(this,
                                       {{"Label21", "Label22", "Label24", "Label23", "Label25"},
                                        {"Line18", "Line17", "Line12", "Line13", "Line14", "Line11"},
                                        {"Line19", "Line16", "Line15"},
                                        "Label18",
                                        "lblbillGTOTAL",
                                        13},
                                       nullptr);
    m_lines = body.lines;
    m_lblbillGTOTAL = body.grandTotal;
    setGreyedText(m_lblbillGTOTAL);

    const QFont arial12 = uiFont(QStringLiteral("Arial"), 12);
    QPushButton* back = makeButton(this, QStringLiteral("cmdbillBACK"), 2280, 6960, 1695, 375);
    back->setFont(arial12);
    back->setText(QStringLiteral("<<"));
    m_lblbillno1 = makeLabel(this, QStringLiteral("lblbillno1"), 4080, 6960, 975, 375, Qt::AlignHCenter);
    m_lblbillno1->setFont(sans12);
    QPushButton* next = makeButton(this, QStringLiteral("cmdbillNEXT"), 5160, 6960, 1695, 375);
    next->setFont(arial12);
    next->setText(QStringLiteral(">>"));

    // Printing the shown bill again, left of the stepping buttons, where the panel had room.
    m_print = makeButton(this, QStringLiteral("cmdbillREPRINT"), 120, 6960, 2040, 375);
    setCaption(m_print, "gpwpd;l; gpy;", 12);
    m_print->setEnabled(false);
    auto* printKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    // Ctrl+P fires only while the focus is on this panel or one of its children.
    printKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(printKey, &QShortcut::activated, this, [this] {
        // The button stays disabled until showBill runs; this check keeps the shortcut to the same
        // rule.
        if (m_shown)
            emit printClicked();
    });
    connect(m_print, &QPushButton::clicked, this, &BillViewPanel::printClicked);

    // A second entry row, parked out of sight; nothing ever opens it.
    new Denter(this, QStringLiteral("denter2"), 120, Denter::kParkedTopTwips, nullptr);

    m_txtbillno->installEventFilter(this);
    connect(back, &QPushButton::clicked, this, &BillViewPanel::previousBill);
    connect(next, &QPushButton::clicked, this, &BillViewPanel::nextBill);
    // When a line disables its labels, the grand total is greyed along with it.
    for (Lin* line : m_lines)
        connect(line, &Lin::labelsDisabled, m_lblbillGTOTAL, [this] { m_lblbillGTOTAL->setEnabled(false); });
}

bool BillViewPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_txtbillno && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            lookUpTypedNumber();
    }
    // Enter is not consumed: the key also goes on to the base filter.
    return Frame::eventFilter(watched, event);
}

void BillViewPanel::showBill(const StoredBill& bill)
{
    // The date is shown in the date pattern; a stored text that is no such date is shown as it is.
    const QDate date = dateFromText(bill.content.date);
    m_lblbilldate->setText(date.isValid() ? dateText(date) : bill.content.date);
    m_lblbillbuyer->setText(bill.content.buyer);
    // Every viewer line is overwritten, so no line keeps text from the bill shown before.
    for (size_t n = 0; n < size_t(kBillLines); ++n) {
        const BillLine& line = bill.content.lines[n];
        m_lines[n]->ITEMNAME(line.item);
        m_lines[n]->ITEMQTY(line.quantity);
        m_lines[n]->ITEMAMOUNT(line.price);
        m_lines[n]->ITEMAMOUNT1(line.total);
    }
    m_lblbillGTOTAL->setText(bill.content.grandTotal);
    m_shown = bill;
    m_print->setEnabled(true);
}

void BillViewPanel::reportFailure(const QString& reason)
{
    MessageService::current().show(QStringLiteral("The saved bills could not be read: %1").arg(reason),
                                   QStringLiteral("Error"), MessageIcon::Critical);
}

void BillViewPanel::viewLinesOff() { ViewLinesOff(m_lines); }

void BillViewPanel::lookUpTypedNumber()
{
    try {
        // An unknown number returns quietly, and the panel keeps the bill it showed.
        const auto bill = m_store->findBill(leadingNumber(m_txtbillno->text()));
        if (!bill)
            return;
        showBill(*bill);
        // The position shown here is what << and >> read to step from.
        m_lblbillno1->setText(QString::number(bill->position));
    } catch (const StoreError& e) {
        reportFailure(e.message());
    }
}

void BillViewPanel::stepTo(double position)
{
    // The bill number is the position plus 100000, with any fraction dropped: position 3 gives
    // 100003, which also goes into the number box.
    const QString number = QString::number(qint64(position) + 100000);
    // Read first: a failure leaves the panel as it was.
    const auto bill = m_store->findBill(leadingNumber(number));
    m_lblbillno1->setText(QString::number(qint64(position)));
    m_txtbillno->setText(number);
    // A missing bill still moves the position and the number box, but the labels and lines keep
    // the previous bill.
    if (bill)
        showBill(*bill);
}

void BillViewPanel::previousBill()
{
    // An empty position means nothing has been looked up yet, so << does nothing.
    if (m_lblbillno1->text().isEmpty())
        return;
    const double position = leadingNumber(m_lblbillno1->text());
    // Position 1 is the first bill, so stepping back stops there.
    if (position <= 1)
        return;
    try {
        stepTo(position - 1);
    } catch (const StoreError& e) {
        reportFailure(e.message());
    }
}

void BillViewPanel::nextBill()
{
    try {
        const double position = leadingNumber(m_lblbillno1->text());
        // With 10 bills, position 9 steps to 10 and position 10 stops. billCount can throw, which
        // is why it sits inside the try.
        if (position > double(m_store->billCount()) - 1)
            return;
        stepTo(position + 1);
    } catch (const StoreError& e) {
        reportFailure(e.message());
    }
}

}  // namespace kv
