#include "sales/lin.h"

#include "common/billrules.h"
#include "common/numbers.h"
#include "display/captions.h"
#include "display/fonts.h"
#include "display/twips.h"
#include "display/widgets.h"
#include "sales/billhost.h"
#include "sales/denter.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

namespace {

// The deletion question is stored around the line number: "... <n> ...".
const char* const kQuestionBefore = "iwl; fpspf; nra;j ";
const char* const kQuestionAfter = " MtJ thpapy; cs;stw;iw mopf;f tpUk;GfpwPHfsh?";

QLabel* lineLabel(QWidget* parent, const char* name, int left, int width, Qt::Alignment align)
{
    QLabel* label = makeLabel(parent, QString::fromLatin1(name), left, 0, width, 255, align, true);
    label->setFont(itemTextFont(QStringLiteral("MS Sans Serif"), 9.75));
    return label;
}

// The item label shows an item list entry with its serial number in the serial number column and its
// name from the name column on, as the twelve spaces between them were meant to place them; the text
// itself stays the whole entry.
class ItemTextLabel : public QLabel {
public:
    using QLabel::QLabel;
    static constexpr int kNameColumnTwips = 1200 + 60 - 270;  // past the first divider, inside this label

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const int separator = text().indexOf(kItemSeparator);
        if (separator < 0) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter p(this);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        const QRect serialColumn(0, 0, px(kNameColumnTwips) - 4, height());
        const QRect nameColumn(px(kNameColumnTwips), 0, width() - px(kNameColumnTwips), height());
        p.drawText(serialColumn, Qt::AlignLeft | Qt::AlignTop, text().left(separator));
        p.drawText(nameColumn, Qt::AlignLeft | Qt::AlignTop, text().mid(separator + kItemSeparator.size()));
    }
};

}  // namespace

Lin::Lin(QWidget* parent, int number, int topTwips, BillHost* host)
    : QWidget(parent), m_number(number), m_topTwips(topTwips), m_host(host)
{
    setObjectName(QStringLiteral("Lin%1").arg(number));
    setFocusPolicy(Qt::StrongFocus);
    placeTwips(this, 120, topTwips, 8055, 375);

    m_name =
        makeLabel(this, QStringLiteral("lblname"), 270, 0, 4425, 255, Qt::AlignLeft, true, new ItemTextLabel(this));
    m_name->setFont(itemTextFont(QStringLiteral("MS Sans Serif"), 9.75));
    m_qty = lineLabel(this, "lblqty", 4680, 615, Qt::AlignHCenter);
    m_amount = lineLabel(this, "lblamount", 5280, 1350, Qt::AlignRight);
    m_amount1 = lineLabel(this, "lblamount1", 6720, 1335, Qt::AlignRight);
    for (QLabel* label : {m_name, m_qty, m_amount, m_amount1}) {
        label->installEventFilter(this);
        setGreyedText(label);
    }

    const int xs[] = {1200, 4680, 5280, 6720};
    for (int i = 0; i < 4; ++i)
        m_dividers[i] = makeRule(this, QStringLiteral("Line%1").arg(i + 1), xs[i], 0, xs[i], 360, 1,
                                 palette().color(QPalette::WindowText));
    m_dividerColour = palette().color(QPalette::WindowText);
}

void Lin::ColorX(const QColor& colour)
{
    setBackColour(this, colour);
    setAutoFillBackground(true);
}

void Lin::ITEMNAME(const QString& text) { m_name->setText(text); }
void Lin::ITEMQTY(const QString& text) { m_qty->setText(text); }
void Lin::ITEMAMOUNT(const QString& text) { m_amount->setText(text); }
void Lin::ITEMAMOUNT1(const QString& text) { m_amount1->setText(text); }

void Lin::setDividers(int widthPx, const QColor& colour)
{
    m_dividerWidth = widthPx;
    m_dividerColour = colour;
    for (QWidget* divider : m_dividers) {
        divider->resize(widthPx, divider->height());
        setBackColour(divider, colour);
    }
}

void Lin::Select_Line() { setDividers(2, QColor(0, 0, 255)); }
void Lin::DDSelect_Line() { setDividers(1, QColor(0, 0, 0)); }
int Lin::dividerWidth() const { return m_dividerWidth; }
QColor Lin::dividerColour() const { return m_dividerColour; }

QString Lin::TTAMOUNTGET() const { return QLatin1Char('0') + m_amount1->text(); }
QString Lin::ITEMNAMEX() const { return m_name->text(); }
QString Lin::ITEMQTYX() const { return m_qty->text(); }
QString Lin::ITEMAmountX() const { return m_amount->text(); }
QString Lin::ITEMTTAmountX() const { return m_amount1->text(); }

void Lin::lindisable()
{
    for (QLabel* label : {m_name, m_qty, m_amount, m_amount1})
        label->setEnabled(false);
    emit labelsDisabled();
}

void Lin::TRAN()
{
    if (!m_host)
        return;
    Denter& row = m_host->entryRow();
    row.show();
    row.raise();
    row.ITEMNAMEX(m_name->text());
    row.ITEMQTYX(m_qty->text());
    row.ITEMPRICEX(m_amount->text());  // the unit price; the row computes the total again
}

void Lin::EnableX(bool enabled) { setEnabled(enabled); }

void Lin::blanklin()
{
    for (QLabel* label : {m_name, m_qty, m_amount, m_amount1})
        label->clear();
}

void Lin::askToEmpty()
{
    // The question names the line that YES empties: the current line, which this click has just made
    // this one.
    const QByteArray question = QByteArray(kQuestionBefore) + m_host->cursorLine().toLatin1() + kQuestionAfter;
    m_host->showDeleteQuestion(TamilCaptions::text(question));
    m_host->linesEnable(false);
}

void Lin::openEntryRow()
{
    TRAN();
    m_host->entryRow().setTopTwips(leadingNumber(m_host->cursorTop()));
    m_host->linesEnable(false);
}

bool Lin::eventFilter(QObject* watched, QEvent* event)
{
    // A line without a host (the viewer's) takes no mouse input. Event filters see the events of disabled
    // widgets too: a greyed label (the sales lines while the entry row or the question is open) takes none
    // either.
    if (!m_host || !static_cast<QWidget*>(watched)->isEnabled())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            askToEmpty();
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // The line total has no double-click of its own.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && watched != m_amount1)
            openEntryRow();
    }
    return QWidget::eventFilter(watched, event);
}

void Lin::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    emit gotFocus();
}

// Mouse events on the line stay with it: the panel behind must not take them for clicks on its free area.
void Lin::mousePressEvent(QMouseEvent* event) { event->accept(); }
void Lin::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void Lin::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

}  // namespace kv
