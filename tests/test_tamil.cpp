// The stored Tamil captions convert to the Unicode text they stand for.

#include "common/tamil.h"

#include <QFile>
#include <QtTest>

// Each case hands a legacy byte string to kv::legacyTamilToUnicode and compares the result with
// the expected Unicode text. everyCaption takes its cases from the captions file, rules from a
// fixed table, and commaVariant checks the TamilIVowel argument.
class TamilTest : public QObject {
    Q_OBJECT
private slots:
    void everyCaption_data();
    void everyCaption();
    void rules_data();
    void rules();
    void commaVariant();
};

void TamilTest::everyCaption_data()
{
    QTest::addColumn<QByteArray>("legacy");
    QTest::addColumn<QString>("unicode");
    // KV_TEST_DATA is pasted in front of the file name as a string literal. A file that cannot be
    // opened fails the data function, so none of the captions runs.
    QFile file(QStringLiteral(KV_TEST_DATA "/tamil-captions.tsv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int rows = 0;
    // i starts at 1, so the file's first line is always skipped as a header. Blank lines are
    // skipped too, such as the empty last element that split leaves after a final newline.
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> cols = lines[i].split('\t');
        QVERIFY(cols.size() >= 2);
        QTest::addRow("%d %s", i, cols[2].constData()) << cols[0] << QString::fromUtf8(cols[1]);
        ++rows;
    }
    // A floor on the row count: a truncated or wrong file with 30 or fewer captions fails here
    // instead of passing with only a few comparisons.
    QVERIFY(rows > 30);
}

void TamilTest::everyCaption()
{
    QFETCH(QByteArray, legacy);
    QFETCH(QString, unicode);
    QCOMPARE(kv::legacyTamilToUnicode(legacy), unicode);
}

void TamilTest::rules_data()
{
    QTest::addColumn<QByteArray>("legacy");
    QTest::addColumn<QString>("unicode");
    // Each row pairs a legacy byte string with the text it must become, and the row name says
    // which rule it exercises.
    QTest::newRow("kaal veto") << QByteArray("thpapy;") << QString::fromUtf8("வரியில்");
    QTest::newRow("prefix e with kaal") << QByteArray("nfh") << QString::fromUtf8("கொ");
    QTest::newRow("prefix ee with kaal") << QByteArray("Nfh") << QString::fromUtf8("கோ");
    QTest::newRow("au") << QByteArray("nfs") << QString::fromUtf8("கௌ");
    QTest::newRow("au then ri") << QByteArray("nfshp") << QString::fromUtf8("கௌரி");
    QTest::newRow("e then lla with sign") << QByteArray("nfsp") << QString::fromUtf8("கெளி");
    QTest::newRow("ai prefix") << QByteArray("if") << QString::fromUtf8("கை");
    QTest::newRow("au veto") << QByteArray("xs;") << QString::fromUtf8("ஒள்");
    QTest::newRow("stray kaal") << QByteArray("h") << QString::fromUtf8("ர");
    QTest::newRow("long u extension") << QByteArray("J}") << QString::fromUtf8("தூ");
    QTest::newRow("digits and blanks pass") << QByteArray("12 :") << QString::fromUtf8("12 :");
    QTest::newRow("backslash consonant") << QByteArray("\\") << QString::fromUtf8("ஷ");
    // The literal is split because a hex escape takes every hex digit after it, so "\xBFf" would
    // be read as one escape. Splitting it keeps byte 0xBF followed by the letter f.
    QTest::newRow("high byte ai") << QByteArray("\xBF"
                                                "f")
                                  << QString::fromUtf8("கை");
}

void TamilTest::rules()
{
    QFETCH(QByteArray, legacy);
    QFETCH(QString, unicode);
    QCOMPARE(kv::legacyTamilToUnicode(legacy), unicode);
}

void TamilTest::commaVariant()
{
    // The two inputs differ only in that ',' and '>' trade places, yet both expect the same text.
    // So the TamilIVowel argument decides which of the two bytes is read as the vowel and which as
    // the comma.
    QCOMPARE(kv::legacyTamilToUnicode(">J, ", kv::TamilIVowel::Angle), QString::fromUtf8("இது, "));
    QCOMPARE(kv::legacyTamilToUnicode(",J> ", kv::TamilIVowel::Comma), QString::fromUtf8("இது, "));
}

QTEST_GUILESS_MAIN(TamilTest)
#include "test_tamil.moc"
