/*
 * kxmarker.h - exports of the kxmarker library beyond the camera-geometry core
 * (kxcore.h), which it also exports.
 */
#ifndef KXMARKER_H
#define KXMARKER_H

#include "kxcore.h"

#endif /* KXMARKER_H */
