/*
 * Builds the sales panel's widgets and wires its lines, entry row and delete question together. A
 * line taking the focus writes its top (in twips) and its number into two hidden labels and
 * highlights itself; the BillHost calls then read those labels back. A right-click shows the Warn1
 * question and disables the lines; YES or NO re-enables them, and YES also blanks the line named
 * in CURSOR2 and sums the grand total again. A one-second timer keeps the date label current, and
 * item list changes are handed on to the entry row.
 */
#include "sales/salespanel.h"

#include "common/billrules.h"
#include "common/dates.h"
#include "display/captions.h"
#include "display/fonts.h"
#include "display/twips.h"
#include "display/widgets.h"
#include "sales/billlayout.h"
#include "sales/denter.h"
#include "sales/lin.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace kv {

namespace {

// Column headings show the title-bar text colour until the colour scheme paints them.
const QColor kCaptionTextColour(255, 255, 255);

}  // namespace

SalesPanel::SalesPanel(QWidget* parent) : Frame(parent, QStringLiteral("sellfrm"))
{
    placeTwips(this, 2400, 120, 8535, 7575);
    setTitle(TamilCaptions::text("tpw;wy;"), TamilCaptions::font(12));

    buildHeader();
    buildLines();
    buildFoot();
    buildConfirmation();
    // Frame::clicked fires only for the panel's free area, because each Lin accepts its own mouse
    // events; such a click clears every line's highlight.
    connect(this, &Frame::clicked, this, [this] { LineFocus(block(), 0); });

    // The date label reads "Label13" until the first timeout, one second after construction.
    auto* timer1 = new QTimer(this);
    timer1->setObjectName(QStringLiteral("Timer1"));
    timer1->setInterval(1000);
    connect(timer1, &QTimer::timeout, this, &SalesPanel::clockTick);
    timer1->start();
}

void SalesPanel::buildHeader()
{
    makeTamilLabel(this, QStringLiteral("Label11"), "thq;FgtH tpguk;", 11.25, 120, 360, 1935, 255, Qt::AlignLeft, true);
    m_buyertxt = new QPlainTextEdit(this);
    m_buyertxt->setObjectName(QStringLiteral("buyertxt"));
    m_buyertxt->setFont(itemTextFont(QStringLiteral("MS Sans Serif"), 8.25));
    m_buyertxt->setTabChangesFocus(true);
    placeTwips(m_buyertxt, 120, 600, 3975, 735);
    // Filtered so that the buyer box taking the focus clears the line highlight (see eventFilter).
    m_buyertxt->installEventFilter(this);

    m_billno = makeLabel(this, QStringLiteral("billno"), 6480, 240, 1815, 375, Qt::AlignRight);
    m_billno->setFont(uiFont(QStringLiteral("MS Sans Serif"), 13.5));
    m_billdate = makeLabel(this, QStringLiteral("Billdate"), 6600, 960, 1575, 375, Qt::AlignRight);
    m_billdate->setFont(uiFont(QStringLiteral("MS Sans Serif"), 12));
    m_billdate->setText(QStringLiteral("Label13"));
}

void SalesPanel::buildLines()
{
    const BillBody body = makeBillBody(this,
                                       {{"Label10", "Label9", "Label7", "Label8", "Label12"},
                                        {"Line2", "Line6", "Line4", "Line3", "Line5", "Line10"},
                                        {"Line7", "Line8", "Line9"},
                                        "Label6",
                                        "Gtotal",
                                        1},
                                       this);
    for (QLabel* heading : body.headings)
        setBackColour(heading, kCaptionTextColour);
    m_lines = body.lines;
    m_gtotal = body.grandTotal;
    // n is captured by value, so each lambda reports its own line number; line n sits at index n -
    // 1.
    for (int n = 1; n <= kBillLines; ++n)
        connect(m_lines[size_t(n - 1)], &Lin::gotFocus, this, [this, n] { lineGotFocus(n); });
    // Made after the lines, so that the row lies over a line when it opens there.
    m_denter1 = new Denter(this, QStringLiteral("denter1"), 120, Denter::kParkedTopTwips, this);
}

void SalesPanel::buildFoot()
{
    QPushButton* print = makeButton(this, QStringLiteral("cmdbillprint"), 2880, 6960, 2535, 375);
    setCaption(print, "gpwpd;l; gpy;", 12);
    QPushButton* save = makeButton(this, QStringLiteral("cmdbillsave"), 5760, 6960, 2415, 375);
    setCaption(save, "Nrt; md;l; epA gpy;", 12);
    connect(print, &QPushButton::clicked, this, &SalesPanel::printClicked);
    connect(save, &QPushButton::clicked, this, &SalesPanel::saveClicked);

    // The current line, kept as text in labels that are never shown (TranSN is kept for the layout; nothing
    // reads or writes it).
    auto* frame1 = new Frame(this, QStringLiteral("Frame1"));
    placeTwips(frame1, 0, 6720, 2175, 855);
    m_cursor = makeLabel(frame1, QStringLiteral("Cursor"), 120, 120, 495, 255);
    // Until a line first takes the focus, cursorTop() returns this text.
    m_cursor->setText(QStringLiteral("2280"));
    m_cursor2 = makeLabel(frame1, QStringLiteral("CURSOR2"), 720, 120, 495, 255);
    makeLabel(frame1, QStringLiteral("TranSN"), 120, 480, 735, 255);
    frame1->hide();
}

void SalesPanel::buildConfirmation()
{
    m_warn1 = new Frame(this, QStringLiteral("Warn1"));
    placeTwips(m_warn1, 2520, 2760, 3855, 1575);
    m_warn1->setBackground(palette().color(QPalette::Button));
    m_lblwarn = makeLabel(m_warn1, QStringLiteral("lblwarn"), 120, 240, 3615, 735, Qt::AlignHCenter, true);
    m_lblwarn->setFont(TamilCaptions::font(11.25));
    m_lblwarn->setWordWrap(true);
    QPushButton* no = makeButton(m_warn1, QStringLiteral("frmwarnNO"), 120, 1080, 1695, 375);
    setCaption(no, ">y;iy", 11.25);
    QPushButton* yes = makeButton(m_warn1, QStringLiteral("frmwarnYES"), 2040, 1080, 1695, 375);
    setCaption(yes, "Mk;", 11.25);
    connect(yes, &QPushButton::clicked, this, &SalesPanel::confirmYes);
    connect(no, &QPushButton::clicked, this, &SalesPanel::confirmNo);
    m_warn1->hide();
}

LineBlock SalesPanel::block() const
{
    // A fresh set of the same widget pointers on each call; nothing is copied but pointers.
    LineBlock b;
    b.sales = m_lines;
    b.gtotal = m_gtotal;
    b.buyer = m_buyertxt;
    return b;
}

BillContent SalesPanel::bill() const
{
    BillContent bill;
    bill.date = m_billdate->text();
    bill.buyer = m_buyertxt->toPlainText();
    for (int n = 1; n <= kBillLines; ++n) {
        const Lin* l = line(n);
        // Each line's four texts are taken exactly as shown, empty lines included.
        bill.lines[size_t(n - 1)] = {l->ITEMNAMEX(), l->ITEMQTYX(), l->ITEMAmountX(), l->ITEMTTAmountX()};
    }
    bill.grandTotal = m_gtotal->text();
    return bill;
}

QString SalesPanel::billNumber() const { return m_billno->text(); }
void SalesPanel::showBillNumber(qint64 number) { m_billno->setText(QString::number(number)); }
void SalesPanel::setItemList(ItemList items) { m_denter1->setItems(std::move(items)); }

bool SalesPanel::updateItem(qint64 key, QStringView serial, QStringView name)
{
    const int row = m_denter1->items().rowOfKey(key);
    if (row < 0)
        return false;
    // Builds the text the list would store for this item, so that an unchanged item is not written
    // again: a replaced entry's text is added at the end of the list's text, which would otherwise
    // grow on every update.
    QString entry;
    appendItemListEntry(entry, serial, name);
    if (m_denter1->items().entry(row) != entry)
        m_denter1->setItem(row, serial, name);
    return true;
}

void SalesPanel::appendItem(qint64 key, QStringView serial, QStringView name)
{
    m_denter1->appendItem(key, serial, name);
}

qint64 SalesPanel::lastItemKey() const
{
    const ItemList& items = m_denter1->items();
    // Keys are appended in ascending order, so the last row holds the largest key; an empty list
    // gives 0.
    return items.size() > 0 ? items.key(items.size() - 1) : 0;
}

void SalesPanel::lineGotFocus(int n)
{
    m_cursor->setText(QString::number(line(n)->topTwips()));
    m_cursor2->setText(QString::number(n));
    LineFocus(block(), n);
}

void SalesPanel::confirmYes()
{
    // The lines were disabled when the question opened; they are enabled again whatever the line
    // number turns out to be.
    LinesEnable(block(), true);
    // line() returns null for any number outside 1 to 12, so then nothing is blanked.
    if (Lin* chosen = line(currentLineNumber(m_cursor2->text())))
        chosen->blanklin();
    m_warn1->hide();
    // Summed after blanking, so the emptied line counts as 0.
    GTotalCalc(block());
}

void SalesPanel::confirmNo()
{
    // NO only undoes the disabling; the line keeps its texts.
    LinesEnable(block(), true);
    m_warn1->hide();
}

void SalesPanel::clockTick() { m_billdate->setText(dateText(Clock::current().now().date())); }

QString SalesPanel::cursorTop() const { return m_cursor->text(); }
QString SalesPanel::cursorLine() const { return m_cursor2->text(); }

void SalesPanel::showDeleteQuestion(const QString& question)
{
    m_lblwarn->setText(question);
    m_warn1->show();
    // Raised so that the question lies above the lines and the entry row made before it.
    m_warn1->raise();
}

Denter& SalesPanel::entryRow() { return *m_denter1; }
Lin* SalesPanel::salesLine(int n) { return line(n); }
void SalesPanel::linesEnable(bool enabled) { LinesEnable(block(), enabled); }
void SalesPanel::gTotalCalc() { GTotalCalc(block()); }

bool SalesPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The event goes on to Frame's filter as well, so the box still receives its focus.
    if (watched == m_buyertxt && event->type() == QEvent::FocusIn)
        LineFocus(block(), 0);
    return Frame::eventFilter(watched, event);
}

}  // namespace kv
