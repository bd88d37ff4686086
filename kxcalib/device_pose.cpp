// The display unit's camera pose convention.
#include <cmath>

#include "kxcalib.h"

KX_API void kxGetOVLCoordinate(KxCameraParam* camera)
{
    if (camera == nullptr)
        return;
    const float t = static_cast<float>(camera->TiltAngle * 0.017453);
    const float r = static_cast<float>(camera->RotateAngle * 0.017453);
    const float p = static_cast<float>(camera->PanAngle * 0.017453);
    camera->CamTransY = -camera->CamTransY;
    camera->CamHeight = -camera->CamHeight;

    const float sinT = std::sin(t), cosT = std::cos(t);
    const float sinR = std::sin(r), cosR = std::cos(r);
    const float sinP = std::sin(p), cosP = std::cos(p);
    const float l = sinP * cosR * cosT + sinT * sinR;
    const float d = sinP * sinR * cosT - cosR * sinT;
    const float h = cosP * cosT;

    // The unit measures tilt from the vertical: an upright camera (l and d
    // both 0) gives an infinite quotient and so 90 degrees.
    const float quotient = std::sqrt(h * h / (l * l + d * d));
    camera->TiltAngle = static_cast<float>(std::atan2(quotient, 1.0f) * 57.29578);
    camera->RotateAngle = static_cast<float>(std::atan2(sinP, cosP * sinT) * 57.29578);
    camera->PanAngle = static_cast<float>(std::atan2(-l, -d) * 57.29578);
}
