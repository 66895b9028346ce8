/*
 * Lays out a bill body on a panel in twips. It places five column headings inside a band made of
 * two horizontal rules and four vertical separators, then twelve Lin lines at kBillLineTops, a
 * rule under them, and the grand total with its caption and a double rule. Only the headings, the
 * lines and the grand total label are returned; the rules and the caption are reached through the
 * panel alone. The host is passed unchanged to every line.
 */
#include "sales/billlayout.h"

#include "display/fonts.h"
#include "display/widgets.h"
#include "sales/lin.h"

namespace kv {

BillBody makeBillBody(QWidget* panel, const BillBodyNames& names, BillHost* host)
{
    BillBody body;
    struct Heading {
        const char* caption;
        int left, width;
        Qt::Alignment align;
    };
    const Heading headings[5] = {{"njhlH >y.", 120, 1215, Qt::AlignLeft},
                                 {"nghUspd; ngaH", 1320, 3375, Qt::AlignHCenter},
                                 {"vz;", 4800, 615, Qt::AlignHCenter},
                                 {"tpiy", 5400, 1455, Qt::AlignHCenter},
                                 {"nkhj;j tpiy", 6840, 1575, Qt::AlignHCenter}};
    for (int i = 0; i < 5; ++i)
        body.headings[i] = makeTamilLabel(panel, QString::fromLatin1(names.headings[i]), headings[i].caption, 11.25,
                                          headings[i].left, 1680, headings[i].width, 255, headings[i].align);

    // The band runs from 1560 to 1920, and the headings at 1680 sit inside it.
    makeRule(panel, QString::fromLatin1(names.rules[0]), 120, 1560, 8400, 1560);
    makeRule(panel, QString::fromLatin1(names.rules[1]), 120, 1920, 8400, 1920);
    // These separators equal the left edges of the last four headings, so moving a column means
    // changing both tables.
    const int separators[4] = {1320, 4800, 5400, 6840};
    for (int i = 0; i < 4; ++i)
        makeRule(panel, QString::fromLatin1(names.rules[2 + i]), separators[i], 1560, separators[i], 1920);

    // Line i is numbered firstLine + i, so a first line of 13 gives 13 to 24.
    for (int i = 0; i < kBillLines; ++i)
        body.lines[i] = new Lin(panel, names.firstLine + i, kBillLineTops[i], host);

    makeRule(panel, QString::fromLatin1(names.footRules[0]), 120, 6250, 8400, 6250);
    makeTamilLabel(panel, QString::fromLatin1(names.totalCaption), "nkhj;jk;", 11.25, 4320, 6360, 2295, 255,
                   Qt::AlignHCenter);
    body.grandTotal = makeLabel(panel, QString::fromLatin1(names.grandTotal), 6480, 6360, 1815, 255, Qt::AlignRight);
    body.grandTotal->setFont(uiFont(QStringLiteral("Times New Roman"), 12));
    // Two rules 30 twips apart, at 6675 and 6705, form the double underline under the grand total.
    makeRule(panel, QString::fromLatin1(names.footRules[1]), 6720, 6675, 8400, 6675);
    makeRule(panel, QString::fromLatin1(names.footRules[2]), 6720, 6705, 8400, 6705);
    return body;
}

}  // namespace kv
