#include "salespanel.h"

#include "captions.h"
#include "twips.h"

namespace kv {

SalesPanel::SalesPanel(QWidget* parent) : Frame(parent, QStringLiteral("sellfrm"))
{
    placeTwips(this, 2400, 120, 8535, 7575);
    setCaption(TamilCaptions::text("tpw;wy;"), TamilCaptions::font(12));
}

}  // namespace kv
