#pragma once
// The About panel: the program's picture and how to reach its makers.

#include "display/frame.h"

namespace kv {

class AboutPanel : public Frame {
    Q_OBJECT
public:
    explicit AboutPanel(QWidget* parent);
};

}  // namespace kv
