// Lens-plane helpers shared by the marker detectors.
#include "marker_geometry.h"

#include <cmath>

namespace kx {

float pixelsAcrossLine(const KxCameraParam* camera, const float p[2], const float q[2])
{
    const float dx = q[0] - p[0], dy = q[1] - p[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    // A step of about one pixel near the image centre.
    const float step = camera->mu != 0.0f ? 1.0f / camera->mu : 0.0f;
    if (!(length > 0.0f) || !(step > 0.0f) || !std::isfinite(step))
        return 0.0f;
    const float mid[2] = {(p[0] + q[0]) * 0.5f, (p[1] + q[1]) * 0.5f};
    const float moved[2] = {mid[0] - dy / length * step, mid[1] + dx / length * step};
    float a[2], b[2];
    kxFeatureDistortion(mid, a, camera);
    kxFeatureDistortion(moved, b, camera);
    const float pixels = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]));
    return std::isfinite(pixels) ? pixels / step : 0.0f;
}

}  // namespace kx
