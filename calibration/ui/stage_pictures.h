// The main dialog's pictures, drawn rather than loaded: the workflow buttons'
// faces by stage, the camera placeholder, the background and the icon.
// Pictures are numbered as the stage table of the main dialog numbers them.
#ifndef CALIBRATION_STAGE_PICTURES_H
#define CALIBRATION_STAGE_PICTURES_H

#include <QImage>
#include <QSize>

namespace calibtool {

enum : int {
    PICTURE_ICON = 128,
    PICTURE_BACKGROUND = 143,
    PICTURE_PLACEHOLDER = 152,
};

// A button face (pictures 141-151 and 162-164) at the given size; a null
// image for a number without a picture.
QImage ButtonFacePicture(int picture, QSize size);
// The picture shown in a camera view's place while no image is loaded.
QImage PlaceholderPicture(QSize size);
// The window's background; RGB(220, 220, 220) counts as transparent.
QImage BackgroundPicture(QSize size);
QImage IconPicture(int size);

}  // namespace calibtool

#endif
