#include "sales/lineblock.h"

#include "common/billrules.h"
#include "common/numbers.h"
#include "sales/lin.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>

namespace kv {

void GTotalCalc(const LineBlock& block)
{
    double sum = 0;
    for (Lin* line : block.sales)
        sum += lineTotalValue(line->TTAMOUNTGET());
    block.gtotal->setText(amountText(sum));
}

void ViewLinesOff(const BillLines& viewer)
{
    for (Lin* line : viewer)
        line->lindisable();
}

void LinesBlank(const LineBlock& block)
{
    for (Lin* line : block.sales)
        line->blanklin();
    block.gtotal->clear();
    block.buyer->clear();
}

void LinesEnable(const LineBlock& block, bool enabled)
{
    // A disabled line that has the focus would hand it to the next line, which would take itself for
    // the current line: the focus leaves the lines first.
    if (!enabled) {
        QWidget* focused = QApplication::focusWidget();
        for (Lin* line : block.sales)
            if (focused && (focused == line || line->isAncestorOf(focused)))
                focused->clearFocus();
    }
    for (Lin* line : block.sales)
        line->EnableX(enabled);
}

void LineFocus(const LineBlock& block, int n)
{
    if (n < 0 || n > kBillLines)
        return;
    for (int i = 0; i < kBillLines; ++i) {
        if (i + 1 == n)
            block.sales[i]->Select_Line();
        else
            block.sales[i]->DDSelect_Line();
    }
}

}  // namespace kv
