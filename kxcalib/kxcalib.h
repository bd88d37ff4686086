/*
 * kxcalib.h - exports of the kxcalib library beyond the camera-geometry core
 * (kxcore.h), which it also exports.
 */
#ifndef KXCALIB_H
#define KXCALIB_H

#include "kxcore.h"

#endif /* KXCALIB_H */
