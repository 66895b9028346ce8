/*
 * Builds the About panel, placed and sized in twips, with four labels made through makeLabel: a
 * picture, a long caption set through setWrappedCaption, and two one-line contact texts, the last
 * three centred horizontally.
 */
#include "app/aboutpanel.h"

#include "app/pictures.h"
#include "display/captions.h"
#include "display/twips.h"
#include "display/widgets.h"

namespace kv {

AboutPanel::AboutPanel(QWidget* parent) : Frame(parent, QStringLiteral("About"), false)
{
    placeTwips(this, 3240, 840, 6855, 5775);

    QLabel* image = makeLabel(this, QStringLiteral("Image1"), 240, 240, 6360, 3330);
    image->setPixmap(aboutPicture());
    // The picture is stretched to fill its label rather than shown at its own size.
    image->setScaledContents(true);

    QLabel* about = makeLabel(this, QStringLiteral("lblabout"), 240, 3840, 6375, 855, Qt::AlignHCenter);
    setWrappedCaption(about,
                      ">J njhlHghd re;Njfq;fs;, gpur;rpidfs;, cjtpfs; Nghd;wtw;iw vkJ  <nkapy; %yk;  "
                      "mDg;gyhk;. mtru NritfSf;F >e;j GNuhfpuhik jq;fSf;F  tpdpNahfpj;jtH %ykhf vq;fis mDfTk;.",
                      9.75);

    QLabel* mail = makeLabel(this, QStringLiteral("lblabout1"), 2280, 4800, 2295, 255, Qt::AlignHCenter);
    mail->setText(QStringLiteral("E-Mail :  kv@marvane.example "));
    QLabel* web = makeLabel(this, QStringLiteral("lblabout2"), 1980, 5160, 2895, 255, Qt::AlignHCenter);
    web->setText(QStringLiteral("Web Site : www.marvane.example"));
}

}  // namespace kv
