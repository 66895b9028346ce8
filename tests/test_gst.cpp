// The GST rules (GSTIN, buyer's GSTIN, rates, HSN, the tax of a line) and the barcode rules.

#include "common/barcode.h"
#include "common/billrules.h"
#include "common/gst.h"

#include <QSet>
#include <QtTest>
#include <cmath>

using namespace kv;

// Registering these kv types with Qt's meta-type system lets them be QTest data columns and be
// read back with QFETCH. Every data slot that adds a BarcodeKind, BuyerGstin::Found, Prices or
// Supply column depends on it.
Q_DECLARE_METATYPE(kv::BarcodeKind)
Q_DECLARE_METATYPE(kv::BuyerGstin::Found)
Q_DECLARE_METATYPE(kv::Prices)
Q_DECLARE_METATYPE(kv::Supply)

class GstTest : public QObject {
    Q_OBJECT
private slots:
    // Each name_data slot fills a table with QTest::addColumn and QTest::newRow, and QtTest then
    // runs the slot of the same name once per row, reading the columns back with QFETCH in the
    // order they were added. Slots without a _data partner, such as everySingleChangeIsRefused,
    // run once and loop over their own cases.
    void gstinCheckCharacter_data();
    void gstinCheckCharacter();
    void gstin_data();
    void gstin();
    void everySingleChangeIsRefused();
    void stateOfGstin_data();
    void stateOfGstin();
    void stateList();
    void buyerGstinInText_data();
    void buyerGstinInText();

    void rateReading_data();
    void rateReading();
    void rateText_data();
    void rateText();
    void everyRateReadsBack();
    void hsn_data();
    void hsn();

    void taxOfALine_data();
    void taxOfALine();
    void taxRulesHoldEverywhere();
    void taxOutOfRange_data();
    void taxOutOfRange();
    void paiseOfALineTotal_data();
    void paiseOfALineTotal();

    void barcodeKinds_data();
    void barcodeKinds();
    void barcodeCheckDigits_data();
    void barcodeCheckDigits();
    void everySingleDigitChangeIsReported();
    void barcodeTexts_data();
    void barcodeTexts();
};

// ---- GSTIN ----

void GstTest::gstinCheckCharacter_data()
{
    // first14 is a GSTIN without its final character. A null QChar as the expected value means
    // kv::gstinCheckCharacter must refuse the input instead of computing a character.
    QTest::addColumn<QString>("first14");
    QTest::addColumn<QChar>("expected");
    // Check characters of GSTINs documented as valid by public validators' own tests and manuals.
    QTest::newRow("documented 27AAPFU0939F1ZV") << "27AAPFU0939F1Z" << QChar(u'V');
    QTest::newRow("documented 29AAGCB7383J1Z4") << "29AAGCB7383J1Z" << QChar(u'4');
    QTest::newRow("documented 09AAACT2727Q1ZU") << "09AAACT2727Q1Z" << QChar(u'U');
    // Worked by hand: values 3 3 10 11 12 13 14 1 2 3 4 15 1 35 weighted 1, 2, 1, 2, ... add up to 137;
    // (36 - 137 % 36) % 36 = 7.
    QTest::newRow("worked by hand") << "33ABCDE1234F1Z" << QChar(u'7');
    // Puts 9 and Z, the highest digit and letter, wherever the GSTIN pattern allows them, so the
    // weighting meets the largest character values it can see.
    QTest::newRow("largest values") << "01ZZZZZ9999Z9Z" << QChar(u'E');
    // These four rows require exactly 14 characters, all digits or capital letters. Anything else
    // yields no character, even lower case that names the same letters.
    QTest::newRow("too short") << "33ABCDE1234F1" << QChar();
    QTest::newRow("too long") << "33ABCDE1234F1Z7" << QChar();
    QTest::newRow("small letter") << "33abcde1234f1z" << QChar();
    QTest::newRow("blank") << "33ABCDE 234F1Z" << QChar();
}

void GstTest::gstinCheckCharacter()
{
    QFETCH(QString, first14);
    QFETCH(QChar, expected);
    QCOMPARE(kv::gstinCheckCharacter(first14), expected);
}

void GstTest::gstin_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");  // a part of the reason
    // Rows with ok true expect an empty reason. The others give a fragment that the verdict's
    // reason must contain, so the rest of its wording may change freely.
    QTest::newRow("documented Maharashtra") << "27AAPFU0939F1ZV" << true << "";
    QTest::newRow("documented Karnataka") << "29AAGCB7383J1Z4" << true << "";
    QTest::newRow("documented Uttar Pradesh") << "09AAACT2727Q1ZU" << true << "";
    QTest::newRow("Tamil Nadu") << "33ABCDE1234F1Z7" << true << "";
    QTest::newRow("Ladakh, the last state code") << "38ABCDE1234F1ZX" << true << "";
    QTest::newRow("Other Territory") << "97ABCDE1234F1ZT" << true << "";
    QTest::newRow("entity letter") << "07ABCDE1234FAZT" << true << "";
    QTest::newRow("second registration in a state") << "33ABCDE1234F2Z6" << true << "";

    // Each of these rows keeps the layout of a GSTIN and fails only on its check character.
    const QString mistyped = QStringLiteral("mistyped");
    QTest::newRow("documented wrong check character") << "09AAACT2727Q1ZA" << false << mistyped;
    QTest::newRow("one digit of the PAN changed") << "33ABCDE1235F1Z7" << false << mistyped;
    // 32 is itself an accepted state code, so only the check character exposes this change.
    QTest::newRow("state changed to another state") << "32ABCDE1234F1Z7" << false << mistyped;
    // Swapping 3 and 4 at positions weighted 2 and 1 changes their sum from 3×2 + 4 = 10 to 4×2 +
    // 3 = 11, so the check character differs.
    QTest::newRow("two digits swapped") << "33ABCDE1243F1Z7" << false << mistyped;
    // The GSTIN with entity 2 has 6 as its check character, as the row for a second registration
    // shows, so keeping 7 must be refused.
    QTest::newRow("entity changed") << "33ABCDE1234F2Z7" << false << mistyped;
    QTest::newRow("made-up example of the GST request") << "29ABCDE1234F1Z5" << false << mistyped;

    // Lower case is refused with a reason about capitals. It is not folded to upper case, even
    // though the upper-case form of these letters would be valid.
    QTest::newRow("lower case") << "33abcde1234f1z7" << false << "capitals";
    QTest::newRow("one small letter") << "33ABCDE1234F1z7" << false << "capitals";

    // Right check characters, so that only the state code is wrong.
    QTest::newRow("state 00") << "00ABCDE1234F1ZG" << false << "00 is not a state code";
    // 39 lies just past the last code, 38, and 96 is refused although 97 is accepted, so the
    // allowed codes do not form one continuous range.
    QTest::newRow("state 39") << "39ABCDE1234F1ZV" << false << "39 is not a state code";
    QTest::newRow("state 96 (foreign country)") << "96ABCDE1234F1ZV" << false << "96 is not a state code";
    QTest::newRow("state 99") << "99ABCDE1234F1ZP" << false << "99 is not a state code";

    // When both length and characters are wrong, the length is what gets reported. The row with a
    // leading blank has 16 characters, and its reason names that count, not the blank.
    QTest::newRow("empty") << "" << false << "empty";
    QTest::newRow("14 characters") << "33ABCDE1234F1Z" << false << "this one has 14";
    QTest::newRow("16 characters") << "33ABCDE1234F1Z77" << false << "this one has 16";
    QTest::newRow("blank before") << " 33ABCDE1234F1Z7" << false << "this one has 16";
    QTest::newRow("blank inside") << "33ABCDE 234F1Z7" << false << "only digits and capital letters";
    // Tamil digits are digits in Unicode, yet only ASCII digits and capital letters are accepted.
    QTest::newRow("Tamil digits") << QString::fromUtf8("௩௩ABCDE1234F1Z7") << false << "only digits and capital letters";

    // Letters where digits belong and digits where letters belong, with right check characters.
    QTest::newRow("letter in the state code") << "3AABCDE1234F1ZT" << false << "two digits of a state code";
    // The reasons number characters from 1: 1 to 2 hold the state code, 3 to 7 the PAN's letters,
    // 8 to 11 its digits, 12 its final letter, and 14 the fixed Z. Each reason names the position
    // whose rule is broken.
    QTest::newRow("digit in the PAN's letters") << "33ABCD51234F1ZG" << false << "Characters 3 to 7";
    QTest::newRow("letter in the PAN's digits") << "33ABCDE12E4F1ZL" << false << "Characters 8 to 11";
    QTest::newRow("digit at the PAN's end") << "33ABCDE123451ZR" << false << "Character 12";
    QTest::newRow("Y instead of Z") << "33ABCDE1234F1Y9" << false << "Character 14 of a GSTIN is Z";
}

void GstTest::gstin()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    const Verdict verdict = kv::checkGstin(text);
    QCOMPARE(verdict.ok, ok);
    // A valid verdict must carry no reason. For an invalid one, QVERIFY2 prints the actual reason
    // when the expected fragment is missing, which makes a failing row easy to read.
    if (ok)
        QVERIFY(verdict.reason.isEmpty());
    else
        QVERIFY2(verdict.reason.contains(reason), qPrintable(verdict.reason));
}

// Two valid GSTINs, each with 15 positions and 35 other characters per position, give 1050 altered
// strings. Only .ok is checked, so a refusal for layout, state code or check character all count.
void GstTest::everySingleChangeIsRefused()
{
    // The check character catches every change of one character, wherever it stands.
    const QString alphabet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Each base string is first confirmed valid; otherwise the refusal of its variants would prove
    // nothing.
    for (const QString& valid : {QStringLiteral("33ABCDE1234F1Z7"), QStringLiteral("27AAPFU0939F1ZV")}) {
        QVERIFY(kv::checkGstin(valid).ok);
        for (int i = 0; i < valid.size(); ++i) {
            for (QChar c : alphabet) {
                // Skipping the unchanged character keeps the original valid GSTIN out of the set
                // that must be refused.
                if (c == valid[i])
                    continue;
                QString changed = valid;
                changed[i] = c;
                QVERIFY2(!kv::checkGstin(changed).ok, qPrintable(changed));
            }
        }
    }
}

void GstTest::stateOfGstin_data()
{
    QTest::addColumn<QString>("gstin");
    QTest::addColumn<int>("code");  // 0: none
    QTest::addColumn<QString>("name");
    QTest::newRow("Tamil Nadu") << "33ABCDE1234F1Z7" << 33 << "Tamil Nadu";
    QTest::newRow("Karnataka") << "29AAGCB7383J1Z4" << 29 << "Karnataka";
    QTest::newRow("Maharashtra") << "27AAPFU0939F1ZV" << 27 << "Maharashtra";
    QTest::newRow("Other Territory") << "97ABCDE1234F1ZT" << 97 << "Other Territory";
    // stateOf answers only for a GSTIN that passes the full check. A correct state prefix gives
    // nothing when the check character is wrong or the text is in lower case, and the unknown code
    // 99 gives nothing either.
    QTest::newRow("wrong check character decides nothing") << "33ABCDE1234F1Z8" << 0 << "";
    QTest::newRow("lower case decides nothing") << "33abcde1234f1z7" << 0 << "";
    QTest::newRow("no state") << "99ABCDE1234F1ZP" << 0 << "";
}

void GstTest::stateOfGstin()
{
    QFETCH(QString, gstin);
    QFETCH(int, code);
    QFETCH(QString, name);
    // stateOf returns an optional. The state's name is a Latin-1 C string, hence
    // QString::fromLatin1 before comparing.
    const auto state = kv::stateOf(gstin);
    QCOMPARE(state.has_value(), code != 0);
    if (state) {
        QCOMPARE(state->code, code);
        QCOMPARE(QString::fromLatin1(state->name), name);
    }
}

void GstTest::stateList()
{
    // 01 to 38 and 97, each once, in order; nothing else.
    QList<int> codes;
    // Collecting the codes in iteration order and comparing whole lists checks order, duplicates
    // and gaps in one step. Every entry must also have a non-empty name.
    for (const GstState& s : kv::gstStates()) {
        codes.append(s.code);
        QVERIFY(!QString::fromLatin1(s.name).isEmpty());
    }
    QList<int> expected;
    for (int c = 1; c <= 38; ++c)
        expected.append(c);
    expected.append(97);
    QCOMPARE(codes, expected);
    // gstState(code) returns something that can be dereferenced or tested for null. Code 33 finds
    // Tamil Nadu, while 0, 39 and 99 find nothing.
    QCOMPARE(QString::fromLatin1(kv::gstState(33)->name), QStringLiteral("Tamil Nadu"));
    QVERIFY(!kv::gstState(0));
    QVERIFY(!kv::gstState(39));
    QVERIFY(!kv::gstState(99));
}

void GstTest::buyerGstinInText_data()
{
    using F = BuyerGstin::Found;
    // buyerGstin looks for a GSTIN in free text such as a buyer's address block. found is None
    // when no candidate appears, Valid when the candidate passes, and Invalid otherwise. gstin
    // holds the candidate text even when it is invalid, and reason is filled only for Invalid.
    QTest::addColumn<QString>("text");
    QTest::addColumn<F>("found");
    QTest::addColumn<QString>("gstin");
    QTest::addColumn<QString>("reason");  // a part of it
    QTest::newRow("empty") << "" << F::None << ""
                           << "";
    QTest::newRow("address only") << "Murugan Stores\n12 Car Street\nMadurai 625001\nPhone 9876543210" << F::None << ""
                                  << "";
    // The keyword may be in any case and may be followed by a colon, blanks or nothing at all. A
    // number standing alone on a line is found too, even with blanks around it and a CR from
    // Windows line ends.
    QTest::newRow("keyword and blank") << "Murugan Stores\nGSTIN 33ABCDE1234F1Z7\nMadurai" << F::Valid
                                       << "33ABCDE1234F1Z7"
                                       << "";
    QTest::newRow("keyword in small letters with colon") << "gstin: 29AAGCB7383J1Z4" << F::Valid << "29AAGCB7383J1Z4"
                                                         << "";
    QTest::newRow("colon without blanks") << "Ravi Traders\nGSTIN:27AAPFU0939F1ZV" << F::Valid << "27AAPFU0939F1ZV"
                                          << "";
    QTest::newRow("keyword glued to the number") << "GSTIN27AAPFU0939F1ZV" << F::Valid << "27AAPFU0939F1ZV"
                                                 << "";
    QTest::newRow("keyword, number, town") << "GSTIN : 27AAPFU0939F1ZV, Pune" << F::Valid << "27AAPFU0939F1ZV"
                                           << "";
    QTest::newRow("alone on a line, blanks and CR")
        << "Ravi Traders\r\n   27AAPFU0939F1ZV \r\nPune" << F::Valid << "27AAPFU0939F1ZV"
        << "";
    // Repeating the same GSTIN is not a conflict.
    QTest::newRow("same GSTIN twice") << "GSTIN 33ABCDE1234F1Z7\n33ABCDE1234F1Z7" << F::Valid << "33ABCDE1234F1Z7"
                                      << "";
    QTest::newRow("keyword with nothing after") << "Ravi Traders\nGSTIN:\nPune" << F::None << ""
                                                << "";
    // GSTINDIA is not read as the keyword followed by a number. A run of 15 digits alone on a line
    // is not taken for a GSTIN either.
    QTest::newRow("word beginning with GSTIN") << "GSTINDIA Traders\nPune" << F::None << ""
                                               << "";
    QTest::newRow("15 digits are no GSTIN") << "123456789012345" << F::None << ""
                                            << "";

    // An Invalid result carries the same reason fragments that checkGstin gives: mistyped,
    // capitals, not a state code, and a message naming 15 characters.
    QTest::newRow("made-up example fails its check")
        << "Ravi Traders\nGSTIN 29ABCDE1234F1Z5" << F::Invalid << "29ABCDE1234F1Z5"
        << "mistyped";
    QTest::newRow("lower case alone on a line") << "Ravi Traders\n27aapfu0939f1zv" << F::Invalid << "27aapfu0939f1zv"
                                                << "capitals";
    QTest::newRow("lower case after keyword") << "gstin 27aapfu0939f1zv" << F::Invalid << "27aapfu0939f1zv"
                                              << "capitals";
    // A candidate after the keyword is reported even when it is too short. A blank ends the
    // candidate, so the split number is reported as the seven characters before the blank.
    QTest::newRow("short number after keyword") << "GSTIN 27AAPFU0939F1Z" << F::Invalid << "27AAPFU0939F1Z"
                                                << "15 characters";
    QTest::newRow("number split by a blank") << "GSTIN 27AAPFU 0939F1ZV" << F::Invalid << "27AAPFU"
                                             << "15 characters";
    QTest::newRow("wrong state alone on a line") << "99ABCDE1234F1ZP" << F::Invalid << "99ABCDE1234F1ZP"
                                                 << "not a state code";
    QTest::newRow("mistyped alone on a line") << "Ravi Traders\n27AAPFU0939F1ZW" << F::Invalid << "27AAPFU0939F1ZW"
                                              << "mistyped";
    // An invalid candidate outweighs a valid one. Two different valid GSTINs are also reported as
    // Invalid, and the gstin reported is the second one found.
    QTest::newRow("valid, then an invalid one")
        << "GSTIN 33ABCDE1234F1Z7\nGSTIN 27AAPFU0939F1ZW" << F::Invalid << "27AAPFU0939F1ZW"
        << "mistyped";
    QTest::newRow("two different valid ones")
        << "GSTIN 33ABCDE1234F1Z7\nGSTIN 27AAPFU0939F1ZV" << F::Invalid << "27AAPFU0939F1ZV"
        << "two different GSTINs";
}

void GstTest::buyerGstinInText()
{
    QFETCH(QString, text);
    QFETCH(BuyerGstin::Found, found);
    QFETCH(QString, gstin);
    QFETCH(QString, reason);
    const BuyerGstin result = kv::buyerGstin(text);
    QCOMPARE(result.found, found);
    // gstin is compared in every case, so a None result must leave it empty as well.
    QCOMPARE(result.gstin, gstin);
    if (found == BuyerGstin::Found::Invalid)
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    else
        QVERIFY(result.reason.isEmpty());
}

// ---- Rates and HSN codes ----

void GstTest::rateReading_data()
{
    QTest::addColumn<QString>("text");
    // Rates are held as hundredths of a per cent, so 18 becomes 1800 and 0.25 becomes 25.
    QTest::addColumn<int>("hundredths");  // -1: refused
    QTest::addColumn<QString>("reason");
    QTest::newRow("18") << "18" << 1800 << "";
    QTest::newRow("5") << "5" << 500 << "";
    QTest::newRow("0") << "0" << 0 << "";
    QTest::newRow("0.25") << "0.25" << 25 << "";
    QTest::newRow("3.00") << "3.00" << 300 << "";
    QTest::newRow("40") << "40" << 4000 << "";
    QTest::newRow("12.5") << "12.5" << 1250 << "";
    QTest::newRow("100") << "100" << 10000 << "";
    QTest::newRow("100.00") << "100.00" << 10000 << "";
    // Blanks around the number and a per cent sign are accepted. Leading zeros, a missing whole
    // part and a trailing point are read as written.
    QTest::newRow("per cent sign and blanks") << " 18 % " << 1800 << "";
    QTest::newRow("leading zeros") << "0005" << 500 << "";
    QTest::newRow("no digit before the point") << ".5" << 50 << "";
    QTest::newRow("point without decimals") << "5." << 500 << "";
    // More than two decimals are allowed only when the extra ones are zeros, so 3.000 reads as 300
    // while 0.125 is refused.
    QTest::newRow("zeros beyond two decimals") << "3.000" << 300 << "";

    // Only blanks or a lone per cent sign counts as empty. Values past 100 per cent, a 24-digit
    // number and a minus sign all get the range message. A plus sign, a comma, an exponent, a
    // stray or doubled point and non-ASCII digits get the format message.
    QTest::newRow("empty") << "" << -1 << "empty";
    QTest::newRow("blanks") << "   " << -1 << "empty";
    QTest::newRow("per cent alone") << "%" << -1 << "empty";
    QTest::newRow("three decimals") << "0.125" << -1 << "two decimals";
    QTest::newRow("above 100") << "100.01" << -1 << "from 0 to 100";
    QTest::newRow("far above 100") << "1800" << -1 << "from 0 to 100";
    QTest::newRow("many digits") << "123456789012345678901234" << -1 << "from 0 to 100";
    QTest::newRow("negative") << "-5" << -1 << "from 0 to 100";
    QTest::newRow("plus sign") << "+5" << -1 << "such as 18";
    QTest::newRow("decimal comma") << "0,25" << -1 << "such as 18";
    QTest::newRow("word") << "GST" << -1 << "such as 18";
    QTest::newRow("point alone") << "." << -1 << "such as 18";
    QTest::newRow("two points") << "1.2.3" << -1 << "such as 18";
    QTest::newRow("exponent") << "1e1" << -1 << "such as 18";
    QTest::newRow("Tamil digits") << QString::fromUtf8("௧௮") << -1 << "such as 18";
}

void GstTest::rateReading()
{
    QFETCH(QString, text);
    QFETCH(int, hundredths);
    QFETCH(QString, reason);
    // RateReading pairs an optional value with a reason. In every row here, exactly one of the two
    // is set.
    const RateReading reading = kv::readGstRate(text);
    if (hundredths >= 0) {
        QCOMPARE(reading.hundredths, std::optional<int>(hundredths));
        QVERIFY(reading.reason.isEmpty());
    } else {
        QVERIFY(!reading.hundredths);
        QVERIFY2(reading.reason.contains(reason), qPrintable(reading.reason));
    }
}

void GstTest::rateText_data()
{
    // gstRateText writes the shortest form: trailing zeros and a bare point are dropped. So 300 is
    // "3", 1250 is "12.5" and 10 is "0.1", while 305 keeps "3.05".
    QTest::addColumn<int>("hundredths");
    QTest::addColumn<QString>("text");
    QTest::newRow("18") << 1800 << "18";
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("0.25") << 25 << "0.25";
    QTest::newRow("3") << 300 << "3";
    QTest::newRow("12.5") << 1250 << "12.5";
    QTest::newRow("3.05") << 305 << "3.05";
    QTest::newRow("0.1") << 10 << "0.1";
    QTest::newRow("0.01") << 1 << "0.01";
    QTest::newRow("100") << 10000 << "100";
}

void GstTest::rateText()
{
    QFETCH(int, hundredths);
    QFETCH(QString, text);
    QCOMPARE(kv::gstRateText(hundredths), text);
}

void GstTest::everyRateReadsBack()
{
    // Every whole number of hundredths up to kMaxGstRate must survive being written and read back,
    // so the text form never loses or alters a digit.
    for (int h = 0; h <= kMaxGstRate; ++h)
        QCOMPARE(kv::readGstRate(kv::gstRateText(h)).hundredths, std::optional<int>(h));
}

void GstTest::hsn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // An HSN code is 4, 6 or 8 ASCII digits and nothing else, and leading zeros are kept. Odd
    // lengths, 10 digits, a letter O for a zero, blanks and Tamil digits are all refused.
    QTest::newRow("4 digits") << "0401" << true;
    QTest::newRow("6 digits") << "090230" << true;
    QTest::newRow("8 digits") << "34011190" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("3 digits") << "040" << false;
    QTest::newRow("5 digits") << "04011" << false;
    QTest::newRow("7 digits") << "3401119" << false;
    QTest::newRow("10 digits") << "3401119000" << false;
    QTest::newRow("letter") << "04O1" << false;
    QTest::newRow("blank at the end") << "0401 " << false;
    QTest::newRow("blank inside") << "34 011190" << false;
    QTest::newRow("Tamil digits") << QString::fromUtf8("௦௪௦௧") << false;
}

void GstTest::hsn()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const Verdict verdict = kv::checkHsn(text);
    QCOMPARE(verdict.ok, ok);
    // The reason is empty exactly when the code is accepted.
    QCOMPARE(verdict.reason.isEmpty(), ok);
}

// ---- The tax of a line ----

namespace {

// The rules every line's tax keeps, whatever the case.
void verifyInvariants(const LineTax& t, Supply supply)
{
    // paid must equal taxable plus all three taxes, so no paisa is lost to rounding. cgst equals
    // sgst in every case, which together with the next check makes both zero between states.
    QCOMPARE(t.taxable + t.cgst + t.sgst + t.igst, t.paid);
    QCOMPARE(t.cgst, t.sgst);
    if (supply == Supply::IntraState)
        QCOMPARE(t.igst, qint64(0));
    else
        QCOMPARE(t.cgst, qint64(0));
}

// Whether tax is n / d rounded to the nearest paisa, a half away from zero (d > 0), checked in integers.
bool roundedHalfAway(qint64 tax, qint64 n, qint64 d)
{
    // For 1.00 at 5% within a state, n = 100 × 500 = 50000 and d = 20000, an exact tax of 2.5. Tax
    // 3 gives twiceError 20000, equal to d and positive, so it passes. Tax 2 gives -20000 and
    // fails at the tie. Anything farther than half a paisa fails at the first test.
    const qint64 twiceError = 2 * (tax * d - n);  // 2 d (tax - n/d)
    if (std::llabs(twiceError) > d)
        return false;
    if (std::llabs(twiceError) == d)  // a half: the rounded value lies farther from zero
        return (n > 0 && twiceError > 0) || (n < 0 && twiceError < 0);
    // Within half a paisa and not a tie, so tax is the unique nearest value.
    return true;
}

}  // namespace

void GstTest::taxOfALine_data()
{
    // Amounts are in paise and rates in hundredths of a per cent. cgst stands for both halves,
    // since the slot compares it with sgst too.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("rate");
    QTest::addColumn<Prices>("prices");
    QTest::addColumn<Supply>("supply");
    QTest::addColumn<qint64>("taxable");
    QTest::addColumn<qint64>("cgst");
    QTest::addColumn<qint64>("igst");
    QTest::addColumn<qint64>("paid");
    const Prices ex = Prices::ExcludeTax;
    const Prices in = Prices::IncludeTax;
    const Supply intra = Supply::IntraState;
    const Supply inter = Supply::InterState;
    // The lambda keeps each row to a single call whose arguments follow the column order.
    auto row = [](const char* name, qint64 value, int rate, Prices p, Supply s, qint64 taxable, qint64 cgst,
                  qint64 igst,
                  qint64 paid) { QTest::newRow(name) << value << rate << p << s << taxable << cgst << igst << paid; };
    // Prices without tax, within the state: each half is value x rate / 2.
    row("ex intra 18% of 100.00", 10000, 1800, ex, intra, 10000, 900, 0, 11800);
    row("ex intra 5% of 100.00", 10000, 500, ex, intra, 10000, 250, 0, 10500);
    row("ex intra 0% of 100.00", 10000, 0, ex, intra, 10000, 0, 0, 10000);
    // 0.25% of 100.00 within the state gives 10000 × 25 / 20000 = 12.5 per half. Rounded away from
    // zero, that is 13, so paid is 10000 + 26.
    row("ex intra 0.25% of 100.00, half at 12.5", 10000, 25, ex, intra, 10000, 13, 0, 10026);
    row("ex intra 3% of 3 x 33.33", 9999, 300, ex, intra, 9999, 150, 0, 10299);     // 149.985
    row("ex intra 40% of 3 x 33.33", 9999, 4000, ex, intra, 9999, 2000, 0, 13999);  // 1999.8
    row("ex intra 18% of 0.50, half at 4.5", 50, 1800, ex, intra, 50, 5, 0, 60);    // 4.5
    row("ex intra 5% of 1.00, half at 2.5", 100, 500, ex, intra, 100, 3, 0, 106);   // not 2 (to even)
    // Returns are negative values and also round away from zero: -4.5 becomes -5, the exact mirror
    // of the 0.50 sale.
    row("ex intra 18% return of 0.50", -50, 1800, ex, intra, -50, -5, 0, -60);      // -4.5
    row("ex intra 0.25% return of 100.00", -10000, 25, ex, intra, -10000, -13, 0, -10026);
    // Prices without tax, between states: value x rate.
    row("ex inter 18% of 100.00", 10000, 1800, ex, inter, 10000, 0, 1800, 11800);
    row("ex inter 18% of 0.25, half at 4.5", 25, 1800, ex, inter, 25, 0, 5, 30);
    row("ex inter 40% of 3 x 33.33", 9999, 4000, ex, inter, 9999, 0, 4000, 13999);  // 3999.6
    row("ex inter 0.25% of 2.00, half at 0.5", 200, 25, ex, inter, 200, 0, 1, 201);
    row("ex inter 0.25% return of 2.00", -200, 25, ex, inter, -200, 0, -1, -201);
    row("ex inter 3% of 1.5 x 33.00, half at 148.5", 4950, 300, ex, inter, 4950, 0, 149, 5099);
    row("ex inter 5% of 0.333 x 100.09", 3333, 500, ex, inter, 3333, 0, 167, 3500);  // 166.65
    row("ex inter 100% doubles", 10000, 10000, ex, inter, 10000, 0, 10000, 20000);
    // Prices with tax, within the state: each half is value x rate / (2 x (100 % + rate)).
    row("in intra 18% of 118.00", 11800, 1800, in, intra, 10000, 900, 0, 11800);
    row("in intra 5% of 105.00", 10500, 500, in, intra, 10000, 250, 0, 10500);
    row("in intra 0% of 3 x 33.33", 9999, 0, in, intra, 9999, 0, 0, 9999);
    row("in intra 5% of 0.21, half at 0.5", 21, 500, in, intra, 19, 1, 0, 21);
    // 531 × 1800 / 23600 = 40.5 per half, rounded to 41, so the taxable amount is 531 − 82 = 449.
    row("in intra 18% of 5.31, half at 40.5", 531, 1800, in, intra, 449, 41, 0, 531);
    row("in intra 3% of 1.03, half at 1.5", 103, 300, in, intra, 99, 2, 0, 103);
    row("in intra 0.25% of 3 x 33.33", 9999, 25, in, intra, 9975, 12, 0, 9999);    // 12.468
    row("in intra 40% of 3 x 33.33", 9999, 4000, in, intra, 7143, 1428, 0, 9999);  // 1428.43
    // Each half is rounded on its own: 762.65 becomes 763 twice, 1526 in all. The same value
    // between states is a single 1525.27, rounded to 1525, so the taxable amounts differ by a
    // paisa, 8473 against 8474.
    row("in intra 18% of 3 x 33.33", 9999, 1800, in, intra, 8473, 763, 0, 9999);   // 762.65
    row("in intra 18% return of 5.31", -531, 1800, in, intra, -449, -41, 0, -531);
    // Prices with tax, between states: value x rate / (100 % + rate).
    row("in inter 18% of 118.00", 11800, 1800, in, inter, 10000, 0, 1800, 11800);
    row("in inter 5% of 105.00", 10500, 500, in, inter, 10000, 0, 500, 10500);
    row("in inter 3% of 103.00", 10300, 300, in, inter, 10000, 0, 300, 10300);
    row("in inter 40% of 140.00", 14000, 4000, in, inter, 10000, 0, 4000, 14000);
    row("in inter 0.25% of 200.50", 20050, 25, in, inter, 20000, 0, 50, 20050);
    row("in inter 0% of 3 x 33.33", 9999, 0, in, inter, 9999, 0, 0, 9999);
    row("in inter 18% of 3 x 33.33", 9999, 1800, in, inter, 8474, 0, 1525, 9999);  // 1525.27
    row("in inter 18% return of 3 x 33.33", -9999, 1800, in, inter, -8474, 0, -1525, -9999);
    // At 100% with tax included, half of what is paid is tax and each state's half is a quarter.
    // The value is the largest that kMaxLinePaise allows, so value × rate is as large as lineTax
    // must handle.
    row("largest value at 100%", kMaxLinePaise, 10000, in, intra, kMaxLinePaise / 2, kMaxLinePaise / 4, 0,
        kMaxLinePaise);
}

void GstTest::taxOfALine()
{
    QFETCH(qint64, value);
    QFETCH(int, rate);
    QFETCH(Prices, prices);
    QFETCH(Supply, supply);
    QFETCH(qint64, taxable);
    QFETCH(qint64, cgst);
    QFETCH(qint64, igst);
    QFETCH(qint64, paid);
    // lineTax returns an optional. Every row here is in range, so it must hold a value.
    const auto tax = kv::lineTax(value, rate, prices, supply);
    QVERIFY(tax);
    QCOMPARE(tax->taxable, taxable);
    QCOMPARE(tax->cgst, cgst);
    QCOMPARE(tax->sgst, cgst);
    QCOMPARE(tax->igst, igst);
    QCOMPARE(tax->paid, paid);
    verifyInvariants(*tax, supply);
    // The value passed in is the paid amount when prices include tax and the taxable amount
    // otherwise; lineTax derives the other one.
    QCOMPARE(prices == Prices::IncludeTax ? tax->paid : tax->taxable, value);
}

void GstTest::taxRulesHoldEverywhere()
{
    // Over many values and the rates in use: the invariants, a return is the exact negative of the sale,
    // and every tax is the exact tax rounded half away from zero.
    const QList<int> rates = {0, 25, 300, 500, 1250, 1800, 2800, 4000, 10000};
    for (const Prices prices : {Prices::IncludeTax, Prices::ExcludeTax}) {
        for (const Supply supply : {Supply::IntraState, Supply::InterState}) {
            for (const int rate : rates) {
                // base is 100% in hundredths, plus the rate when the price already holds the tax,
                // and a state's half divides by twice that. For 18% with tax included within the
                // state, d = 2 × 11800 = 23600.
                const qint64 base = prices == Prices::IncludeTax ? 10000 + rate : 10000;
                const qint64 d = supply == Supply::IntraState ? 2 * base : base;
                // Every value from 0 to 2999 is used, then steps of 37 from 3000 up to 29973. That
                // gives 3730 values for each of the 36 combinations, each run as a sale and as a
                // return.
                for (qint64 value = 0; value <= 30000; value += value < 3000 ? 1 : 37) {
                    const auto sale = kv::lineTax(value, rate, prices, supply);
                    const auto back = kv::lineTax(-value, rate, prices, supply);
                    QVERIFY(sale && back);
                    verifyInvariants(*sale, supply);
                    verifyInvariants(*back, supply);
                    QCOMPARE(back->taxable, -sale->taxable);
                    QCOMPARE(back->cgst, -sale->cgst);
                    QCOMPARE(back->igst, -sale->igst);
                    QCOMPARE(back->paid, -sale->paid);
                    // One half is enough within a state, because verifyInvariants already made
                    // cgst equal sgst; between states, igst is the whole tax. The check works on
                    // the exact fraction value × rate / d in integers, so no floating-point
                    // rounding enters it.
                    const qint64 oneTax = supply == Supply::IntraState ? sale->cgst : sale->igst;
                    QVERIFY2(roundedHalfAway(oneTax, value * rate, d),
                             qPrintable(QStringLiteral("%1 at %2").arg(value).arg(rate)));
                }
            }
        }
    }
}

void GstTest::taxOutOfRange_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("rate");
    // Values one paisa past kMaxLinePaise in either direction, and rates just outside 0 to
    // kMaxGstRate, must be refused for all four combinations of prices and supply.
    QTest::newRow("value too large") << kMaxLinePaise + 1 << 1800;
    QTest::newRow("return too large") << -kMaxLinePaise - 1 << 1800;
    QTest::newRow("negative rate") << qint64(10000) << -1;
    QTest::newRow("rate above 100") << qint64(10000) << kMaxGstRate + 1;
}

void GstTest::taxOutOfRange()
{
    QFETCH(qint64, value);
    QFETCH(int, rate);
    for (const Prices prices : {Prices::IncludeTax, Prices::ExcludeTax})
        for (const Supply supply : {Supply::IntraState, Supply::InterState})
            QVERIFY(!kv::lineTax(value, rate, prices, supply));
    // The limits are inclusive: a return of exactly kMaxLinePaise at the highest rate is still
    // computed.
    QVERIFY(kv::lineTax(-kMaxLinePaise, kMaxGstRate, Prices::ExcludeTax, Supply::InterState));
}

void GstTest::paiseOfALineTotal_data()
{
    // The locale decides the grouping and decimal marks, as the en_IN and de_DE rows show. inRange
    // false means no value may be returned at all.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("total");
    QTest::addColumn<qint64>("paise");
    QTest::addColumn<bool>("inRange");
    QTest::newRow("amount pattern") << "en_US"
                                    << "1,234.50" << qint64(123450) << true;
    QTest::newRow("three lines of 33.33") << "en_US"
                                          << "099.99" << qint64(9999) << true;
    QTest::newRow("return line") << "en_US"
                                 << "-010.00" << qint64(-1000) << true;
    QTest::newRow("empty line") << "en_US"
                                << "" << qint64(0) << true;
    // 0.29 has no exact binary form, yet it must give 29 and not 28, so the total is rounded to
    // the nearest paisa rather than cut off.
    QTest::newRow("binary fraction") << "en_US"
                                     << "0.29" << qint64(29) << true;
    QTest::newRow("lakh grouping") << "en_IN"
                                   << "1,23,456.78" << qint64(12345678) << true;
    QTest::newRow("decimal comma") << "de_DE"
                                   << "1.234,50" << qint64(123450) << true;
    // Half a paisa rounds away from zero in both directions: 0.125 gives 13 and -0.125 gives -13.
    // The row for 1.005 expects 100, because the grand total's reading of that text must agree.
    QTest::newRow("half a paisa") << "en_US"
                                  << "0.125" << qint64(13) << true;
    QTest::newRow("half a paisa returned") << "en_US"
                                           << "-0.125" << qint64(-13) << true;
    QTest::newRow("three decimals as the grand total reads them") << "en_US"
                                                                  << "1.005" << qint64(100) << true;
    // Only the leading number counts, so 12abc is 12.00. Text with no number at all is 0 and still
    // in range.
    QTest::newRow("leading number") << "en_US"
                                    << "12abc" << qint64(1200) << true;
    QTest::newRow("no number") << "en_US"
                               << "abc" << qint64(0) << true;
    // The largest accepted total, 1000000000000, must equal kMaxLinePaise. One paisa more, or
    // 1e300, gives no value.
    QTest::newRow("largest") << "en_US"
                             << "1000000000000" << kMaxLinePaise << true;
    QTest::newRow("beyond") << "en_US"
                            << "1000000000000.01" << qint64(0) << false;
    QTest::newRow("far beyond") << "en_US"
                                << "1e300" << qint64(0) << false;
}

void GstTest::paiseOfALineTotal()
{
    QFETCH(QString, locale);
    QFETCH(QString, total);
    QFETCH(qint64, paise);
    QFETCH(bool, inRange);
    const QLocale l(locale);
    const auto result = kv::paiseFromLineTotal(total, l);
    QCOMPARE(result.has_value(), inRange);
    if (!inRange)
        return;
    QCOMPARE(*result, paise);
    // The same amount the grand total counts for the line.
    QCOMPARE(double(*result) / 100, kv::lineTotalValue(QLatin1Char('0') + total, l));
}

// ---- Barcodes ----

void GstTest::barcodeKinds_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<BarcodeKind>("kind");
    // wrong is what barcodeCheckDigitWrong must answer: true only for a recognised kind whose last
    // digit disagrees.
    QTest::addColumn<bool>("wrong");
    // The kind follows the length of an all-ASCII-digit string: 13 digits is EAN-13, 12 is UPC-A
    // and 8 is EAN-8. A UPC-A with a leading zero is an EAN-13 with the same check digit.
    QTest::newRow("EAN-13 4006381333931") << "4006381333931" << BarcodeKind::Ean13 << false;
    QTest::newRow("EAN-13 5901234123457") << "5901234123457" << BarcodeKind::Ean13 << false;
    QTest::newRow("UPC-A 036000291452") << "036000291452" << BarcodeKind::UpcA << false;
    QTest::newRow("UPC-A as EAN-13") << "0036000291452" << BarcodeKind::Ean13 << false;
    QTest::newRow("EAN-8 96385074") << "96385074" << BarcodeKind::Ean8 << false;
    QTest::newRow("EAN-8 55123457") << "55123457" << BarcodeKind::Ean8 << false;
    QTest::newRow("EAN-13 wrong") << "4006381333932" << BarcodeKind::Ean13 << true;
    QTest::newRow("UPC-A wrong") << "036000291453" << BarcodeKind::UpcA << true;
    QTest::newRow("EAN-8 wrong") << "96385075" << BarcodeKind::Ean8 << true;
    // Any other length, a non-digit, a blank or a Tamil digit makes the kind Other. No check digit
    // is judged for Other, so it is never reported wrong.
    QTest::newRow("14 digits") << "40063813339310" << BarcodeKind::Other << false;
    QTest::newRow("5 digits") << "12345" << BarcodeKind::Other << false;
    QTest::newRow("letters") << "ABC-123" << BarcodeKind::Other << false;
    QTest::newRow("13 characters with a blank") << "400638133393 " << BarcodeKind::Other << false;
    QTest::newRow("Tamil digit") << QString::fromUtf8("௪006381333931") << BarcodeKind::Other << false;
    QTest::newRow("empty") << "" << BarcodeKind::Other << false;
}

void GstTest::barcodeKinds()
{
    QFETCH(QString, code);
    QFETCH(BarcodeKind, kind);
    QFETCH(bool, wrong);
    QCOMPARE(kv::barcodeKind(code), kind);
    QCOMPARE(kv::barcodeCheckDigitWrong(code), wrong);
}

void GstTest::barcodeCheckDigits_data()
{
    // digits is the code without its check digit, and check is the digit that completes it. A null
    // QChar is expected when nothing is given or any character is not a digit.
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QChar>("check");
    QTest::newRow("EAN-13") << "400638133393" << QChar(u'1');
    QTest::newRow("EAN-13 again") << "590123412345" << QChar(u'7');
    // From the left 1, 3, 1, ... would give 8 for this UPC-A: the weights count from the right.
    QTest::newRow("UPC-A") << "03600029145" << QChar(u'2');
    // Weighting from the right as 3, 1, 3, and so on: 7×3 + 0 + 5×3 + 8 + 3×3 + 6 + 9×3 = 86, and
    // 4 brings the sum to 90, the next multiple of 10.
    QTest::newRow("EAN-8") << "9638507" << QChar(u'4');
    // And 3 here.
    QTest::newRow("EAN-8 again") << "5512345" << QChar(u'7');
    // A sum that is already a multiple of 10 needs 0, not 10.
    QTest::newRow("sum already a multiple of 10") << "0000000" << QChar(u'0');
    QTest::newRow("empty") << "" << QChar();
    QTest::newRow("letter") << "40063813339A" << QChar();
}

void GstTest::barcodeCheckDigits()
{
    QFETCH(QString, digits);
    QFETCH(QChar, check);
    QCOMPARE(kv::barcodeCheckDigit(digits), check);
}

void GstTest::everySingleDigitChangeIsReported()
{
    // Only digits are substituted, so the length and kind stay the same and the check digit alone
    // must catch the change. That is 13, 12 and 8 positions with 9 other digits each, 297
    // variants. Weights 1 and 3 are both coprime to 10, so every such change moves the sum.
    for (const QString& right :
         {QStringLiteral("4006381333931"), QStringLiteral("036000291452"), QStringLiteral("96385074")}) {
        // Each base code must itself pass, or reporting its variants would prove nothing.
        QVERIFY(!kv::barcodeCheckDigitWrong(right));
        for (int i = 0; i < right.size(); ++i) {
            for (char16_t d = u'0'; d <= u'9'; ++d) {
                if (QChar(d) == right[i])
                    continue;
                QString changed = right;
                changed[i] = QChar(d);
                QVERIFY2(kv::barcodeCheckDigitWrong(changed), qPrintable(changed));
            }
        }
    }
}

void GstTest::barcodeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // checkBarcodeText accepts a shop's own codes as well as numeric barcodes: 1 to 48 characters
    // of printable ASCII, with blanks allowed only inside.
    QTest::newRow("EAN-13") << "4006381333931" << true;
    QTest::newRow("leading zeros") << "0036000291452" << true;
    QTest::newRow("one character") << "7" << true;
    QTest::newRow("shop's own code with signs") << "KV-0042/A" << true;
    QTest::newRow("blank inside") << "AB 12" << true;
    // The list of signs leaves out |, which is refused further down as the separator of the stock
    // files.
    QTest::newRow("every printable sign") << "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{}~" << true;
    QTest::newRow("48 characters") << QString(48, u'9') << true;
    QTest::newRow("49 characters") << QString(49, u'9') << false;
    QTest::newRow("empty") << "" << false;
    // Leading or trailing blanks, tabs, line feeds, DEL and any non-ASCII character are refused,
    // and so is empty text.
    QTest::newRow("blank before") << " 4006381333931" << false;
    QTest::newRow("blank after") << "4006381333931 " << false;
    QTest::newRow("tab") << "4006\t381333931" << false;
    QTest::newRow("line feed at the end") << "4006381333931\n" << false;
    QTest::newRow("separator of the stock files") << "1234|5678" << false;
    QTest::newRow("accented letter") << QString::fromUtf8("café") << false;
    QTest::newRow("Tamil digits") << QString::fromUtf8("௪௦௦௬") << false;
    QTest::newRow("delete character") << QString(QChar(0x7F)) << false;
}

void GstTest::barcodeTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    // BarcodeVerdict carries its own ok and reason, and the reason is empty exactly when the text
    // is accepted.
    const BarcodeVerdict verdict = kv::checkBarcodeText(text);
    QCOMPARE(verdict.ok, ok);
    QCOMPARE(verdict.reason.isEmpty(), ok);
}

// QTEST_GUILESS_MAIN builds a main with a QCoreApplication and no GUI. Including the .moc file is
// needed because GstTest declares Q_OBJECT inside this .cpp.
QTEST_GUILESS_MAIN(GstTest)
#include "test_gst.moc"
