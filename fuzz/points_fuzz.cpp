// Any bytes as a control-point file: the reader stays inside the input and
// the camera's table, and leaves only finite numbers and a count of 0..20.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "control_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxCameraSet cameras;
    std::memset(cameras, 0, sizeof cameras);
    SetDefaultPoints(cameras);
    ReadControlPointText(CAMERA_LEFT, reinterpret_cast<const char*>(data), size, cameras);
    const KxCameraParam& left = cameras[CAMERA_LEFT];
    if (left.pointCount < 0 || left.pointCount > KX_MAX_POINTS)
        __builtin_trap();
    for (int i = 0; i < KX_MAX_POINTS; ++i)
        for (int v = 0; v < 2; ++v)
            if (!std::isfinite(left.imagePoints[i][v]) || !std::isfinite(left.worldPoints[i][v]))
                __builtin_trap();
    // What was read goes back out as a file and reads back the same.
    const std::string text = ControlPointText(left);
    KxCameraSet again;
    std::memset(again, 0, sizeof again);
    ReadControlPointText(CAMERA_LEFT, text.data(), text.size(), again);
    if (again[CAMERA_LEFT].pointCount != left.pointCount)
        __builtin_trap();
    MarkerTriangle first;
    MarkerTriangle second;
    PointsToTriangles(CAMERA_LEFT, cameras, &first, &second);
    return 0;
}
