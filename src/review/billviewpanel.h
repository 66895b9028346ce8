#pragma once
// The bill viewer: one saved bill at a time, looked up by number or stepped through.

#include "frame.h"

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class BillHost;
class Denter;
class Lin;

class BillViewPanel : public Frame {
    Q_OBJECT
public:
    BillViewPanel(QWidget* parent, BillHost* host);

    std::array<Lin*, 12> lines{};  // Lin13 to Lin24
    QLabel* lblbillbuyer;
    QLineEdit* txtbillno;
    QLabel* lblbilldate;
    QLabel* lblbillGTOTAL;
    QPushButton* cmdbillBACK;
    QLabel* lblbillno1;
    QPushButton* cmdbillNEXT;
    Denter* denter2;  // never opened
};

}  // namespace kv
