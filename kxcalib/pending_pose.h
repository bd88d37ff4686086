// Placeholders for the core's pose functions until they are merged; removed
// then.
#ifndef KX_PENDING_POSE_H
#define KX_PENDING_POSE_H
#include "kxcore.h"
extern "C" void kxGetCameraPos(KxCameraParam* camera);
extern "C" float kxAdjustCameraPanAngle(KxCameraParam* camera);
#endif
