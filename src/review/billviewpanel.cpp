#include "billviewpanel.h"

#include "captions.h"
#include "twips.h"

namespace kv {

BillViewPanel::BillViewPanel(QWidget* parent) : Frame(parent, QStringLiteral("frmBillView"))
{
    placeTwips(this, 2400, 120, 8535, 7575);
    setCaption(TamilCaptions::text("tpw;w gpy;fs;"), TamilCaptions::font(12));
}

}  // namespace kv
