/*
 * Builds the stock entry panel from labels, text boxes and a button placed in twips, and stores
 * the typed item when the button is clicked. addItem dereferences the store, so setStore must be
 * called first. On success it shows the next serial, empties the boxes, and reports when the
 * stored serial differs from the one shown or the server's answer was lost. It then asks the host
 * to reload the sales list. Store failures become messages, and the boxes keep their text.
 */
#include "stock/stockentrypanel.h"

#include "common/dates.h"
#include "common/numbers.h"
#include "display/captions.h"
#include "display/fonts.h"
#include "display/messages.h"
#include "display/twips.h"
#include "display/widgets.h"
#include "stock/stockhost.h"
#include "store/datastore.h"
#include "store/storeerror.h"

#include <QLineEdit>
#include <QPushButton>

namespace kv {

StockEntryPanel::StockEntryPanel(QWidget* parent, StockHost* host)
    : Frame(parent, QStringLiteral("Stockfrm")), m_host(host)
{
    placeTwips(this, 3240, 600, 7095, 6975);
    setTitle(TamilCaptions::text("];Nlhf;"), TamilCaptions::font(12));

    makeTamilLabel(this, QStringLiteral("Label1"), "njhlH >y.", 12, 240, 420, 1455, 255);
    m_text1 = makeTextBox(this, QStringLiteral("Text1"), 1680, 360, 5175, 375, 12);
    // Text1 only displays a serial number; the store assigns the one actually used.
    m_text1->setEnabled(false);
    makeTamilLabel(this, QStringLiteral("Label2"), "nghUspd; ngaH", 12, 240, 1140, 1815, 255);
    m_text2 = makeTextBox(this, QStringLiteral("Text2"), 2160, 1080, 4695, 375, 12);
    makeTamilLabel(this, QStringLiteral("Label3"), ">Uf;Fk; nghUl;fspd; vz;zpf;if", 12, 240, 1860, 4095, 255);
    m_text3 = makeTextBox(this, QStringLiteral("Text3"), 4080, 1800, 2775, 375, 12);
    makeTamilLabel(this, QStringLiteral("Label4"), "nghUspd; $ba tpw;gid tpiy", 12, 240, 2580, 3495, 255);
    m_text4 = makeTextBox(this, QStringLiteral("Text4"), 3840, 2520, 3015, 375, 12, Qt::AlignRight);
    makeTamilLabel(this, QStringLiteral("Label5"), "nghUspd; nfhs;tpiy", 12, 240, 3300, 2775, 255);
    m_text5 = makeTextBox(this, QStringLiteral("Text5"), 2760, 3240, 4095, 375, 12, Qt::AlignRight);
    // The cost price is written in the light grey of scroll bars.
    QPalette grey = m_text5->palette();
    grey.setColor(QPalette::Text, QColor(200, 200, 200));
    m_text5->setPalette(grey);

    QPushButton* stockadd = makeButton(this, QStringLiteral("stockadd"), 4680, 6360, 2055, 375);
    setCaption(stockadd, "NrHj;Jf;nfhs;", 12);
    connect(stockadd, &QPushButton::clicked, this, &StockEntryPanel::addItem);
}

void StockEntryPanel::showNextSerial(qint64 serial) { m_text1->setText(QString::number(serial)); }

void StockEntryPanel::addItem()
{
    try {
        DataStore& store = *m_store;
        // The serial number comes from the counter inside the storing transaction: another till may
        // have added an item since this one's number was shown.
        const AddedStockItem added = store.addStockItem({m_text2->text(), m_text3->text(), m_text4->text(),
                                                         m_text5->text(), dateText(Clock::current().now().date())});
        // Read before showNextSerial overwrites it, so the number the user saw can be compared
        // with the one stored.
        const QString shown = m_text1->text();
        showNextSerial(added.nextSerial);
        // The boxes are cleared only after the store returns; on any exception they keep the typed
        // item, as the failure messages say.
        m_text2->clear();
        m_text3->clear();
        m_text4->clear();
        m_text5->clear();
        // For example, 41 shown but 42 stored reports that 41 was taken; a lost answer is reported
        // only when the two serials agree.
        if (leadingNumber(shown) != double(added.serial))
            MessageService::current().show(
                QStringLiteral("Serial number %1 was taken by another till in the meantime; this item was stored "
                               "under serial number %2.")
                    .arg(shown, QString::number(added.serial)),
                kAppTitle, MessageIcon::Information);
        else if (added.answerWasLost)
            MessageService::current().show(
                QStringLiteral("The connection to the server was lost as the item was stored; the server, asked "
                               "again, holds it: it was added as serial number %1.")
                    .arg(added.serial),
                kAppTitle, MessageIcon::Information);
        // Runs only after a successful store, once any message has been shown.
        m_host->AddList();
    } catch (const SaveNotStored& e) {
        MessageService::current().show(
            QStringLiteral("The item was not added: %1.\nThe boxes still hold it; add it again.").arg(e.message()),
            QStringLiteral("Error"), MessageIcon::Critical);
    } catch (const SaveOutcomeUnknown& e) {
        // The item may or may not be stored, so the boxes are left as they are and nothing is
        // reloaded.
        MessageService::current().show(
            QStringLiteral("It is not known whether the item was added: %1.").arg(e.message()), QStringLiteral("Error"),
            MessageIcon::Critical);
    } catch (const StoreError& e) {
        // A value the store refuses is the user's to correct; a right or the server's state is not.
        if (dynamic_cast<const DataBeingReplaced*>(&e))
            MessageService::current().show(e.message(), QStringLiteral("Error"), MessageIcon::Critical);
        else if (e.code() == StoreError::NoPermission)
            MessageService::current().show(QStringLiteral("The item was not added: %1.").arg(e.message()),
                                           QStringLiteral("Error"), MessageIcon::Critical);
        else
            MessageService::current().show(QStringLiteral("Please Re-Check Details"), QStringLiteral("Error"));
    }
}

}  // namespace kv
