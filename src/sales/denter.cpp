#include "sales/denter.h"

#include "common/billrules.h"
#include "common/numbers.h"
#include "display/fonts.h"
#include "display/twips.h"
#include "display/widgets.h"
#include "sales/billhost.h"
#include "sales/itemlist.h"
#include "sales/lin.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <cmath>
#include <tuple>

namespace kv {

namespace {

// A name is typed when the text begins with a letter of any script; serial numbers are digits.
bool beginsWithLetter(QStringView text)
{
    if (text.isEmpty())
        return false;
    const char32_t first = text.front().isHighSurrogate() && text.size() > 1 ? QChar::surrogateToUcs4(text[0], text[1])
                                                                             : char32_t(text.front().unicode());
    return QChar::isLetter(first);
}

bool movesThroughTheList(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

bool isEnterKey(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

Denter::Denter(QWidget* parent, const QString& name, int leftTwips, int topTwips, BillHost* host)
    : QWidget(parent), m_host(host), m_topTwips(topTwips), m_leftPx(px(leftTwips))
{
    setObjectName(name);
    placeTwips(this, leftTwips, topTwips, 6855, 375);

    m_items = new ItemListModel(this);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("Combo1"));
    m_combo->setEditable(true);
    m_combo->setCompleter(nullptr);  // the row's own search completes, not the combo box's
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(1);
    m_combo->setModel(m_items);
    m_combo->setMaxVisibleItems(12);
    if (auto* view = qobject_cast<QListView*>(m_combo->view()))
        view->setUniformItemSizes(true);  // a list of a hundred thousand items opens at once
    m_combo->setFont(itemTextFont(QStringLiteral("MS Sans Serif"), 9.75));
    placeTwips(m_combo, 240, 0, 4455, 315);
    m_combo->setEditText(QString());

    m_qty = makeTextBox(this, QStringLiteral("Text7"), 4680, 0, 615, 315, 9.75, Qt::AlignHCenter);
    m_price = makeTextBox(this, QStringLiteral("Text8"), 5280, 0, 1455, 315, 9.75, Qt::AlignRight);
    setTabOrder(m_combo, m_qty);
    setTabOrder(m_qty, m_price);

    m_combo->installEventFilter(this);
    // After the combo box's own filter on its list (made with the view above): this one sees the list's keys first.
    m_combo->view()->installEventFilter(this);
    m_qty->installEventFilter(this);
    m_price->installEventFilter(this);
}

void Denter::setItems(ItemList items)
{
    // Filling the model may make the combo box pick an entry; the box keeps what it showed.
    const QString shown = m_combo->currentText();
    m_items->setList(std::move(items));
    m_combo->setCurrentIndex(-1);
    m_combo->setEditText(shown);
}

void Denter::COMBO_CLEAR() { setItems({}); }

const ItemList& Denter::items() const { return m_items->list(); }

void Denter::setItem(int index, QStringView serial, QStringView name)
{
    // The combo box writes a changed entry into its text when that entry is its current one; the row keeps
    // what it showed, as it does when the whole list is replaced.
    const QString shown = m_combo->currentText();
    QLineEdit* edit = m_combo->lineEdit();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = int(edit->selectedText().size());
    m_items->replace(index, serial, name);
    if (m_combo->currentText() != shown) {
        m_combo->setEditText(shown);
        if (selectionStart >= 0)
            edit->setSelection(selectionStart, selectionLength);
    }
}

void Denter::appendItem(qint64 key, QStringView serial, QStringView name)
{
    // The combo box may pick the first entry of a list that was empty; the row keeps what it showed.
    const QString shown = m_combo->currentText();
    QLineEdit* edit = m_combo->lineEdit();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = int(edit->selectedText().size());
    const int cursor = edit->cursorPosition();
    m_items->append(key, serial, name);
    if (m_combo->currentText() != shown) {
        m_combo->setCurrentIndex(-1);
        m_combo->setEditText(shown);
        edit->setCursorPosition(cursor);
        if (selectionStart >= 0)
            edit->setSelection(selectionStart, selectionLength);
    }
}

int Denter::itemCount() const { return m_items->rowCount(); }

void Denter::adpriceX(const QString& text) { m_price->setText(text); }
void Denter::ITEMNAMEX(const QString& text)
{
    forgetNameSearch();
    m_combo->setEditText(text);
}
void Denter::ITEMQTYX(const QString& text) { m_qty->setText(text); }
void Denter::ITEMPRICEX(const QString& text)
{
    m_filledPrice.clear();
    m_price->setText(text);
}
QString Denter::ITEMNAMEGET() const { return m_combo->currentText(); }
QString Denter::ITEMQTYGET() const { return m_qty->text(); }
QString Denter::ITEMPRICEGET() const { return m_price->text(); }

void Denter::ColorX(const QColor& colour)
{
    setBackColour(this, colour);
    setAutoFillBackground(true);
}

void Denter::non()
{
    forgetNameSearch();
    m_filledPrice.clear();
    m_combo->setEditText(QString());
    m_qty->clear();
    m_price->clear();
}

void Denter::setTopTwips(double top)
{
    m_topTwips = top;
    move(m_leftPx, int(std::lround(top / kTwipsPerPixel)));
}

void Denter::Enter()
{
    if (!m_host)
        return;  // the viewer's row, which no line ever opens
    m_host->linesEnable(true);
    Denter& row = m_host->entryRow();
    row.setTopTwips(kParkedTopTwips);

    if (Lin* line = m_host->salesLine(currentLineNumber(m_host->cursorLine()))) {
        const QString price = ITEMPRICEGET();
        line->ITEMNAME(ITEMNAMEGET());
        line->ITEMQTY(ITEMQTYGET());
        line->ITEMAMOUNT(amountText(price));
        line->ITEMAMOUNT1(amountText(quantityValue(ITEMQTYGET()) * amountValue(price)));
    }

    // The row had the focus; it must not pass to whichever control follows it (a line would take it
    // for a new current line).
    if (QWidget* focused = focusWidget(); focused && focused->hasFocus())
        focused->clearFocus();
    row.hide();
    non();
    m_host->gTotalCalc();
}

void Denter::searchAfterKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right: return;
    default: break;
    }
    const QString typed = m_combo->currentText();
    if (movesThroughTheList(key) && !m_items->showsAll()) {
        // Up and Down have moved through a name search's matches; the row shows the one they reached.
        m_combo->setUpdatesEnabled(false);
        showNameMatch(m_combo->currentIndex(), QString(m_nameTyped));
        m_combo->setUpdatesEnabled(true);
        return;
    }
    if (const std::optional<QString> name = typedName(typed)) {
        // A key that changed nothing (Escape, Ctrl) leaves the match that Up or Down reached.
        if (name->compare(m_nameTyped, Qt::CaseInsensitive) != 0 || typed != m_nameMatchText || m_items->showsAll())
            searchByName(*name);
        return;
    }
    // The text and the selection may change several times below; the user sees one update.
    m_combo->setUpdatesEnabled(false);
    if (!m_items->showsAll()) {
        m_items->showAll();
        m_namePrefix.clear();
    }
    const int found = items().findStart(typed);
    if (found >= 0) {
        const QString entry = items().entry(found).toString();
        choose(found);
        m_combo->setCurrentIndex(found);
        m_combo->setEditText(entry);
        m_matchText = entry;
        m_matchStart = int(typed.size());
        m_matchLength = int(entry.size() - typed.size());
    } else {
        // The key that broke the match is undone: back to what the last match showed.
        m_combo->setEditText(m_matchText);
    }
    m_combo->lineEdit()->setSelection(m_matchStart, m_matchLength);
    m_combo->setUpdatesEnabled(true);
}

std::optional<QString> Denter::typedName(const QString& shown) const
{
    // A completion still selected at the end of the box was not typed.
    const QLineEdit* edit = m_combo->lineEdit();
    const QString text =
        edit->hasSelectedText() && edit->selectionEnd() == shown.size() ? shown.left(edit->selectionStart()) : shown;
    // After a name search the box shows the whole entry: what follows the part before the name is typed.
    if (!m_namePrefix.isEmpty() && text.startsWith(m_namePrefix)) {
        const QString rest = text.mid(m_namePrefix.size());
        if (beginsWithLetter(rest))
            return rest;
    }
    if (beginsWithLetter(text))
        return text;
    return std::nullopt;
}

void Denter::searchByName(const QString& typed)
{
    m_combo->setUpdatesEnabled(false);
    if (std::vector<int> rows = items().findNames(typed); !rows.empty()) {
        m_items->showOnly(std::move(rows));
        showNameMatch(0, typed);
    } else {
        // The key that broke the match is undone, as for a serial number, but never back to another item's.
        if (m_nameMatchText.isEmpty())
            m_items->showAll();
        m_combo->setEditText(m_nameMatchText);
        m_combo->lineEdit()->setSelection(m_nameMatchStart, m_nameMatchLength);
    }
    m_combo->setUpdatesEnabled(true);
}

void Denter::showNameMatch(int modelRow, QStringView typed)
{
    const int row = m_items->listRow(modelRow);
    if (row < 0)
        return;
    const QString entry = items().entry(row).toString();
    m_combo->setCurrentIndex(modelRow);
    m_combo->setEditText(entry);
    // The typed part is where the name holds it, found in the name's own code points when they differ from
    // the typed ones (letters composed otherwise): what is typed next goes after that part.
    qsizetype at = entry.indexOf(typed, ItemList::nameStart(entry), Qt::CaseInsensitive);
    qsizetype typedEnd = at + typed.size();
    if (at < 0)
        std::tie(at, typedEnd) = ItemList::typedPart(entry, typed);
    if (at < 0)
        at = typedEnd = entry.size();
    m_namePrefix = entry.left(at);
    m_nameTyped = typed.toString();
    m_nameMatchText = entry;
    m_nameMatchStart = int(typedEnd);
    m_nameMatchLength = int(entry.size() - typedEnd);
    m_combo->lineEdit()->setSelection(m_nameMatchStart, m_nameMatchLength);
    choose(row);
}

void Denter::forgetNameSearch()
{
    m_namePrefix.clear();
    m_nameTyped.clear();
    m_nameMatchText.clear();
    m_nameMatchStart = 0;
    m_nameMatchLength = 0;
    if (!m_items->showsAll()) {
        const QString shown = m_combo->currentText();
        m_items->showAll();
        m_combo->setCurrentIndex(-1);
        m_combo->setEditText(shown);
    }
}

void Denter::fillPriceFrom(std::function<QString(qint64)> sellingPrice) { m_sellingPrice = std::move(sellingPrice); }

void Denter::choose(int listRow)
{
    if (!m_sellingPrice)
        return;
    const QString shown = m_price->text();
    if (!shown.isEmpty() && shown != m_filledPrice)
        return;  // a price the user typed stays
    m_filledPrice = m_sellingPrice(items().key(listRow));
    m_price->setText(m_filledPrice);
}

void Denter::showEvent(QShowEvent* event)
{
    // The row opens on a double-click; the first typed letter must not wait for the names' search form.
    if (m_host)
        items().prepareNameSearch();
    QWidget::showEvent(event);
}

void Denter::keepListRow(int modelRow)
{
    if (modelRow < 0 || modelRow == m_combo->currentIndex())
        return;
    m_combo->setCurrentIndex(modelRow);
    // As if Down had reached it in the box.
    searchAfterKey(Qt::Key_Down);
}

bool Denter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_combo->view()) {
        // Escape closes the list on the item Down reached in it: the cashier looked further, not back to the first.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            const int reached = m_combo->view()->currentIndex().row();
            m_combo->hidePopup();
            keepListRow(reached);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (isEnterKey(event)) {
        Enter();
        return true;
    }
    if (watched == m_combo && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A hidden row gets no keys from the user; an auto-repeated key counts once, at its release.
        if (!key->isAutoRepeat() && m_combo->isVisible())
            searchAfterKey(key->key());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kv
