#include "sales/salespanel.h"

#include "common/dates.h"
#include "common/display/captions.h"
#include "common/display/fonts.h"
#include "common/display/twips.h"
#include "common/display/widgets.h"
#include "sales/billlayout.h"
#include "sales/denter.h"
#include "sales/lin.h"
#include "sales/salesrules.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace kv {

namespace {

// Column headings show the title-bar text colour until the colour scheme paints them.
const QColor kCaptionTextColour(255, 255, 255);

}  // namespace

SalesPanel::SalesPanel(QWidget* parent, BillHost* host) : Frame(parent, QStringLiteral("sellfrm"))
{
    placeTwips(this, 2400, 120, 8535, 7575);
    setTitle(TamilCaptions::text("tpw;wy;"), TamilCaptions::font(12));

    buildHeader();
    buildLines(host);
    buildFoot();
    buildConfirmation();
    connect(this, &Frame::clicked, this, [this] { LineFocus(block(), 0); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &SalesPanel::clockTick);
    Timer1->start();
}

void SalesPanel::buildHeader()
{
    makeTamilLabel(this, QStringLiteral("Label11"), "thq;FgtH tpguk;", 11.25, 120, 360, 1935, 255, Qt::AlignLeft, true);
    buyertxt = new QPlainTextEdit(this);
    buyertxt->setObjectName(QStringLiteral("buyertxt"));
    buyertxt->setFont(itemTextFont(QStringLiteral("MS Sans Serif"), 8.25));
    buyertxt->setTabChangesFocus(true);
    placeTwips(buyertxt, 120, 600, 3975, 735);
    buyertxt->installEventFilter(this);

    billno = makeLabel(this, QStringLiteral("billno"), 6480, 240, 1815, 375, Qt::AlignRight);
    billno->setFont(uiFont(QStringLiteral("MS Sans Serif"), 13.5));
    Billdate = makeLabel(this, QStringLiteral("Billdate"), 6600, 960, 1575, 375, Qt::AlignRight);
    Billdate->setFont(uiFont(QStringLiteral("MS Sans Serif"), 12));
    Billdate->setText(QStringLiteral("Label13"));
}

void SalesPanel::buildLines(BillHost* host)
{
    const BillBody body = makeBillBody(this,
                                       {{"Label10", "Label9", "Label7", "Label8", "Label12"},
                                        {"Line2", "Line6", "Line4", "Line3", "Line5", "Line10"},
                                        {"Line7", "Line8", "Line9"},
                                        "Label6",
                                        "Gtotal",
                                        1},
                                       host);
    for (QLabel* heading : body.headings)
        setBackColour(heading, kCaptionTextColour);
    lines = body.lines;
    Gtotal = body.grandTotal;
    for (int n = 1; n <= 12; ++n)
        connect(lines[n - 1], &Lin::gotFocus, this, [this, n] { lineGotFocus(n); });
    // Made after the lines, so that the row lies over a line when it opens there.
    denter1 = new Denter(this, QStringLiteral("denter1"), 120, Denter::kParkedTopTwips, host);
}

void SalesPanel::buildFoot()
{
    cmdbillprint = makeButton(this, QStringLiteral("cmdbillprint"), 2880, 6960, 2535, 375);
    setCaption(cmdbillprint, "gpwpd;l; gpy;", 12);
    cmdbillsave = makeButton(this, QStringLiteral("cmdbillsave"), 5760, 6960, 2415, 375);
    setCaption(cmdbillsave, "Nrt; md;l; epA gpy;", 12);

    // The current line, kept as text in labels that are never shown.
    Frame1 = new Frame(this, QStringLiteral("Frame1"));
    placeTwips(Frame1, 0, 6720, 2175, 855);
    Cursor = makeLabel(Frame1, QStringLiteral("Cursor"), 120, 120, 495, 255);
    Cursor->setText(QStringLiteral("2280"));
    CURSOR2 = makeLabel(Frame1, QStringLiteral("CURSOR2"), 720, 120, 495, 255);
    TranSN = makeLabel(Frame1, QStringLiteral("TranSN"), 120, 480, 735, 255);
    Frame1->hide();
}

void SalesPanel::buildConfirmation()
{
    Warn1 = new Frame(this, QStringLiteral("Warn1"));
    placeTwips(Warn1, 2520, 2760, 3855, 1575);
    Warn1->setBackground(palette().color(QPalette::Button));
    lblwarn = makeLabel(Warn1, QStringLiteral("lblwarn"), 120, 240, 3615, 735, Qt::AlignHCenter, true);
    lblwarn->setFont(TamilCaptions::font(11.25));
    lblwarn->setWordWrap(true);
    frmwarnNO = makeButton(Warn1, QStringLiteral("frmwarnNO"), 120, 1080, 1695, 375);
    setCaption(frmwarnNO, ">y;iy", 11.25);
    frmwarnYES = makeButton(Warn1, QStringLiteral("frmwarnYES"), 2040, 1080, 1695, 375);
    setCaption(frmwarnYES, "Mk;", 11.25);
    connect(frmwarnYES, &QPushButton::clicked, this, &SalesPanel::confirmYes);
    connect(frmwarnNO, &QPushButton::clicked, this, &SalesPanel::confirmNo);
    Warn1->hide();
}

LineBlock SalesPanel::block() const
{
    LineBlock b;
    b.sales = lines;
    b.gtotal = Gtotal;
    b.buyer = buyertxt;
    return b;
}

void SalesPanel::lineGotFocus(int n)
{
    Cursor->setText(QString::number(lines[n - 1]->topTwips()));
    CURSOR2->setText(QString::number(n));
    LineFocus(block(), n);
}

void SalesPanel::confirmYes()
{
    LinesEnable(block(), true);
    if (Lin* chosen = line(currentLineNumber(CURSOR2->text())))
        chosen->blanklin();
    Warn1->hide();
    GTotalCalc(block());
}

void SalesPanel::confirmNo()
{
    LinesEnable(block(), true);
    Warn1->hide();
}

void SalesPanel::clockTick() { Billdate->setText(dateText(Clock::current().now().date())); }

bool SalesPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buyertxt && event->type() == QEvent::FocusIn)
        LineFocus(block(), 0);
    return Frame::eventFilter(watched, event);
}

}  // namespace kv
