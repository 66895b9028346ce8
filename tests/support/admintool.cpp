/*
 * Helpers for the admin tool's tests. Tool runs admin::run in this process, with stdout and stderr
 * caught in buffers and passwords taken from a queue. The other functions build the test data,
 * rows and bills the tests use, compare two stores table by table, and copy the tool's program
 * where it may write.
 */
#include "admintool.h"

#include "store/schema.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>

namespace kv::admintest {

Tool::Tool(const StoreSettings& settings)
{
    context.settings = settings;
    // The tool treats the data folder as its program folder too.
    context.programFolder = settings.dataFolder;
    context.out = &m_out;
    context.err = &m_err;
    // Each prompt takes the next queued secret in order; once the queue is empty, it gets nullopt.
    context.readSecret = [this](const QString&) -> std::optional<QString> {
        if (secrets.isEmpty())
            return std::nullopt;
        return secrets.takeFirst();
    };
}

int Tool::run(const QStringList& args)
{
    // Both buffers are emptied and reopened before each run, so out() and err() show only the
    // latest run.
    for (QBuffer* b : {&m_out, &m_err}) {
        b->close();
        b->setData(QByteArray());
        b->open(QIODevice::WriteOnly);
    }
    return admin::run(context, args);
}

std::unique_ptr<test::TestData> dataOn(bool server, const NewDataOptions& options)
{
    return server ? test::makeServerData(options) : test::makeFileData(options);
}

QTestData& engineRow(bool server, const char* name)
{
    // A row is named like "server: name" or "file: name", and its first value is the server flag.
    return QTest::addRow("%s: %s", server ? "server" : "file", name) << server;
}

void onBothEngines()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

BillContent bill(const QString& date, const QString& total, std::initializer_list<BillLine> lines, const QString& buyer)
{
    BillContent b;
    b.date = date;
    b.buyer = buyer;
    b.grandTotal = total;
    int i = 0;
    // Lines fill b.lines from index 0 in the order given; the later lines keep their defaults.
    for (const BillLine& line : lines)
        b.lines[i++] = line;
    return b;
}

StoreSettings settingsFor(const QString& dataFolder)
{
    StoreSettings settings;
    settings.dataFolder = dataFolder;
    settings.password = test::kTestPassword;
    return settings;
}

void compareAllTables(const DataLocation& expected, const DataLocation& actual)
{
    const auto a = Records::open(expected);
    const auto b = Records::open(actual);
    // QVERIFY2 returns at the first table that differs, and its message names the table, the
    // location and the difference.
    for (const schema::Table& table : schema::tables()) {
        QString difference;
        QVERIFY2(
            test::sameRecords(a->all(table), b->all(table), &difference),
            qPrintable(
                QStringLiteral("%1 in %2: %3").arg(QString::fromLatin1(table.name), actual.displayName(), difference)));
    }
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

QString toolIn(const QString& folder)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("kavolar-admin"));
    // The program is copied only when no copy exists yet, so a copy already in the folder stays as
    // it is.
    if (!QFile::exists(copy))
        QFile::copy(QStringLiteral(KV_ADMIN), copy);
    return copy;
}

}  // namespace kv::admintest
