#pragma once
// The program's own pictures, drawn at run time: the splash/About picture and the built-in header of
// the printed bill.

#include <QPixmap>

namespace kv {

// 424 x 222 pixels: the splash window's background and the About panel's picture.
QPixmap aboutPicture();

}  // namespace kv
