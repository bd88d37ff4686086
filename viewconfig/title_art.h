// The program's title artwork and icon, drawn at start-up.
#ifndef PLANSMITH_TITLE_ART_H
#define PLANSMITH_TITLE_ART_H

#include <QIcon>
#include <QImage>

namespace plansmith {

// 262 x 72 pixels, 24-bit, on white (the title picture's transparent colour).
QImage titleBitmap();
QIcon programIcon();

}  // namespace plansmith

#endif
