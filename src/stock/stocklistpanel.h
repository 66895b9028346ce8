#pragma once
// The stock list: every stock item in a grid, and the change panel over it.

#include "frame.h"

namespace kv {

class StockListPanel : public Frame {
    Q_OBJECT
public:
    explicit StockListPanel(QWidget* parent);
};

}  // namespace kv
