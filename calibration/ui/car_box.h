// The car box check of model 830: the car's rectangle, centred where the
// operator puts it and sized from the vehicle's width and length at the top
// view's scale, must lie inside the top view.
#ifndef CALIBRATION_CAR_BOX_H
#define CALIBRATION_CAR_BOX_H

#include "kxview.h"

// 1 when the car box leaves the view, 0 when it fits. cy, cx: the car's
// centre in output pixels; carWidth, carLength: millimetres. The box's sides
// are the car's size in pixels rounded up to a multiple of 4; a turned view
// (VIEW_FLAG_ROTATE_CCW) holds the car across. A view drawn at less than
// 1 mm per pixel (or at no usable scale) cannot be checked and counts as
// left.
int CheckCarBox(const KxMultiviewParam& record, int cy, int cx, int carWidth, int carLength);

#endif
