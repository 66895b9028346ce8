// Composing a bill: lines, the line block operations, the entry row and its search, the sales panel.

#include "app/colours.h"
#include "appfixture.h"
#include "print/formprinter.h"
#include "sales/denter.h"
#include "sales/itemlist.h"
#include "sales/lin.h"
#include "sales/lineblock.h"
#include "sales/salespanel.h"
#include "store/datastore.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextLayout>
#include <QtTest>

using namespace kv;
using kv::test::RunningProgram;

namespace {

// Twelve spaces join an item's serial number to its name in every list entry, so expected entries
// below are built as serial + kSep + name, e.g. "1" + kSep + "Rice"; after typing "5" a search
// must get through all twelve spaces before it reaches the name.
const QString kSep(12, u' ');

// The program on its sales panel, with the three items of the search examples.
struct SalesFixture {
    // Owns the running program: its window, data file, clock, settings and message record, all
    // reached through the fixture's helpers.
    RunningProgram program;
    // The settings adjuster and the stock rows are set before start() runs, so the program starts
    // with them in place. With withItems false, a test inserts its own rows and calls start() and
    // the sales button itself.
    explicit SalesFixture(bool withItems = true, std::function<void(StoreSettings&)> adjustSettings = {})
    {
        program.adjustSettings = std::move(adjustSettings);
        if (withItems) {
            program.file.exec("INSERT INTO Stocks VALUES (1, 'Rice', 50, 40, 35, '')");
            program.file.exec("INSERT INTO Stocks VALUES (12, 'Sugar', 20, 44, 40, '')");
            program.file.exec("INSERT INTO Stocks VALUES (2, 'Salt', 30, 20, 16, '')");
        }
        // The sales panel is opened only when start() succeeded. Every test checks ok (or
        // start()'s own result) before touching a widget.
        ok = program.start();
        if (ok)
            QTest::mouseClick(program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    }
    // Stays false unless the constructor's start() succeeded.
    bool ok = false;
    Lin* line(int n) const { return program.find<Lin>(QStringLiteral("Lin%1").arg(n)); }
    // A line's labels: lblname holds the item, lblqty the quantity, lblamount the unit price and
    // lblamount1 the line total.
    QLabel* label(int n, const char* name) const { return line(n)->findChild<QLabel*>(QString::fromLatin1(name)); }
    // The entry row denter1 holds the item box Combo1, the quantity box Text7 and the price box
    // Text8.
    Denter* row() const { return program.find<Denter>("denter1"); }
    QComboBox* combo() const { return row()->findChild<QComboBox*>("Combo1"); }
    QLineEdit* qty() const { return row()->findChild<QLineEdit*>("Text7"); }
    QLineEdit* price() const { return row()->findChild<QLineEdit*>("Text8"); }
    // Any label of the program by name, e.g. Cursor (the chosen line's top), CURSOR2 (its number),
    // Gtotal or Billdate.
    QString text(const char* name) const { return program.find<QLabel>(QString::fromLatin1(name))->text(); }
    SalesPanel* panel() const { return program.find<SalesPanel>("sellfrm"); }

    // A single click on the item label makes line n current and highlights it.
    void choose(int n) { QTest::mouseClick(label(n, "lblname"), Qt::LeftButton); }
    // A click comes before the double-click, as it does for a user, so line n is already current
    // when the double-click opens the entry row over it.
    void open(int n, const char* labelName = "lblname")
    {
        QTest::mouseClick(label(n, labelName), Qt::LeftButton);
        QTest::mouseDClick(label(n, labelName), Qt::LeftButton);
    }
    // Each character goes through toLatin1() as a key code, so this serves only Latin-1 text;
    // typeText sends other scripts.
    void type(const QString& keys)
    {
        for (QChar c : keys)
            QTest::keyClick(combo(), c.toLatin1());
    }
    // Letters of any script, one key each, as an input method sends them.
    void typeText(const QString& text)
    {
        // A press and a release are sent for each character with Key_unknown and the character as
        // event text, so the box sees text rather than a known key.
        for (QChar c : text)
            for (const auto action : {QTest::Press, QTest::Release})
                QTest::sendKeyEvent(action, combo(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Fills line n through the entry row, as a user does.
    void fill(int n, const QString& item, const QString& quantity, const QString& unitPrice)
    {
        // The item goes in through the row's setter, while quantity and price are written straight
        // into their boxes. Return in the price box commits the row to line n.
        open(n);
        row()->ITEMNAMEX(item);
        qty()->setText(quantity);
        price()->setText(unitPrice);
        QTest::keyClick(price(), Qt::Key_Return);
    }
    // After a search, the selection is the completion that follows the typed prefix, e.g. kSep +
    // "Rice" after typing "1".
    QString selected() const { return combo()->lineEdit()->selectedText(); }
    int selectionStart() const { return combo()->lineEdit()->selectionStart(); }
};

// True only when all twelve sales lines are enabled.
bool linesEnabled(const SalesFixture& f)
{
    bool all = true;
    for (int n = 1; n <= 12; ++n)
        all = all && f.line(n)->isEnabled();
    return all;
}

// True only when none of the twelve sales lines is enabled. When some lines are enabled and others
// not, both helpers return false.
bool linesDisabled(const SalesFixture& f)
{
    bool none = true;
    for (int n = 1; n <= 12; ++n)
        none = none && !f.line(n)->isEnabled();
    return none;
}

// Lists the highlighted lines as a comma-joined string such as "4", or "" when none is
// highlighted.
QString highlighted(const SalesFixture& f)
{
    QStringList on;
    for (int n = 1; n <= 12; ++n) {
        Lin* l = f.line(n);
        // A line counts as highlighted when its divider is 2 wide and pure blue. Any width other
        // than 1 that is not that exact highlight is reported as "?n", so a half-drawn highlight
        // fails the comparison instead of passing unseen.
        if (l->dividerWidth() == 2 && l->dividerColour() == QColor(0, 0, 255))
            on << QString::number(n);
        else if (l->dividerWidth() != 1)
            on << QStringLiteral("?%1").arg(n);
    }
    return on.join(u',');
}

// Real mouse input: the event goes to the window at the widget's place, and the window hands it to
// whatever control lies there, as for a user's click.
QPoint placeOf(const RunningProgram& program, QWidget* w) { return w->mapTo(program.window.get(), w->rect().center()); }

// The click carries no modifiers and lands at the widget's centre in window coordinates.
void clickAt(const RunningProgram& program, QWidget* w, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(program.window->windowHandle(), button, {}, placeOf(program, w));
}

// Like clickAt, but always a left double-click.
void doubleClickAt(const RunningProgram& program, QWidget* w)
{
    QTest::mouseDClick(program.window->windowHandle(), Qt::LeftButton, {}, placeOf(program, w));
}

}  // namespace

// Every test function builds its own fixture, so each starts from a fresh program. The _data
// functions supply the rows that QFETCH reads back.
class SalesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function. It fixes the default locale, so the number and date texts
    // compared below, such as "1,234.50" or "05/Jan/2007", are read against one locale whatever
    // the machine's.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void clickChoosesAndHighlightsALine();
    void doubleClickOpensTheRowOverTheLine_data();
    void doubleClickOpensTheRowOverTheLine();
    void doubleClickOnTheTotalDoesNotOpen();
    void searchCompletesFromTheList();
    void searchUndoesAKeyThatMatchesNothing();
    void searchAfterDeleting();
    void searchIgnoresMovementKeys();
    void searchWithArrowKeys();
    void searchIgnoresCase();
    void searchOnEmptyList();
    void itemListKeepsEveryEntryApart();
    void changedEntryLeavesTheOpenRowAlone();
    void itemListSearch_data();
    void itemListSearch();
    void itemListNameSearch_data();
    void itemListNameSearch();
    void wholeNameComesFirst_data();
    void wholeNameComesFirst();
    void nameSearchFollowsChangedNames();
    void searchByName();
    void typingAWholeNamePicksThatItem();
    void escapeFromTheListKeepsTheItemReached_data();
    void escapeFromTheListKeepsTheItemReached();
    void nameSearchUndoesAKeyThatMatchesNothing();
    void nameSearchGoesOnWhereANameIsWrittenOtherwise_data();
    void nameSearchGoesOnWhereANameIsWrittenOtherwise();
    void fillPrice();
    void commitWritesTheLine_data();
    void commitWritesTheLine();
    void commitWithoutCurrentLineWritesNothing();
    void wholeBillByKeyboardAndMouse();
    void grandTotal_data();
    void grandTotal();
    void linesBlank();
    void lineFocus_data();
    void lineFocus();
    void linesEnableLeavesViewerAlone();
    void rightClickAsksAboutTheCurrentLine_data();
    void rightClickAsksAboutTheCurrentLine();
    void confirmationYesEmptiesOnlyThatLine();
    void confirmationNoKeepsTheLine();
    void highlightResets();
    void clockWritesToday();
    void itemListFromStock();
    void viewerLinesAreReadOnly();
    void viewerLinesIgnoreTheMouse();
    void disabledSalesLinesIgnoreTheMouse();
    void numbersBeyondRangeCountAsWords_data();
    void numbersBeyondRangeCountAsWords();
    void itemTextsSitWholeOnTheirRow_data();
    void itemTextsSitWholeOnTheirRow();
};

void SalesTest::clickChoosesAndHighlightsALine()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.choose(4);
    QCOMPARE(f.text("Cursor"), QStringLiteral("3000"));
    QCOMPARE(f.text("CURSOR2"), QStringLiteral("4"));
    QCOMPARE(highlighted(f), QStringLiteral("4"));
    QTest::mouseClick(f.label(1, "lblamount1"), Qt::LeftButton);
    QCOMPARE(f.text("Cursor"), QStringLiteral("1935"));
    QCOMPARE(f.text("CURSOR2"), QStringLiteral("1"));
    QCOMPARE(highlighted(f), QStringLiteral("1"));
}

// Each row gives a line, the label double-clicked and the top the entry row must take.
void SalesTest::doubleClickOpensTheRowOverTheLine_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<int>("top");
    QTest::newRow("item of line 5") << 5 << "lblname" << 3360;
    QTest::newRow("quantity of line 1") << 1 << "lblqty" << 1935;
    QTest::newRow("price of line 12") << 12 << "lblamount" << 5880;
}

void SalesTest::doubleClickOpensTheRowOverTheLine()
{
    QFETCH(int, line);
    QFETCH(QString, labelName);
    QFETCH(int, top);
    SalesFixture f;
    QVERIFY(f.ok);
    Lin* l = f.line(line);
    // The line is filled through its own setters, so the row has something to copy when it opens.
    l->ITEMNAME("7" + kSep + "Soap");
    l->ITEMQTY("2");
    // ITEMAMOUNT writes the unit price and ITEMAMOUNT1 the total. Only name, quantity and unit
    // price are copied into the row.
    l->ITEMAMOUNT("005.00");
    l->ITEMAMOUNT1("010.00");
    f.open(line, labelName.toLatin1().constData());
    QVERIFY(f.row()->isVisible());
    // The row's top matches the line's top, and its pixel y matches the line's, so it covers the
    // line exactly.
    QCOMPARE(f.row()->topTwips(), double(top));
    QCOMPARE(f.row()->y(), l->y());
    QCOMPARE(f.row()->ITEMNAMEGET(), "7" + kSep + "Soap");
    QCOMPARE(f.row()->ITEMQTYGET(), QStringLiteral("2"));
    QCOMPARE(f.row()->ITEMPRICEGET(), QStringLiteral("005.00"));
    // While the row is open, all twelve lines are disabled and the opened line stays highlighted.
    QVERIFY(linesDisabled(f));
    QCOMPARE(highlighted(f), QString::number(line));
}

void SalesTest::doubleClickOnTheTotalDoesNotOpen()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.open(3, "lblamount1");
    QVERIFY(!f.row()->isVisible() || f.row()->topTwips() == Denter::kParkedTopTwips);
    QVERIFY(linesEnabled(f));
    QCOMPARE(f.text("CURSOR2"), QStringLiteral("3"));
}

// "1" matches the first entry that begins with it, Rice (serial 1), and the rest of the entry is
// selected from position 1.
void SalesTest::searchCompletesFromTheList()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.open(1);
    f.type("1");
    QCOMPARE(f.combo()->currentText(), "1" + kSep + "Rice");
    QCOMPARE(f.combo()->currentIndex(), 0);
    QCOMPARE(f.selectionStart(), 1);
    QCOMPARE(f.selected(), kSep + "Rice");
    // The typed "2" replaces the selection, leaving "12". That prefix now matches Sugar at row 1
    // rather than Rice.
    f.type("2");  // replaces the selected completion
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");
    QCOMPARE(f.combo()->currentIndex(), 1);
    QCOMPARE(f.selectionStart(), 2);
    QCOMPARE(f.selected(), kSep + "Sugar");
}

void SalesTest::searchUndoesAKeyThatMatchesNothing()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.open(1);
    // Nothing begins with "x" and no earlier match exists yet on this row.
    f.type("x");  // before any match: the box is emptied
    QCOMPARE(f.combo()->currentText(), QString());
    f.type("12");
    f.type("x");  // the letter is removed again; text and selection as the last match left them
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");
    QCOMPARE(f.selectionStart(), 2);
    QCOMPARE(f.selected(), kSep + "Sugar");

    // The memory outlives an editing: a failed search on another line shows the last match.
    QTest::keyClick(f.price(), Qt::Key_Return);
    f.open(5);
    // "9" is set as the text and then the key is sent, so the search runs on "9". No serial begins
    // with it and no name holds it.
    f.combo()->setEditText(QStringLiteral("9"));
    QTest::keyClick(f.combo(), Qt::Key_9);
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");
}

void SalesTest::searchAfterDeleting()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.open(1);
    // After "12", the box shows Sugar with the name part selected.
    f.type("12");
    // Backspace deletes only the selected completion: the prefix finds the same entry again.
    QTest::keyClick(f.combo(), Qt::Key_Backspace);
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");
    QCOMPARE(f.selected(), kSep + "Sugar");
    // Deleting the whole text leaves the empty text, which matches the first entry, wholly selected.
    f.combo()->lineEdit()->selectAll();
    // With all the text selected, Delete leaves nothing. An empty search text matches row 0, as
    // itemListSearch's first data row shows.
    QTest::keyClick(f.combo(), Qt::Key_Delete);
    QCOMPARE(f.combo()->currentText(), "1" + kSep + "Rice");
    QCOMPARE(f.selectionStart(), 0);
    QCOMPARE(f.selected(), "1" + kSep + "Rice");
}

// Only key releases are sent, and the search runs on them. The listed keys leave the bare "2" as
// it stands.
void SalesTest::searchIgnoresMovementKeys()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.open(1);
    f.combo()->setEditText(QStringLiteral("2"));
    for (Qt::Key key : {Qt::Key_Shift, Qt::Key_Home, Qt::Key_End, Qt::Key_Left, Qt::Key_Right, Qt::Key_Tab}) {
        QTest::keyRelease(f.combo(), key);
        QCOMPARE(f.combo()->currentText(), QStringLiteral("2"));
    }
    QTest::keyRelease(f.combo(), Qt::Key_Control);  // any other key searches
    // "2" matches serial 2 (Salt) and not Sugar, because Sugar's entry begins with "1".
    QCOMPARE(f.combo()->currentText(), "2" + kSep + "Salt");
}

void SalesTest::searchWithArrowKeys()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.open(1);
    f.type("1");
    // Down moves from the entry at index 0 to the next entry in the list.
    QTest::keyClick(f.combo(), Qt::Key_Down);
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");
    QCOMPARE(f.combo()->currentIndex(), 1);
    // The whole entry was "typed": nothing is left to select.
    QCOMPARE(f.combo()->lineEdit()->cursorPosition(), f.combo()->currentText().size());
    QCOMPARE(f.selected(), QString());
    QTest::keyClick(f.combo(), Qt::Key_Up);
    QCOMPARE(f.combo()->currentText(), "1" + kSep + "Rice");
}

// Starts from no stock, adds one item named in capitals, then starts the program again and opens
// the sales panel.
void SalesTest::searchIgnoresCase()
{
    SalesFixture f(false);
    f.program.file.exec("INSERT INTO Stocks VALUES (5, 'SOAP', 1, 1, 1, '')");
    QVERIFY(f.program.start());
    QTest::mouseClick(f.program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    f.open(1);
    // The item box is emptied first so the typed keys alone make the text.
    f.row()->ITEMNAMEX(QString());
    f.type("5");
    // The space replaces the selected completion and is still a prefix of the entry, so the search
    // completes the entry again.
    QTest::keyClick(f.combo(), Qt::Key_Space);
    QCOMPARE(f.combo()->currentText(), "5" + kSep + "SOAP");
    // Eleven more spaces make twelve, the whole of kSep. The next letters are then matched against
    // the name.
    for (int i = 0; i < 11; ++i)
        QTest::keyClick(f.combo(), Qt::Key_Space);
    QTest::keyClicks(f.combo(), QStringLiteral("so"));
    QCOMPARE(f.combo()->currentText(), "5" + kSep + "SOAP");  // the typed letters take the entry's case
    QCOMPARE(f.selected(), QStringLiteral("AP"));
}

// With no stock rows the item list is empty, so the typed key finds nothing and leaves the box
// empty.
void SalesTest::searchOnEmptyList()
{
    SalesFixture f(false);
    QVERIFY(f.ok);
    QCOMPARE(f.row()->itemCount(), 0);
    f.open(1);
    f.type("1");
    QCOMPARE(f.combo()->currentText(), QString());
}

// The entries share one text: writing one anew must leave its neighbours exactly as they were.
void SalesTest::itemListKeepsEveryEntryApart()
{
    // append takes a key, a serial number and a name. The key (3, 8, 20) is kept apart from the
    // serial and is what rowOfKey maps back to a row.
    ItemList list;
    list.append(3, u"1", u"Rice");
    list.append(8, u"12", u"குங்குமம்");
    // An empty name leaves the entry as the serial and the spaces alone.
    list.append(20, u"7", QStringView());  // a missing name
    // A longer name is written into the middle entry, then a shorter one into the first. Both
    // neighbours must come out unchanged.
    list.replace(1, u"12", u"குங்குமம் 10 g, red");
    list.replace(0, u"1", u"R");
    const QStringList expected{"1" + kSep + "R", "12" + kSep + "குங்குமம் 10 g, red", "7" + kSep};
    QCOMPARE(list.size(), 3);
    for (int row = 0; row < list.size(); ++row) {
        QCOMPARE(list.entry(row), expected[row]);
        QCOMPARE(list.rowOfKey(list.key(row)), row);
    }
    // Keys below, between and above those stored all give -1.
    for (qint64 missing : {0, 4, 21})
        QCOMPARE(list.rowOfKey(missing), -1);

    // The model reads from a copy of the list set here. A replace through the model raises exactly
    // one dataChanged, and a row at the list's size is invalid.
    ItemListModel model;
    model.setList(list);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.replace(2, u"7", u"Salt");
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.index(2).data().toString(), "7" + kSep + "Salt");
    QCOMPARE(model.index(1).data(Qt::EditRole).toString(), expected[1]);
    QVERIFY(!model.index(3).isValid());
}

// An item changed on the stock panels while the entry row is open: the row keeps what it shows, as it
// does when the whole list is read again.
void SalesTest::changedEntryLeavesTheOpenRowAlone()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.open(1);
    f.type("1");
    QCOMPARE(f.combo()->currentText(), "1" + kSep + "Rice");
    // updateItem is given the key of row 0 and reports success. Entry 0 of the list takes the new
    // name, while the edit text and its selection stay as typed.
    QVERIFY(f.panel()->updateItem(f.row()->items().key(0), u"1", u"Rice (Samba) 5 kg"));
    QCOMPARE(f.combo()->currentText(), "1" + kSep + "Rice");
    QCOMPARE(f.selected(), kSep + "Rice");
    QCOMPARE(f.combo()->itemText(0), "1" + kSep + "Rice (Samba) 5 kg");
}

// findStart returns the first row whose whole entry begins with the typed text, ignoring case, or
// -1 when none does. "1" picks Rice before "12", because Rice's entry comes first and also begins
// with "1". "Rice" finds nothing, since every entry begins with a serial. "a7" finds serial A7 at
// row 3.
void SalesTest::itemListSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("row");
    QTest::newRow("nothing typed: the first entry") << QString() << 0;
    QTest::newRow("the first that begins so") << QStringLiteral("1") << 0;
    QTest::newRow("a longer number") << QStringLiteral("12") << 1;
    QTest::newRow("into the name, other case") << "5" + kSep + "so" << 2;
    QTest::newRow("a Tamil name") << "12" + kSep + "கு" << 1;
    QTest::newRow("beyond the entry") << "5" + kSep + "SOAPS" << -1;
    QTest::newRow("only inside an entry") << QStringLiteral("Rice") << -1;
    QTest::newRow("a serial in letters, other case") << QStringLiteral("a7") << 3;
}

void SalesTest::itemListSearch()
{
    QFETCH(QString, typed);
    QFETCH(int, row);
    ItemList list;
    list.append(1, u"1", u"Rice");
    list.append(2, u"12", u"குங்குமம்");
    list.append(3, u"5", u"SOAP");
    // Row 2 now reads "5" + kSep + "Soap", and the row for "5" + kSep + "so" is found at that
    // place.
    list.replace(2, u"5", u"Soap");  // a replaced entry is found where it stands
    list.append(4, u"A7", u"Ghee");
    QCOMPARE(list.findStart(typed), row);
}

// findNames returns the rows whose name (never the serial) holds the typed text, ignoring case.
// Names that begin with it come first, then names that hold it further on, each group in list
// order and each row once. For "a": Atta (row 5) begins with it, then rows 0, 2, 4 and 6 hold it
// inside; Rice has none.
void SalesTest::itemListNameSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("rows");
    using Rows = QList<int>;
    QTest::newRow("names that begin so come first") << QStringLiteral("sug") << Rows{2, 0};
    QTest::newRow("other case") << QStringLiteral("SUGAR") << Rows{2, 0};
    QTest::newRow("only inside a name") << QStringLiteral("ugar") << Rows{0, 2};
    QTest::newRow("a name found once though it holds the text twice") << QStringLiteral("a") << Rows{5, 0, 2, 4, 6};
    QTest::newRow("nowhere") << QStringLiteral("xyz") << Rows{};
    QTest::newRow("not across two names") << QStringLiteral("ricesugar") << Rows{};
    QTest::newRow("never in the serial number") << QStringLiteral("12") << Rows{};
    QTest::newRow("Tamil, from the start") << QStringLiteral("குங்") << Rows{3};
    QTest::newRow("Tamil stored decomposed, typed composed") << QStringLiteral("கொ") << Rows{4};
    QTest::newRow("Tamil typed decomposed") << QString::fromUtf16(u"\u0B95\u0BC6\u0BBE") << Rows{4};
    QTest::newRow("Latin, other case") << QStringLiteral("CAFÉ") << Rows{6};
    QTest::newRow("Latin typed decomposed") << QString::fromUtf16(u"cafe\u0301") << Rows{6};
    // Unlike findStart, an empty text finds no row at all.
    QTest::newRow("nothing typed") << QString() << Rows{};
}

void SalesTest::itemListNameSearch()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, rows);
    ItemList list;
    list.append(1, u"5", u"Brown sugar");
    list.append(2, u"1", u"Rice");
    list.append(3, u"12", u"Sugar");
    list.append(4, u"3", u"குங்குமம்");
    list.append(5, u"4", u"\u0B95\u0BC6\u0BBE\u0BA4\u0BCD\u0BA4\u0BAE\u0BB2\u0BCD\u0BB2\u0BBF Oats");  // decomposed
    list.append(6, u"6", u"Atta, 10 kg, Aashirvaad");
    list.append(7, u"7", u"Café au lait");
    const std::vector<int> found = list.findNames(typed);
    QCOMPARE(QList<int>(found.begin(), found.end()), rows);
}

// A name equal to the typed text comes first, then names that begin with it, then names that hold
// it. For "rice": row 2 "rice" is whole, rows 0 and 3 begin with it and row 1 "Brown Rice" holds
// it, giving {2, 0, 3, 1}. For "salt", the whole names 4 and 6 keep list order ahead of row 5,
// which only begins with it.
void SalesTest::wholeNameComesFirst_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("rows");
    using Rows = QList<int>;
    QTest::newRow("the whole name before longer ones") << QStringLiteral("rice") << Rows{2, 0, 3, 1};
    QTest::newRow("the whole name, other case") << QStringLiteral("RICE") << Rows{2, 0, 3, 1};
    QTest::newRow("a start only: the list's order") << QStringLiteral("ric") << Rows{0, 2, 3, 1};
    QTest::newRow("a longer whole name") << QStringLiteral("rice flour 1 kg") << Rows{0};
    QTest::newRow("the start of a longer name") << QStringLiteral("Rice Flour") << Rows{0};
    QTest::newRow("a whole name found inside another") << QStringLiteral("brown rice") << Rows{1};
    QTest::newRow("two whole names, in the list's order") << QStringLiteral("salt") << Rows{4, 6, 5};
    QTest::newRow("stored decomposed, typed composed") << QStringLiteral("café") << Rows{8, 7};
    QTest::newRow("Tamil stored decomposed, typed composed") << QStringLiteral("கொத்தமல்லி") << Rows{10, 9};
}

// A name typed whole picks that item (case-blind, however its letters are composed), before names that begin
// with it and those that hold it further on.
void SalesTest::wholeNameComesFirst()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, rows);
    ItemList list;
    list.append(1, u"1", u"Rice Flour 1 kg");
    list.append(2, u"2", u"Brown Rice");
    list.append(3, u"3", u"rice");
    list.append(4, u"4", u"Rice Bran Oil");
    list.append(5, u"5", u"Salt");
    list.append(6, u"6", u"Salt, rock");
    list.append(7, u"7", u"SALT");
    list.append(8, u"8", u"Café au lait");
    list.append(9, u"9", u"Cafe\u0301");
    list.append(10, u"10", u"\u0B95\u0BC6\u0BBE\u0BA4\u0BCD\u0BA4\u0BAE\u0BB2\u0BCD\u0BB2\u0BBF Powder");
    list.append(11, u"11", u"\u0B95\u0BC6\u0BBE\u0BA4\u0BCD\u0BA4\u0BAE\u0BB2\u0BCD\u0BB2\u0BBF");
    const std::vector<int> found = list.findNames(typed);
    QCOMPARE(QList<int>(found.begin(), found.end()), rows);
}

// The names are searched in a form of their own: a changed or added item must be found as it is now.
void SalesTest::nameSearchFollowsChangedNames()
{
    ItemList list;
    list.append(1, u"1", u"Rice");
    list.append(2, u"2", u"Salt");
    list.append(3, u"3", u"Sugar");
    // "s" begins Salt (row 1) and Sugar (row 2); Rice has none.
    QCOMPARE(list.findNames(u"s"), (std::vector<int>{1, 2}));
    list.replace(0, u"1", u"Sona masoori rice");
    list.replace(1, u"2", u"Rock salt");
    list.append(4, u"4", u"Sago");
    // Row 0 ("Sona…"), row 2 (Sugar) and row 3 (Sago) begin with "s", while row 1 ("Rock salt")
    // only holds it, so row 1 comes last.
    QCOMPARE(list.findNames(u"s"), (std::vector<int>{0, 2, 3, 1}));
    QCOMPARE(list.findNames(u"rock"), (std::vector<int>{1}));
    QCOMPARE(list.findNames(u"ric"), (std::vector<int>{0}));
    list.replace(1, u"2", u"Salt");  // replaced twice: only the newest name counts
    // Row 1's earlier name "Rock salt" no longer matches.
    QCOMPARE(list.findNames(u"rock"), (std::vector<int>{}));
    QCOMPARE(list.findNames(u"sal"), (std::vector<int>{1}));
    // Whole names come first in the list's order, whichever was written last.
    list.replace(2, u"3", u"Sago");
    list.replace(1, u"2", u"Sago");
    list.replace(3, u"4", u"Sago pearls");
    // Rows 1 and 2 are both exactly "Sago" and keep list order though row 1 was written last. Row
    // 3 only begins with it.
    QCOMPARE(list.findNames(u"sago"), (std::vector<int>{1, 2, 3}));
}

void SalesTest::searchByName()
{
    SalesFixture f(false);
    for (const char* item : {"(1, 'Rice', 50, 40, 35, '')", "(12, 'Sugar', 20, 44, 40, '')",
                             "(2, 'Salt', 30, 20, 16, '')", "(7, 'Brown sugar', 5, 60, 50, '')"})
        f.program.file.exec(QStringLiteral("INSERT INTO Stocks VALUES %1").arg(QLatin1String(item)));
    QVERIFY(f.program.start());
    QTest::mouseClick(f.program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    f.open(1);
    // No serial begins with "S", so the search turns to names. Sugar begins with "Sug" and comes
    // first; "Brown sugar" only holds it.
    QTest::keyClicks(f.combo(), QStringLiteral("Sug"));
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");
    QCOMPARE(f.selected(), QStringLiteral("ar"));
    // The list shows the matches only; Down and Up move through them.
    QCOMPARE(f.combo()->count(), 2);
    QCOMPARE(f.combo()->itemText(1), "7" + kSep + "Brown sugar");
    QTest::keyClick(f.combo(), Qt::Key_Down);
    QCOMPARE(f.combo()->currentText(), "7" + kSep + "Brown sugar");
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Control})  // keys that change no text keep the match reached
        QTest::keyClick(f.combo(), key);
    QCOMPARE(f.combo()->currentText(), "7" + kSep + "Brown sugar");
    QTest::keyClick(f.combo(), Qt::Key_Up);
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");
    // Backspace deletes the selected completion only: the typed name finds its first match again.
    QTest::keyClick(f.combo(), Qt::Key_Backspace);
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");
    QCOMPARE(f.selected(), QStringLiteral("ar"));
    // Typing on takes the name further; a letter that breaks the match is undone.
    QTest::keyClicks(f.combo(), QStringLiteral("ax"));
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");
    QCOMPARE(f.selected(), QStringLiteral("r"));
    // Tab moves from the item box to the quantity box.
    QTest::keyClick(f.combo(), Qt::Key_Tab);
    f.qty()->setText(QStringLiteral("2"));
    f.price()->setText(QStringLiteral("44"));
    QTest::keyClick(f.price(), Qt::Key_Return);
    QCOMPARE(f.label(1, "lblname")->text(), "12" + kSep + "Sugar");
    // The total is 2 × 44 = 88, shown as "088.00".
    QCOMPARE(f.label(1, "lblamount1")->text(), QStringLiteral("088.00"));

    // The next line starts afresh, with the whole list; a number is looked up as before.
    f.open(2);
    // A new line brings back all four entries. "2" then matches serial 2, Salt, at index 2 in
    // insertion order.
    QCOMPARE(f.combo()->count(), 4);
    f.type("2");
    QCOMPARE(f.combo()->currentText(), "2" + kSep + "Salt");
    QCOMPARE(f.combo()->currentIndex(), 2);
}

// A cashier who types an item's whole name gets that item, though a longer name that begins so comes first.
void SalesTest::typingAWholeNamePicksThatItem()
{
    SalesFixture f(false);
    f.program.file.exec("INSERT INTO Stocks VALUES (1, 'Rice Flour 1 kg', 5, 60, 50, ''), (2, 'Rice', 50, 40, 35, '')");
    QVERIFY(f.program.start());
    QTest::mouseClick(f.program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    f.open(1);
    // Both names begin with "ric", so the first in the list, Rice Flour, is shown.
    QTest::keyClicks(f.combo(), QStringLiteral("ric"));
    QCOMPARE(f.combo()->currentText(), "1" + kSep + "Rice Flour 1 kg");
    // "rice" now equals the name of item 2 exactly, so that item is picked, in the entry's own
    // case, and nothing is left to select.
    QTest::keyClicks(f.combo(), QStringLiteral("e"));
    QCOMPARE(f.combo()->currentText(), "2" + kSep + "Rice");
    QCOMPARE(f.selected(), QString());
    QTest::keyClick(f.combo(), Qt::Key_Return);
    QCOMPARE(f.label(1, "lblname")->text(), "2" + kSep + "Rice");
}

// Alt+Down shows the matches of a name search; Escape closes the list and keeps the item that Down had reached, as
// a key that changes no text does.
void SalesTest::escapeFromTheListKeepsTheItemReached_data()
{
    QTest::addColumn<bool>("inTheList");
    QTest::newRow("Down in the box, then the list") << false;
    QTest::newRow("Down in the list") << true;
}

// Either Down in the box reaches Brown sugar before the list opens, or the list opens on Sugar and
// Down moves inside it. Both ways, the view's current row must be 1.
void SalesTest::escapeFromTheListKeepsTheItemReached()
{
    QFETCH(bool, inTheList);
    SalesFixture f(false);
    for (const char* item : {"(1, 'Rice', 50, 40, 35, '')", "(12, 'Sugar', 20, 44, 40, '')",
                             "(2, 'Salt', 30, 20, 16, '')", "(7, 'Brown sugar', 5, 60, 50, '')"})
        f.program.file.exec(QStringLiteral("INSERT INTO Stocks VALUES %1").arg(QLatin1String(item)));
    QVERIFY(f.program.start());
    QTest::mouseClick(f.program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    f.open(1);
    QTest::keyClicks(f.combo(), QStringLiteral("Sug"));
    if (!inTheList) {
        QTest::keyClick(f.combo(), Qt::Key_Down);
        QCOMPARE(f.combo()->currentText(), "7" + kSep + "Brown sugar");
    }
    // The list opens on the item shown; keys pressed in the list are let go there, Escape in the box, as for a user.
    QTest::keyPress(f.combo(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyPress(f.combo(), Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(f.combo()->view()->isVisible());
    QTest::keyRelease(f.combo()->view(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyRelease(f.combo()->view(), Qt::Key_Alt);
    if (inTheList)
        QTest::keyClick(f.combo()->view(), Qt::Key_Down);
    QCOMPARE(f.combo()->view()->currentIndex().row(), 1);
    QTest::keyPress(f.combo()->view(), Qt::Key_Escape);
    QTRY_VERIFY(!f.combo()->view()->isVisible());
    QTest::keyRelease(f.combo(), Qt::Key_Escape);
    QCOMPARE(f.combo()->currentText(), "7" + kSep + "Brown sugar");
    QCOMPARE(f.selected(), QStringLiteral("ar"));
    QTest::keyClick(f.combo(), Qt::Key_Return);
    QCOMPARE(f.label(1, "lblname")->text(), "7" + kSep + "Brown sugar");
}

// A name that matches nothing must never bring back the item of an earlier line (the wrong item was billed).
void SalesTest::nameSearchUndoesAKeyThatMatchesNothing()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.open(1);
    f.type("12");
    QTest::keyClick(f.price(), Qt::Key_Return);
    f.open(2);
    QTest::keyClicks(f.combo(), QStringLiteral("Sx"));
    // "S" begins both Sugar and Salt; Sugar comes first in the list.
    QCOMPARE(f.combo()->currentText(), "12" + kSep + "Sugar");  // "S" found Sugar first; "x" was undone
    f.row()->non();
    f.open(3);
    QTest::keyClick(f.combo(), Qt::Key_Q);
    QCOMPARE(f.combo()->currentText(), QString());
    QCOMPARE(f.combo()->count(), 3);
}

// A name stored with its letters decomposed (as some files bring them) is found by letters typed composed;
// the next key must take that search further, not start one of its own that finds another item.
void SalesTest::nameSearchGoesOnWhereANameIsWrittenOtherwise_data()
{
    // Each row gives a name stored decomposed, a second item a search begun afresh could land on,
    // the first text typed, the text typed next, and the selection that must remain after it.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("selected");
    QTest::newRow("Tamil") << QStringLiteral("ச\u0BC6\u0BBEக்லேட்") << QStringLiteral("கடலை") << QStringLiteral("சொ")
                           << QStringLiteral("க") << QStringLiteral("்லேட்");
    QTest::newRow("Latin accent") << QStringLiteral("Cafe\u0301 Latte") << QStringLiteral("Latte")
                                  << QStringLiteral("café") << QStringLiteral(" L") << QStringLiteral("atte");
}

void SalesTest::nameSearchGoesOnWhereANameIsWrittenOtherwise()
{
    QFETCH(QString, stored);
    QFETCH(QString, other);
    QFETCH(QString, first);
    QFETCH(QString, next);
    QFETCH(QString, selected);
    SalesFixture f(false);
    f.program.file.exec(QStringLiteral("INSERT INTO Stocks VALUES (1, '%1', 5, 10, 8, ''), (2, '%2', 5, 10, 8, '')")
                            .arg(stored, other));
    QVERIFY(f.program.start());
    QTest::mouseClick(f.program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    f.open(1);
    // The composed letters must find the decomposed stored name.
    f.typeText(first);
    QCOMPARE(f.combo()->currentText(), "1" + kSep + stored);
    // The next keys must continue that match, so the entry stays item 1 and only the rest of its
    // name is selected.
    f.typeText(next);
    QCOMPARE(f.combo()->currentText(), "1" + kSep + stored);
    QCOMPARE(f.selected(), selected);
}

// The fourth value of each stock row is the price the row puts in: 40 for Rice and 44 for Sugar.
// Each setting gets its own program.
void SalesTest::fillPrice()
{
    for (const bool on : {false, true}) {
        SalesFixture f(true, [on](StoreSettings& s) { s.fillPrice = on; });
        QVERIFY(f.ok);
        f.open(1);
        f.type("1");
        QCOMPARE(f.price()->text(), on ? QStringLiteral("40") : QString());
        // With the setting on, the price the row filled in follows the newly matched item.
        f.type("2");  // another item: a price put there by the row follows it
        QCOMPARE(f.price()->text(), on ? QStringLiteral("44") : QString());
        f.price()->setText(QStringLiteral("43.50"));
        // The item is cleared after a price was typed by hand. The name search for "Sa" then finds
        // Salt, and the typed price must survive it.
        f.row()->ITEMNAMEX(QString());
        QTest::keyClicks(f.combo(), QStringLiteral("Sa"));
        QCOMPARE(f.combo()->currentText(), "2" + kSep + "Salt");
        QCOMPARE(f.price()->text(), QStringLiteral("43.50"));  // a price the user typed stays
    }
}

// Each row gives what fill() types and the texts the line must show. Numbers are shown with at
// least three integer digits and two decimals, e.g. 5 gives "005.00" and 2 × 5 gives "010.00".
void SalesTest::commitWritesTheLine_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("unitPrice");
    QTest::addColumn<QString>("shownPrice");
    QTest::addColumn<QString>("total");
    QTest::newRow("2 x 5") << "7" + kSep + "Soap"
                           << "2"
                           << "5"
                           << "005.00"
                           << "010.00";
    // A typed price with a group separator is read as 1234.5, so the total is 2 × 1234.5 = 2469,
    // shown "2,469.00".
    QTest::newRow("price coming back formatted") << "1" + kSep + "Rice"
                                                 << "2"
                                                 << "1,234.50"
                                                 << "1,234.50"
                                                 << "2,469.00";
    // A quantity that is not a number yields a zero total. A word as price is shown as typed,
    // still with a zero total.
    QTest::newRow("quantity a word") << "x"
                                     << "two"
                                     << "5"
                                     << "005.00"
                                     << "000.00";
    QTest::newRow("price a word") << "x"
                                  << "2"
                                  << "free"
                                  << "free"
                                  << "000.00";
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << ""
                               << "000.00";
    // -1 × 10 gives "-010.00". In the next row, 1.5 × 3 gives "004.50".
    QTest::newRow("negative quantity") << "x"
                                       << "-1"
                                       << "10"
                                       << "010.00"
                                       << "-010.00";
    QTest::newRow("decimal quantity") << "x"
                                      << "1.5"
                                      << "3"
                                      << "003.00"
                                      << "004.50";
}

void SalesTest::commitWritesTheLine()
{
    QFETCH(QString, item);
    QFETCH(QString, quantity);
    QFETCH(QString, unitPrice);
    QFETCH(QString, shownPrice);
    QFETCH(QString, total);
    SalesFixture f;
    QVERIFY(f.ok);
    f.fill(6, item, quantity, unitPrice);
    QCOMPARE(f.line(6)->ITEMNAMEX(), item);
    QCOMPARE(f.line(6)->ITEMQTYX(), quantity);
    QCOMPARE(f.line(6)->ITEMAmountX(), shownPrice);
    QCOMPARE(f.line(6)->ITEMTTAmountX(), total);
    QCOMPARE(f.text("Gtotal"), total);
    // The row is parked, hidden and emptied; the lines are enabled; line 6 stays the highlighted one.
    QVERIFY(!f.row()->isVisible());
    QCOMPARE(f.row()->topTwips(), double(Denter::kParkedTopTwips));
    QCOMPARE(f.row()->ITEMNAMEGET() + f.row()->ITEMQTYGET() + f.row()->ITEMPRICEGET(), QString());
    QVERIFY(linesEnabled(f));
    QCOMPARE(highlighted(f), QStringLiteral("6"));
    QCOMPARE(f.text("CURSOR2"), QStringLiteral("6"));
}

void SalesTest::commitWithoutCurrentLineWritesNothing()
{
    SalesFixture f;
    QVERIFY(f.ok);
    // The row opened by hand while no line has had the focus (CURSOR2 empty).
    f.row()->show();
    f.row()->ITEMNAMEX(QStringLiteral("something"));
    f.row()->ITEMQTYX(QStringLiteral("1"));
    // Return in the quantity box commits, but with no current line nothing reaches any line. The
    // row is still hidden and emptied, and the grand total comes out "000.00".
    QTest::keyClick(f.qty(), Qt::Key_Return);
    for (int n = 1; n <= 12; ++n)
        QCOMPARE(f.line(n)->ITEMNAMEX(), QString());
    QVERIFY(!f.row()->isVisible());
    QCOMPARE(f.row()->ITEMNAMEGET(), QString());
    QCOMPARE(f.text("Gtotal"), QStringLiteral("000.00"));
}

void SalesTest::wholeBillByKeyboardAndMouse()
{
    SalesFixture f;
    QVERIFY(f.ok);
    // Odd lines get Rice (serial 1) and even lines Salt (serial 2). Line n gets quantity n at
    // price 10.
    for (int n = 1; n <= 12; ++n) {
        f.open(n);
        // After the click, the box's text is selected so the typed serial replaces whatever it
        // held.
        QTest::mouseClick(f.combo(), Qt::LeftButton);
        f.combo()->lineEdit()->selectAll();
        f.type(n % 2 ? "1" : "2");
        // Tab is sent to whichever widget has the focus. It must land in the quantity box, then in
        // the price box, and the keypad's Enter commits like Return.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.qty());
        QTest::keyClicks(f.qty(), QString::number(n));
        QTest::keyClick(f.qty(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.price());
        QTest::keyClicks(f.price(), QStringLiteral("10"));
        QTest::keyClick(f.price(), Qt::Key_Enter);
    }
    QCOMPARE(f.line(1)->ITEMNAMEX(), "1" + kSep + "Rice");
    QCOMPARE(f.line(12)->ITEMNAMEX(), "2" + kSep + "Salt");
    QCOMPARE(f.line(12)->ITEMTTAmountX(), QStringLiteral("120.00"));
    QCOMPARE(f.text("Gtotal"), QStringLiteral("780.00"));  // 10 x (1 + 2 + ... + 12)
}

// Line totals are written straight into the lines, and the grand total sums them; empty totals
// count as nothing. 10 + 1234.50 = 1244.50 and -10 + 1234.50 = 1224.50. Twelve times 99,999.99 is
// 1,199,999.88. A lone negative total keeps its sign, "-005.25".
void SalesTest::grandTotal_data()
{
    QTest::addColumn<QStringList>("totals");
    QTest::addColumn<QString>("expected");
    QStringList firstAndLast(12);
    firstAndLast[0] = QStringLiteral("010.00");
    firstAndLast[11] = QStringLiteral("1,234.50");
    QTest::newRow("first and last") << firstAndLast << "1,244.50";
    QTest::newRow("all empty") << QStringList(12) << "000.00";
    QStringList negative(12);
    negative[2] = QStringLiteral("-010.00");
    negative[3] = QStringLiteral("1,234.50");
    QTest::newRow("a negative total") << negative << "1,224.50";
    QStringList allNegative(12);
    allNegative[0] = QStringLiteral("-005.25");
    QTest::newRow("only a negative total") << allNegative << "-005.25";
    QStringList large(12, QStringLiteral("99,999.99"));
    QTest::newRow("twelve large totals") << large << "1,199,999.88";
}

void SalesTest::grandTotal()
{
    QFETCH(QStringList, totals);
    QFETCH(QString, expected);
    SalesFixture f;
    QVERIFY(f.ok);
    for (int n = 1; n <= 12; ++n)
        f.line(n)->ITEMAMOUNT1(totals[n - 1]);
    // GTotalCalc works on the panel's line block and writes Gtotal.
    GTotalCalc(f.panel()->block());
    QCOMPARE(f.text("Gtotal"), expected);
}

void SalesTest::linesBlank()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.fill(2, "1" + kSep + "Rice", "2", "40");
    f.program.find<QPlainTextEdit>("buyertxt")->setPlainText(QStringLiteral("Kannan"));
    f.choose(2);
    LinesBlank(f.panel()->block());
    for (int n = 1; n <= 12; ++n)
        QCOMPARE(f.line(n)->ITEMNAMEX() + f.line(n)->ITEMQTYX() + f.line(n)->ITEMAmountX() + f.line(n)->ITEMTTAmountX(),
                 QString());
    QCOMPARE(f.text("Gtotal"), QString());  // empty, not 000.00
    QCOMPARE(f.program.find<QPlainTextEdit>("buyertxt")->toPlainText(), QString());
    QCOMPARE(highlighted(f), QStringLiteral("2"));
}

void SalesTest::lineFocus_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << 0 << "";
    for (int n = 1; n <= 12; ++n)
        QTest::addRow("line %d", n) << n << QString::number(n);
    QTest::newRow("13 changes nothing") << 13 << "9";
    QTest::newRow("-1 changes nothing") << -1 << "9";
}

void SalesTest::lineFocus()
{
    QFETCH(int, n);
    QFETCH(QString, expected);
    SalesFixture f;
    QVERIFY(f.ok);
    LineFocus(f.panel()->block(), 9);
    LineFocus(f.panel()->block(), n);
    QCOMPARE(highlighted(f), expected);
}

void SalesTest::linesEnableLeavesViewerAlone()
{
    SalesFixture f;
    QVERIFY(f.ok);
    LinesEnable(f.panel()->block(), false);
    QVERIFY(linesDisabled(f));
    QVERIFY(f.program.find("Lin13")->isEnabled());
    LinesEnable(f.panel()->block(), true);
    QVERIFY(linesEnabled(f));
}

// The right-click is tried on each of the line's four labels.
void SalesTest::rightClickAsksAboutTheCurrentLine_data()
{
    QTest::addColumn<QString>("labelName");
    QTest::newRow("item") << "lblname";
    QTest::newRow("quantity") << "lblqty";
    QTest::newRow("price") << "lblamount";
    QTest::newRow("total") << "lblamount1";
}

void SalesTest::rightClickAsksAboutTheCurrentLine()
{
    QFETCH(QString, labelName);
    SalesFixture f;
    QVERIFY(f.ok);
    f.choose(7);  // an earlier question about another line must not linger
    QTest::mouseClick(f.label(7, "lblname"), Qt::RightButton);
    QTest::mouseClick(f.program.find<QPushButton>("frmwarnNO"), Qt::LeftButton);

    QTest::mouseClick(f.label(3, labelName.toLatin1().constData()), Qt::RightButton);
    QCOMPARE(f.text("CURSOR2"), QStringLiteral("3"));
    QVERIFY(f.program.find("Warn1")->isVisible());
    QCOMPARE(f.text("lblwarn"), QString::fromUtf8("றைட் கிளிக் செய்த 3 ஆவது வரியில் உள்ளவற்றை அழிக்க விரும்புகிறீர்களா?"));
    QVERIFY(linesDisabled(f));
}

void SalesTest::confirmationYesEmptiesOnlyThatLine()
{
    SalesFixture f;
    QVERIFY(f.ok);
    // Line n gets quantity n at price 10, so the totals are 10 to 50 and the grand total 150.
    for (int n = 1; n <= 5; ++n)
        f.fill(n, "1" + kSep + "Rice", QString::number(n), "10");
    QCOMPARE(f.text("Gtotal"), QStringLiteral("150.00"));
    QTest::mouseClick(f.label(3, "lblqty"), Qt::RightButton);
    QTest::mouseClick(f.program.find<QPushButton>("frmwarnYES"), Qt::LeftButton);
    QCOMPARE(f.line(3)->ITEMNAMEX() + f.line(3)->ITEMTTAmountX(), QString());
    for (int n : {1, 2, 4, 5})
        QCOMPARE(f.line(n)->ITEMQTYX(), QString::number(n));  // nothing moves up
    QCOMPARE(f.text("Gtotal"), QStringLiteral("120.00"));
    QVERIFY(!f.program.find("Warn1")->isVisible());
    QVERIFY(linesEnabled(f));

    // The line can be filled again.
    f.fill(3, "2" + kSep + "Salt", "1", "1");
    QCOMPARE(f.text("Gtotal"), QStringLiteral("121.00"));
}

void SalesTest::confirmationNoKeepsTheLine()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.fill(2, "1" + kSep + "Rice", "2", "10");
    QTest::mouseClick(f.label(2, "lblname"), Qt::RightButton);
    QTest::mouseClick(f.program.find<QPushButton>("frmwarnNO"), Qt::LeftButton);
    QCOMPARE(f.line(2)->ITEMTTAmountX(), QStringLiteral("020.00"));
    QCOMPARE(f.text("Gtotal"), QStringLiteral("020.00"));
    QVERIFY(!f.program.find("Warn1")->isVisible());
    QVERIFY(linesEnabled(f));
}

void SalesTest::highlightResets()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.choose(4);
    QTest::mouseClick(f.panel(), Qt::LeftButton, {}, QPoint(100, 440));  // the panel's free area
    QCOMPARE(highlighted(f), QString());
    QCOMPARE(f.text("CURSOR2"), QStringLiteral("4"));

    f.choose(5);
    QTest::mouseClick(f.program.window.get(), Qt::LeftButton, {}, QPoint(60, 300));  // the window's bare surface
    QCOMPARE(highlighted(f), QString());

    f.choose(6);
    QTest::mouseClick(f.program.find("buyertxt"), Qt::LeftButton);
    QCOMPARE(highlighted(f), QString());
    QCOMPARE(f.text("Cursor"), QStringLiteral("3720"));
}

void SalesTest::clockWritesToday()
{
    SalesFixture f;
    QVERIFY(f.ok);
    // The panel's clock looks every second; a minute is only the limit of a hang.
    QTRY_COMPARE_WITH_TIMEOUT(f.text("Billdate"), QStringLiteral("05/Jan/2007"), 60000);
    // One second into the next day, the shown date must move to the 6th.
    f.program.clock.set(QDateTime(QDate(2007, 1, 6), QTime(0, 0, 1)));
    QTRY_COMPARE_WITH_TIMEOUT(f.text("Billdate"), QStringLiteral("06/Jan/2007"), 60000);
}

void SalesTest::itemListFromStock()
{
    {
        SalesFixture f;
        QVERIFY(f.ok);
        // One entry per stock row, in insertion order: Rice, Sugar, Salt.
        QCOMPARE(f.row()->itemCount(), 3);
        QCOMPARE(f.combo()->itemText(1), "12" + kSep + "Sugar");
    }
    {
        SalesFixture f(false);
        // A stock row with a NULL name still gives an entry.
        f.program.file.exec("INSERT INTO Stocks VALUES (7, NULL, 1, 1, 1, '')");
        QVERIFY(f.program.start());
        QCOMPARE(f.row()->itemCount(), 1);
        QCOMPARE(f.combo()->itemText(0), "7" + kSep);  // a missing name leaves the number and the spaces
    }
}

void SalesTest::viewerLinesAreReadOnly()
{
    SalesFixture f;
    QVERIFY(f.ok);
    // The viewer's lines stay enabled while all their labels are disabled, and they are painted in
    // kBackColour.
    for (int n = 13; n <= 24; ++n) {
        Lin* l = f.line(n);
        QVERIFY(l->isEnabled());
        for (QLabel* label : l->findChildren<QLabel*>())
            QVERIFY(!label->isEnabled());
        QCOMPARE(l->palette().color(QPalette::Window), kBackColour);
    }
    QVERIFY(!f.program.find("lblbillGTOTAL")->isEnabled());
    // The viewer's entry row denter2 is hidden or lies at y 505 or lower.
    QVERIFY(!f.program.find<Denter>("denter2")->isVisible() || f.program.find<Denter>("denter2")->y() >= 505);
}

void SalesTest::viewerLinesIgnoreTheMouse()
{
    SalesFixture f;
    QVERIFY(f.ok);
    // A saved bill for the viewer, then the bill being composed.
    f.fill(1, "12" + kSep + "Sugar", "1", "44");
    QTest::mouseClick(f.program.find<QPushButton>("cmdbillsave"), Qt::LeftButton);
    f.fill(3, "1" + kSep + "Rice", "2", "40");
    const BillLine composed{"1" + kSep + "Rice", "2", "040.00", "080.00"};

    clickAt(f.program, f.program.find("cmdbillview"));
    auto* number = f.program.find<QLineEdit>("txtbillno");
    number->setText(QStringLiteral("100001"));
    QTest::keyClick(number, Qt::Key_Return);
    // The loaded bill appears in the viewer's first line, Lin13.
    QCOMPARE(f.line(13)->ITEMNAMEX(), "12" + kSep + "Sugar");
    // Each viewer label is double-clicked and right-clicked through the window, as a user would do
    // it.
    for (const char* labelName : {"lblname", "lblqty", "lblamount"}) {
        doubleClickAt(f.program, f.label(13, labelName));
        clickAt(f.program, f.label(13, labelName), Qt::RightButton);
    }

    clickAt(f.program, f.program.find("cmdsale"));
    QVERIFY(!f.row()->isVisible());
    QVERIFY(!f.program.find("Warn1")->isVisible());
    QVERIFY(linesEnabled(f));
    // Whatever the user does next on the sales panel leaves the composed line as it was.
    clickAt(f.program, f.combo());
    // Return goes to whatever holds the focus, so any row the clicks might have opened would be
    // committed before saving.
    if (QWidget* focused = QApplication::focusWidget())
        QTest::keyClick(focused, Qt::Key_Return);
    QTest::mouseClick(f.program.find<QPushButton>("cmdbillsave"), Qt::LeftButton);

    auto store = openDataStore(f.program.file.settings());
    const auto saved = store->findBill(100002);
    QVERIFY(saved);
    for (int n = 1; n <= 12; ++n)
        QCOMPARE(saved->content.lines[n - 1], n == 3 ? composed : BillLine{});
}

void SalesTest::disabledSalesLinesIgnoreTheMouse()
{
    SalesFixture f;
    QVERIFY(f.ok);
    f.fill(5, "2" + kSep + "Salt", "1", "20");
    f.fill(6, "12" + kSep + "Sugar", "1", "44");

    // The entry row is open over line 3: the other lines are disabled and take no clicks.
    clickAt(f.program, f.label(3, "lblname"));
    doubleClickAt(f.program, f.label(3, "lblname"));
    QVERIFY(f.row()->isVisible());
    QCOMPARE(f.row()->topTwips(), 2640.0);
    clickAt(f.program, f.label(5, "lblqty"), Qt::RightButton);
    doubleClickAt(f.program, f.label(6, "lblname"));
    QVERIFY(!f.program.find("Warn1")->isVisible());
    QCOMPARE(f.row()->topTwips(), 2640.0);
    QCOMPARE(f.row()->ITEMNAMEGET(), QString());
    QCOMPARE(f.text("CURSOR2"), QStringLiteral("3"));
    QTest::keyClick(f.qty(), Qt::Key_Return);

    // The question is open for line 5: the lines take no double-click and ask nothing else.
    clickAt(f.program, f.label(5, "lblname"));
    clickAt(f.program, f.label(5, "lblname"), Qt::RightButton);
    QVERIFY(f.program.find("Warn1")->isVisible());
    const QString question = f.text("lblwarn");
    doubleClickAt(f.program, f.label(6, "lblname"));
    clickAt(f.program, f.label(6, "lblqty"), Qt::RightButton);
    QVERIFY(!f.row()->isVisible());
    QCOMPARE(f.text("lblwarn"), question);
    QCOMPARE(f.text("CURSOR2"), QStringLiteral("5"));
    // No keeps both filled lines as they were.
    clickAt(f.program, f.program.find("frmwarnNO"));
    QCOMPARE(f.line(5)->ITEMNAMEX(), "2" + kSep + "Salt");
    QCOMPARE(f.line(6)->ITEMNAMEX(), "12" + kSep + "Sugar");
    QCOMPARE(f.line(3)->ITEMTTAmountX(), QStringLiteral("000.00"));
}

// Values beyond the range of a double (1e309, -1e309), inf and nan count as words: the line total
// is "000.00" and the stock, 50 for Rice, is unchanged.
void SalesTest::numbersBeyondRangeCountAsWords_data()
{
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("shownPrice");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("stock");
    QTest::newRow("quantity 1e309") << "1e309"
                                    << "5"
                                    << "005.00"
                                    << "000.00"
                                    << "50.0";
    QTest::newRow("quantity -1e309") << "-1e309"
                                     << "5"
                                     << "005.00"
                                     << "000.00"
                                     << "50.0";
    QTest::newRow("quantity inf") << "inf"
                                  << "5"
                                  << "005.00"
                                  << "000.00"
                                  << "50.0";
    QTest::newRow("quantity nan") << "nan"
                                  << "5"
                                  << "005.00"
                                  << "000.00"
                                  << "50.0";
    // A price beyond the range is kept as typed with a zero total. The quantity 2 still leaves the
    // stock at 50 - 2 = 48.
    QTest::newRow("price 1e309") << "2"
                                 << "1e309"
                                 << "1e309"
                                 << "000.00"
                                 << "48.0";
    // The product lies beyond the range: no total is shown, and the stock falls by a finite amount.
    QTest::newRow("1e308 x 10") << "1e308"
                                << "10"
                                << "010.00"
                                << ""
                                << "-1.0e+308";
}

void SalesTest::numbersBeyondRangeCountAsWords()
{
    QFETCH(QString, quantity);
    QFETCH(QString, price);
    QFETCH(QString, shownPrice);
    QFETCH(QString, total);
    QFETCH(QString, stock);
    SalesFixture f;
    QVERIFY(f.ok);
    f.fill(1, "1" + kSep + "Rice", quantity, price);
    QCOMPARE(f.line(1)->ITEMAmountX(), shownPrice);
    QCOMPARE(f.line(1)->ITEMTTAmountX(), total);
    // Even where the line total is empty, the grand total reads "000.00".
    QCOMPARE(f.text("Gtotal"), QStringLiteral("000.00"));
    // Saving the bill must raise no message box. The stock is then read back from the data file.
    QTest::mouseClick(f.program.find<QPushButton>("cmdbillsave"), Qt::LeftButton);
    QVERIFY(f.program.messages.boxes.isEmpty());
    QCOMPARE(f.program.file.query("SELECT stockqty FROM Stocks WHERE serialno = 1"), stock);
}

void SalesTest::itemTextsSitWholeOnTheirRow_data()
{
    // Each place is a path of object names below the window. A path that begins with FormPrinter
    // is looked up in a printed form page instead.
    QTest::addColumn<QString>("place");
    for (const char* place : {"Lin1/lblname", "Lin1/lblqty", "Lin13/lblname", "denter1/Combo1", "denter1/Text7",
                              "buyertxt", "lblbillbuyer", "FormPrinter/DSC", "FormPrinter/lblReciver"})
        QTest::newRow(place) << QString::fromLatin1(place);
}

void SalesTest::itemTextsSitWholeOnTheirRow()
{
    QFETCH(QString, place);
    SalesFixture f;
    QVERIFY(f.ok);
    // The form page is built here, apart from the window, for the two FormPrinter places.
    FormPrinter page({QString(), QStringLiteral("Sample Company")});
    QWidget* root =
        place.startsWith(QLatin1String("FormPrinter/")) ? static_cast<QWidget*>(&page) : f.program.window.get();
    QWidget* box = root;
    // Each name after the first FormPrinter step narrows the search to a child of the widget found
    // so far.
    for (const QString& name : place.split(u'/'))
        if (name != QLatin1String("FormPrinter"))
            box = box->findChild<QWidget*>(name);
    QVERIFY(box);
    // The box's own font is used for both sample texts.
    const QFont font = box->font();
    // A line of text takes the height of the tallest font in it: a Tamil name must neither push the
    // baseline below the row's (where a Latin text stands) nor stand taller than its box.
    auto lineOf = [&](const QString& text) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        // The first text line's ascent and descent, above and below the baseline.
        return std::pair{line.ascent(), line.descent()};
    };
    const auto latin = lineOf(QStringLiteral("12            Rice (Samba) 1 kg"));
    const auto tamil = lineOf(QStringLiteral("12            குங்குமம் 10 g"));
    // The Tamil text may rise at most half a pixel above the Latin text's ascent.
    QVERIFY2(tamil.first <= latin.first + 0.5,
             qPrintable(QStringLiteral("Tamil ascent %1, Latin %2").arg(tamil.first).arg(latin.first)));
    // Both sample lines, ascent plus descent, must fit within the box's height.
    QVERIFY2(tamil.first + tamil.second <= box->height(),
             qPrintable(
                 QStringLiteral("Tamil line %1 px in a box of %2").arg(tamil.first + tamil.second).arg(box->height())));
    QVERIFY(latin.first + latin.second <= box->height());
}

// Creates the application and runs every private slot of SalesTest, each with its data rows.
QTEST_MAIN(SalesTest)
#include "test_sales.moc"
