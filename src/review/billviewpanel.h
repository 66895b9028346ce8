#pragma once
// The bill viewer: one saved bill at a time, looked up by number or stepped through.

#include "frame.h"

namespace kv {

class BillViewPanel : public Frame {
    Q_OBJECT
public:
    explicit BillViewPanel(QWidget* parent);
};

}  // namespace kv
