#include "stocklistpanel.h"

#include "captions.h"
#include "twips.h"

namespace kv {

StockListPanel::StockListPanel(QWidget* parent) : Frame(parent, QStringLiteral("frmstocklist"))
{
    placeTwips(this, 2280, 120, 8655, 7695);
    setTitle(TamilCaptions::text("];Nlhf; yp];l;"), TamilCaptions::font(12));
}

}  // namespace kv
