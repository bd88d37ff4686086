// Internal shape error of the pose searches (not exported).
#ifndef KX_POSE_ADJUST_H
#define KX_POSE_ADJUST_H

#include "kxcore.h"

namespace kx {

/* Sum over the camera's usable pairs (at most 20; image points that were not
 * found are left out) of the squared distance between the mean-centred ground
 * points of its image points under the given pose (angles in degrees,
 * position in mm) and its mean-centred world points. 0 without pairs; NaN if
 * the projection cannot be allocated. The record is not changed. */
float kxEvalPoseError(const KxCameraParam* camera, float tilt, float pan, float rotate, float x, float y,
                      float z);

/* One step of a search walk: which neighbour replaces the current value. A
 * neighbour counts only when its error is strictly below the current one, so
 * NaN and infinite errors never move a search; between two better neighbours
 * the lower error wins and a tie goes to the decrease. */
enum class SearchMove { None, Decrease, Increase };
SearchMove chooseSearchMove(float current, float decreased, float increased);

}  // namespace kx

#endif
