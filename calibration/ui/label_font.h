// The Config Load and Image Load dialogs' caption above their entry.
#ifndef CALIBRATION_LABEL_FONT_H
#define CALIBRATION_LABEL_FONT_H

#include <QLabel>

#include <algorithm>

namespace calibtool {

// The labels' own font: 20 pixels high.
inline void setLabelFont(QLabel* label)
{
    if (!label)
        return;
    QFont font = label->font();
    font.setPixelSize(20);
    label->setFont(font);
    label->resize(std::max(label->width(), label->sizeHint().width()), std::max(label->height(), label->sizeHint().height()));
}

}  // namespace calibtool

#endif
