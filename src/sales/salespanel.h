#pragma once
// The sales panel: one bill being composed.

#include "frame.h"

namespace kv {

class SalesPanel : public Frame {
    Q_OBJECT
public:
    explicit SalesPanel(QWidget* parent);
};

}  // namespace kv
