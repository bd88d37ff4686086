// Every core export that takes a pointer refuses a null one: it returns
// without touching its outputs (a float result is 0) and prints nothing. A
// matrix record whose row array is null counts as a null matrix.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kxcore.h"
#include "matrix.h"

namespace {

// Exactly representable as a float and never computed with, so == is a reliable test for "not
// written". It also differs from the 0 that a refused float call returns.
constexpr float kUntouched = 123.0f;

// Serves as operand and as guarded output. The constructor and untouched() must agree on the
// pattern, 2 on the diagonal and kUntouched elsewhere; changing one without the other fails the
// checks on unwritten matrices.
struct Mat3 {
    KxMat* m = kx::createMat(3, 3);
    Mat3()
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m->values[i][j] = i == j ? 2.0f : kUntouched;
    }
    ~Mat3() { kxReleaseMat(&m); }
    // A copy would hold the same pointer, and both destructors would release it.
    Mat3(const Mat3&) = delete;
    Mat3& operator=(const Mat3&) = delete;
    bool untouched() const
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (m->values[i][j] != (i == j ? 2.0f : kUntouched))
                    return false;
        return true;
    }
};

TEST(NullArguments, CoreExportsRefuseThemAndWriteNothing)
{
    // Value-initialisation zeroes the fields not set below. The cases that null some other
    // argument pass this camera, so the refusal has to come from that argument.
    KxCameraParam camera{};
    camera.f = 1.0f;
    camera.mu = camera.mv = 100.0f;
    camera.cx = 320.0f;
    camera.cy = 240.0f;
    camera.k[0] = 1.0f;
    camera.d[1] = 1.0f;
    const float point[2] = {400.0f, 300.0f};
    float out[2] = {kUntouched, kUntouched};
    // Captures by reference, so it reads the values as they stand after the export has run.
    auto outUntouched = [&] { return out[0] == kUntouched && out[1] == kUntouched; };

    Mat3 a, b, c;
    // The dimensions agree with the other 3 x 3 operands, leaving the null row array as the reason
    // to refuse. A dimension message on stdout would fail the case.
    KxMat hollow{nullptr, 3, 3};
    // 7 lies outside the row range 0 to 2, so a genuine pivot cannot be mistaken for the initial
    // value.
    int32_t pivot[3] = {7, 7, 7};
    float sign = kUntouched;
    // kxDecomposeLU has three outputs, and when one of them is null the others must stay unwritten
    // too, so all are checked together.
    auto luUntouched = [&] {
        return c.untouched() && pivot[0] == 7 && pivot[1] == 7 && pivot[2] == 7 && sign == kUntouched;
    };
    // kxSolveLU works in place on b, which makes this both input and output.
    float rhs[3] = {kUntouched, kUntouched, kUntouched};
    auto rhsUntouched = [&] { return rhs[0] == kUntouched && rhs[1] == kUntouched && rhs[2] == kUntouched; };

    struct Case {
        const char* name;
        std::function<bool()> refused;  // calls the export; true when nothing was written
    };
    // Each case nulls one argument and keeps the others usable. Where the null argument is the
    // output there is nothing to inspect, so the lambda returns true and the case rests on the
    // call returning silently. The targets are shared and not reset between cases, so a stray
    // write can fail later cases as well; the first failing name points to the cause.
    const std::vector<Case> cases = {
        {"kxGetFOV camera", [&] { kxGetFOV(nullptr, 1.0f, 2.0f, out); return outUntouched(); }},
        {"kxGetFOV angle", [&] { kxGetFOV(&camera, 1.0f, 2.0f, nullptr); return true; }},
        {"kxFeatureUndistortion pixel",
         [&] { return kxFeatureUndistortion(nullptr, out, &camera) == 0.0f && outUntouched(); }},
        {"kxFeatureUndistortion ideal", [&] { return kxFeatureUndistortion(point, nullptr, &camera) == 0.0f; }},
        {"kxFeatureUndistortion camera",
         [&] { return kxFeatureUndistortion(point, out, nullptr) == 0.0f && outUntouched(); }},
        {"kxFeatureDistortion ideal", [&] { kxFeatureDistortion(nullptr, out, &camera); return outUntouched(); }},
        {"kxFeatureDistortion pixel", [&] { kxFeatureDistortion(point, nullptr, &camera); return true; }},
        {"kxFeatureDistortion camera", [&] { kxFeatureDistortion(point, out, nullptr); return outUntouched(); }},
        {"kxSetIdentityMat matrix", [&] { kxSetIdentityMat(nullptr, 1.0f); return true; }},
        {"kxSetIdentityMat values", [&] { kxSetIdentityMat(&hollow, 1.0f); return true; }},
        {"kxMultiplyMat left", [&] { kxMultiplyMat(nullptr, c.m, b.m); return c.untouched(); }},
        {"kxMultiplyMat result", [&] { kxMultiplyMat(a.m, nullptr, b.m); return true; }},
        {"kxMultiplyMat right", [&] { kxMultiplyMat(a.m, c.m, nullptr); return c.untouched(); }},
        {"kxMultiplyMat left values", [&] { kxMultiplyMat(&hollow, c.m, b.m); return c.untouched(); }},
        {"kxMultiplyMat result values", [&] { kxMultiplyMat(a.m, &hollow, b.m); return true; }},
        {"kxMultiplyMat right values", [&] { kxMultiplyMat(a.m, c.m, &hollow); return c.untouched(); }},
        {"kxTransposeMat result", [&] { kxTransposeMat(nullptr, a.m); return true; }},
        {"kxTransposeMat source", [&] { kxTransposeMat(c.m, nullptr); return c.untouched(); }},
        {"kxTransposeMat result values", [&] { kxTransposeMat(&hollow, a.m); return true; }},
        {"kxTransposeMat source values", [&] { kxTransposeMat(c.m, &hollow); return c.untouched(); }},
        {"kxInverseMat result", [&] { kxInverseMat(nullptr, a.m); return true; }},
        {"kxInverseMat source", [&] { kxInverseMat(c.m, nullptr); return c.untouched(); }},
        {"kxInverseMat result values", [&] { kxInverseMat(&hollow, a.m); return true; }},
        {"kxInverseMat source values", [&] { kxInverseMat(c.m, &hollow); return c.untouched(); }},
        {"kxDecomposeLU lu", [&] { kxDecomposeLU(nullptr, a.m->values, 3, pivot, &sign); return luUntouched(); }},
        {"kxDecomposeLU a", [&] { kxDecomposeLU(c.m->values, nullptr, 3, pivot, &sign); return luUntouched(); }},
        {"kxDecomposeLU pivot",
         [&] { kxDecomposeLU(c.m->values, a.m->values, 3, nullptr, &sign); return luUntouched(); }},
        {"kxDecomposeLU sign",
         [&] { kxDecomposeLU(c.m->values, a.m->values, 3, pivot, nullptr); return luUntouched(); }},
        {"kxSolveLU b", [&] { kxSolveLU(nullptr, a.m->values, 3, pivot); return true; }},
        {"kxSolveLU lu", [&] { kxSolveLU(rhs, nullptr, 3, pivot); return rhsUntouched(); }},
        {"kxSolveLU pivot", [&] { kxSolveLU(rhs, a.m->values, 3, nullptr); return rhsUntouched(); }},
    };
    for (const Case& test : cases) {
        testing::internal::CaptureStdout();
        // The result is stored and the capture closed before any assertion, because a failure
        // message printed during the capture would be swallowed and counted as the export's
        // output.
        const bool refused = test.refused();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << test.name;
        EXPECT_TRUE(refused) << test.name;
    }
    // The cases look at c but not at a and b, which are passed as operands throughout, so one
    // check after the loop covers writes to them from all calls.
    EXPECT_TRUE(a.untouched());
    EXPECT_TRUE(b.untouched());
}

}  // namespace
