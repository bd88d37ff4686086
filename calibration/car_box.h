/*
 * car_box.h - whether the car's rectangle, at a given centre and size, stays
 * inside a top view. Model 830's display unit draws the car picture at the
 * car rectangle without clipping, so its vehicle values are refused when the
 * rectangle would leave the view.
 */
#ifndef KX_CAR_BOX_H
#define KX_CAR_BOX_H

#include <cstdint>

#include "kxview.h"

/* 1 when the car box leaves the view, 0 when it fits. `cy`, `cx` are the
 * car's centre in output pixels, `carWidth` and `carLength` millimetres.
 * The car's size in pixels comes from the record's `scale` cut to an integer
 * and is rounded up to a multiple of 4, as the view library sizes it; a view
 * turned counter-clockwise is tested in its unturned frame. A record below
 * 1 mm per pixel (or without a usable scale) cannot be tested and counts as
 * outside. */
int CheckCarBox(const KxMultiviewParam* record, int32_t cy, int32_t cx, int32_t carWidth, int32_t carLength);

#endif
