/*
 * Both functions ignore their camera record: nothing is written, and the returned angle is always
 * 0.
 */
#include "pending_pose.h"
extern "C" void kxGetCameraPos(KxCameraParam*) {}
extern "C" float kxAdjustCameraPanAngle(KxCameraParam*) { return 0.0f; }
