// Two tills on one data: what another till (another program over the same file or server) adds, sells and
// changes shows in this till's window by itself, without a reload of the lists and without touching what the
// user is typing. Each body runs on the file and on the server. How soon it shows (within a second: the file
// is looked at every half second, the server tells at once) is measured by bench_changes, not here.

#include "appfixture.h"
#include "sales/denter.h"
#include "stock/flexgrid.h"
#include "stock/stocklistpanel.h"
#include "storedata.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace kv;
using kv::test::RunningProgram;

namespace {

// How long to wait for the other till's work to show before the test calls it a hang: a safety net, never
// what is tested.
constexpr int kHang = 60000;

const QString kSep(12, u' ');

BillContent billSelling(const QString& item, const QString& quantity)
{
    BillContent bill;
    bill.date = QStringLiteral("05/Jan/2007");
    bill.lines[0] = {item, quantity, QStringLiteral("40"), QStringLiteral("80")};
    bill.grandTotal = QStringLiteral("80");
    return bill;
}

}  // namespace

class TillsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void itemAddedElsewhereJoinsTheItemList();
    void itemRenamedElsewhereShowsInTheItemList();
    void billSavedElsewhereMovesTheNumberShown();
    void stockListFollowsOnlyTheChangedRows();

private:
    // Starts this till's window on fresh data with two items, and opens the other till's store.
    bool startTills();
    Denter* row() const { return m_program->find<Denter>("denter1"); }
    QComboBox* combo() const { return row()->itemBox(); }
    QString entries() const
    {
        QStringList texts;
        for (int i = 0; i < combo()->count(); ++i)
            texts << combo()->itemText(i);
        return texts.join(u'|');
    }
    FlexGrid* grid() const { return m_program->find<FlexGrid>("MSFlexGrid1"); }
    QString gridRow(int r) const
    {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << grid()->textMatrix(r, c);
        return cells.join(u'|');
    }
    // The user types into the entry row's item box.
    void typeIntoTheEntryRow(const QString& text)
    {
        m_program->find<QPushButton>("cmdsale")->click();
        combo()->setFocus();
        QTest::keyClicks(combo()->lineEdit(), text);
        QCOMPARE(combo()->currentText(), text);
    }

    std::unique_ptr<test::TestData> m_data;
    std::unique_ptr<RunningProgram> m_program;
    std::unique_ptr<DataStore> m_otherTill;
};

void TillsTest::initTestCase_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

void TillsTest::init()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QFETCH_GLOBAL(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
}

void TillsTest::cleanup()
{
    m_otherTill.reset();
    m_program.reset();
    m_data.reset();
}

bool TillsTest::startTills()
{
    QFETCH_GLOBAL(bool, server);
    m_program = std::make_unique<RunningProgram>();
    StoreSettings settings = m_program->file.settings();
    if (server) {
        m_data = test::makeServerData();
        m_program->server = m_data->settings().server;
        settings = m_data->settings();
    }
    auto setup = openDataStore(settings);
    setup->addStockItem({QStringLiteral("Rice"), QStringLiteral("50"), QStringLiteral("40"), QStringLiteral("35"),
                         QStringLiteral("05/Jan/2007")});
    setup->addStockItem({QStringLiteral("Dhal"), QStringLiteral("20"), QStringLiteral("90"), QStringLiteral("80"),
                         QStringLiteral("05/Jan/2007")});
    if (!m_program->start())
        return false;
    m_otherTill = openDataStore(settings);
    return true;
}

void TillsTest::itemAddedElsewhereJoinsTheItemList()
{
    QVERIFY(startTills());
    QCOMPARE(entries(), "1" + kSep + "Rice|2" + kSep + "Dhal");
    typeIntoTheEntryRow(QStringLiteral("Su"));
    combo()->lineEdit()->setSelection(1, 1);

    m_otherTill->addStockItem({QStringLiteral("Sugar"), QStringLiteral("10"), QStringLiteral("45"),
                               QStringLiteral("40"), QStringLiteral("05/Jan/2007")});
    QTRY_COMPARE_WITH_TIMEOUT(entries(), "1" + kSep + "Rice|2" + kSep + "Dhal|3" + kSep + "Sugar", kHang);
    // The row being typed in keeps its text and selection.
    QCOMPARE(combo()->currentText(), QStringLiteral("Su"));
    QCOMPARE(combo()->lineEdit()->selectedText(), QStringLiteral("u"));
    QVERIFY(combo()->hasFocus());
}

void TillsTest::itemRenamedElsewhereShowsInTheItemList()
{
    QVERIFY(startTills());
    typeIntoTheEntryRow(QStringLiteral("Ri"));
    const auto shown = m_otherTill->stockItem(1);
    QVERIFY(shown);
    QCOMPARE(m_otherTill->changeStockItem(1, *shown,
                                          {QStringLiteral("Ponni Rice"), QStringLiteral("50"), QStringLiteral("42")}),
             StockChange::Written);
    QTRY_COMPARE_WITH_TIMEOUT(entries(), "1" + kSep + "Ponni Rice|2" + kSep + "Dhal", kHang);
    QCOMPARE(combo()->currentText(), QStringLiteral("Ri"));
}

void TillsTest::billSavedElsewhereMovesTheNumberShown()
{
    QVERIFY(startTills());
    auto* number = m_program->find<QLabel>("billno");
    QCOMPARE(number->text(), QStringLiteral("100001"));
    typeIntoTheEntryRow(QStringLiteral("Dh"));
    QCOMPARE(m_otherTill->saveBill(billSelling("1" + kSep + "Rice", QStringLiteral("2")), {{1, 2}}), 100001);
    QTRY_COMPARE_WITH_TIMEOUT(number->text(), QStringLiteral("100002"), kHang);
    QCOMPARE(m_otherTill->saveBill(billSelling("2" + kSep + "Dhal", QStringLiteral("1")), {{2, 1}}), 100002);
    QTRY_COMPARE_WITH_TIMEOUT(number->text(), QStringLiteral("100003"), kHang);
    QCOMPARE(combo()->currentText(), QStringLiteral("Dh"));
}

void TillsTest::stockListFollowsOnlyTheChangedRows()
{
    QVERIFY(startTills());
    m_program->find<QPushButton>("cmdStockLint")->click();
    QCOMPARE(gridRow(1), "1|Rice|50|40");
    QCOMPARE(gridRow(2), "2|Dhal|20|90");
    // The change panel is open on Dhal, with a name being typed.
    auto* list = m_program->find<StockListPanel>("frmstocklist");
    const QModelIndex dhal = grid()->model()->index(1, 1);
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(dhal).center());
    QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(dhal).center());
    auto* changePanel = list->findChild<QWidget*>(QStringLiteral("frmstockchange"));
    auto* nameBox = list->findChild<QLineEdit*>(QStringLiteral("txtINAME"));
    QVERIFY(changePanel->isVisible());
    nameBox->setText(QStringLiteral("Toor Dhal"));
    QSignalSpy resets(grid()->model(), &QAbstractItemModel::modelReset);

    // A sale elsewhere lowers Rice; an item added elsewhere joins the end.
    m_otherTill->saveBill(billSelling("1" + kSep + "Rice", QStringLiteral("3")), {{1, 3}});
    QTRY_COMPARE_WITH_TIMEOUT(gridRow(1), QStringLiteral("1|Rice|47|40"), kHang);
    m_otherTill->addStockItem({QStringLiteral("Sugar"), QStringLiteral("10"), QStringLiteral("45"),
                               QStringLiteral("40"), QStringLiteral("05/Jan/2007")});
    QTRY_COMPARE_WITH_TIMEOUT(grid()->rows(), 4, kHang);
    QCOMPARE(gridRow(3), "3|Sugar|10|45");
    QCOMPARE(gridRow(2), "2|Dhal|20|90");
    // No reload of the whole grid, and the open change panel keeps what is typed there.
    QCOMPARE(resets.count(), 0);
    QVERIFY(changePanel->isVisible());
    QCOMPARE(nameBox->text(), QStringLiteral("Toor Dhal"));
}

QTEST_MAIN(TillsTest)
#include "test_tills.moc"
