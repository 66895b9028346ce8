#include "datacare/copy.h"

#include "store/server/tilllock.h"
#include "store/storeerror.h"

#include <QFileInfo>
#include <optional>

namespace kv {

using schema::Table;

namespace {

// One file may be named by several paths ("./dataq.kv7", a link): compare the files themselves.
QString fileIdentity(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

bool sameLocation(const DataLocation& a, const DataLocation& b)
{
    return a.isServer() ? b.isServer() && a.server == b.server
                        : !b.isServer() && fileIdentity(a.filePath) == fileIdentity(b.filePath);
}

// A target that holds nothing but what a new file or server-init made.
void requireEmpty(Records& target, const DataLocation& where)
{
    const QList<QVariantList> counters = target.all(schema::counters());
    const QVariantList fresh{schema::kFirstBillNumber, schema::kFirstStockSerial};
    if (target.count(schema::stocks()) > 0 || target.count(schema::bills()) > 0 || counters.size() > 1 ||
        (counters.size() == 1 && counters.first() != fresh))
        throw StoreError(StoreError::CannotOpen,
                         QStringLiteral("%1 holds data already; nothing was copied").arg(where.displayName()));
}

}  // namespace

CopyCounts copyData(const DataLocation& from, const DataLocation& to, const CopyProgressFn& progress, bool replace)
{
    if (sameLocation(from, to))
        throw StoreError(StoreError::CannotOpen,
                         QStringLiteral("%1 cannot be copied onto itself").arg(from.displayName()));
    const auto source = Records::open(from);
    const auto target = Records::open(to);
    source->verify();
    // No till works on a server while its data is written (a restore, which replaces it, holds this already).
    std::optional<SoleServerAccess> alone;
    if (to.isServer() && !replace)
        alone.emplace(to.server);
    target->verify();
    source->beginRead();
    target->beginWrite();
    if (replace) {
        for (const Table& table : schema::tables())
            target->removeAll(table);
    } else {
        requireEmpty(*target, to);
    }

    CopyCounts counts;
    qint64* countOf[] = {&counts.counters, &counts.items, &counts.bills};
    for (int t = 0; t < schema::tables().size(); ++t) {
        const Table& table = schema::tables().at(t);
        const QString name = QString::fromLatin1(table.name);
        const qint64 total = source->count(table);
        if (&table == &schema::counters())
            target->removeAll(table);  // the first counter record, replaced by the source's
        const auto writer = target->writer(table);
        qint64 done = 0;
        source->read(table, [&](const QVariantList& values) {
            writer->add(values);
            if (++done % 1000 == 0 && progress)
                progress({name, done, total});
        });
        writer->finish();
        if (progress)
            progress({name, done, total});
        const qint64 written = target->count(table);
        if (done != total || written != total)
            throw StoreError(StoreError::Failure,
                             QStringLiteral("The table %1 was not copied whole: %2 records, %3 read, %4 written; "
                                            "nothing was copied")
                                 .arg(name)
                                 .arg(total)
                                 .arg(done)
                                 .arg(written));
        *countOf[t] = total;
    }
    target->makeIndexes();
    target->commit();
    // The source was only read: ending its snapshot cannot undo a copy that is stored.
    try {
        source->commit();
    } catch (const StoreError&) {
    }
    return counts;
}

}  // namespace kv
