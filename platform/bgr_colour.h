// Colours as the programs keep them, 0x00BBGGRR (red in the low byte),
// turned into Qt colours for drawing.
//
// Header-only on Qt Gui (target kxcolour): the window-free workflow draws
// guide lines into pictures with it, and must not link Qt Widgets.
#ifndef KXP_BGR_COLOUR_H
#define KXP_BGR_COLOUR_H

#include <QColor>

#include <cstdint>

namespace kxp {

// The opaque colour of a 0x00BBGGRR value; the top byte is ignored.
inline QColor qtColour(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

}  // namespace kxp

#endif
