#include "app/colours.h"

#include "display/widgets.h"

#include <QWidget>

namespace kv {

namespace {

// Calls a control's ColorX (the bill lines and the entry row), the grid's setBackColours (cells, fixed
// cells and the empty area alike), or sets its background.
void colour(QWidget* form1, const QString& name, const QColor& c)
{
    // A direct child first: "Line1" is the window's separator, and also a divider inside every line.
    QWidget* w = form1->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    if (!w)
        w = form1->findChild<QWidget*>(name);
    if (!w)
        return;
    if (w->metaObject()->indexOfMethod("ColorX(QColor)") >= 0)
        QMetaObject::invokeMethod(w, "ColorX", Q_ARG(QColor, c));
    else if (w->metaObject()->indexOfMethod("setBackColours(QColor)") >= 0)
        QMetaObject::invokeMethod(w, "setBackColours", Q_ARG(QColor, c));
    else
        setBackColour(w, c);
}

}  // namespace

void ColourSet(QWidget* form1)
{
    setBackColour(form1, kBackColour);
    form1->setAutoFillBackground(true);

    QStringList back{QStringLiteral("denter1")};
    for (int n = 1; n <= 24; ++n)
        back << QStringLiteral("Lin%1").arg(n);
    back << QStringLiteral("sellfrm") << QStringLiteral("Stockfrm") << QStringLiteral("frmBillView")
         << QStringLiteral("About") << QStringLiteral("frmstocklist");
    // Labels of the sales panel, the stock entry panel, the bill viewer and the About panel.
    back << QStringLiteral("billno") << QStringLiteral("Gtotal");
    for (int n = 6; n <= 12; ++n)
        back << QStringLiteral("sellfrm/Label%1").arg(n);
    back << QStringLiteral("Billdate");
    for (int n = 1; n <= 5; ++n)
        back << QStringLiteral("Stockfrm/Label%1").arg(n);
    back << QStringLiteral("frmBillView/Label18");
    for (int n = 21; n <= 25; ++n)
        back << QStringLiteral("frmBillView/Label%1").arg(n);
    back << QStringLiteral("lblbillGTOTAL") << QStringLiteral("lblbilldate") << QStringLiteral("lblbillbuyer")
         << QStringLiteral("lblbillno1") << QStringLiteral("lblabout") << QStringLiteral("lblabout1")
         << QStringLiteral("lblabout2") << QStringLiteral("MSFlexGrid1");

    for (const QString& path : back) {
        // "panel/Label6": a label name that several panels use, looked up inside its own panel.
        const int slash = path.indexOf(u'/');
        if (slash < 0) {
            colour(form1, path, kBackColour);
        } else if (QWidget* panel = form1->findChild<QWidget*>(path.left(slash))) {
            colour(panel, path.mid(slash + 1), kBackColour);
        }
    }

    for (const char* name :
         {"cmdsale", "cmdbillview", "cmdstock", "cmdStockLint", "Calc", "cmdHLP", "cmdclose", "cmdbillsave",
          "cmdbillprint", "stockadd", "cmdbillBACK", "cmdbillNEXT", "cmdbillREPRINT", "Line1"})
        colour(form1, QString::fromLatin1(name), kButtonColour);
}

}  // namespace kv
