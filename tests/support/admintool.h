#pragma once
// What the tests of kavolar-admin share: the tool run in-process with its output caught, the test's today,
// rows for both engines, bills to save, and the tool's program copied where it may write its settings.

#include "admin/admin.h"
#include "store/datastore.h"
#include "storedata.h"

#include <QBuffer>
#include <QDateTime>
#include <QTest>
#include <initializer_list>
#include <memory>

namespace kv::admintest {

// The day the tests' clock shows (test::SetClock).
inline const QDateTime kToday(QDate(2026, 12, 13), QTime(9, 30));

// The tool with its output caught, on a data file's settings, with its own lock file.
class Tool {
public:
    explicit Tool(const StoreSettings& settings);
    int run(const QStringList& args);
    QString out() const { return QString::fromUtf8(m_out.data()); }
    QString err() const { return QString::fromUtf8(m_err.data()); }

    admin::Context context;
    QStringList secrets;

private:
    QBuffer m_out, m_err;
};

// A test's data on the engine of its row (file or server).
std::unique_ptr<test::TestData> dataOn(bool server, const NewDataOptions& options = {});

// A row of a test that runs on both engines: its first column, "server", says which. The test begins with
// KV_REQUIRE_SERVER() on a server row.
QTestData& engineRow(bool server, const char* name);

// The two rows of a test that has no other column.
void onBothEngines();

BillContent bill(const QString& date, const QString& total, std::initializer_list<BillLine> lines,
                 const QString& buyer = QStringLiteral("Kannan"));

// Settings for a data folder that holds no data file yet.
StoreSettings settingsFor(const QString& dataFolder);

// Every table of two places holds the same values of the same kinds.
void compareAllTables(const DataLocation& expected, const DataLocation& actual);

// Writes bytes to a new file.
void writeBytes(const QString& path, const QByteArray& bytes);

// The tool's program copied into a folder of its own: a password change writes the settings file beside
// the program, which must not be the build folder.
QString toolIn(const QString& folder);

}  // namespace kv::admintest
