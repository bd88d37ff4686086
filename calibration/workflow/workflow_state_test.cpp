/*
 * Checks the defaults of the workflow state, its reset and its triangle setter. Each test builds
 * its own WorkflowState, so they can run in any order.
 */
#include "workflow_state.h"

#include <gtest/gtest.h>

namespace calibtool {
namespace {

TEST(WorkflowStateTest, StartsAtTheFirstStageWithoutTriangles)
{
    WorkflowState state;
    EXPECT_FALSE(state.workerRunning);
    EXPECT_FALSE(state.configLoaded);
    EXPECT_FALSE(state.imagesLoaded);
    EXPECT_FALSE(state.applied);
    for (const auto& list : state.triangles)
        EXPECT_TRUE(list.empty());
    // The camera records are the configuration's, not a copy.
    EXPECT_EQ(&state.cameras()[0], &state.preview.config.cameraSet[0]);
}

TEST(WorkflowStateTest, ResetStagesClearsEveryStageAndKeepsTheTriangles)
{
    WorkflowState state;
    // Set all flags first, as they start out false and a reset that missed one would otherwise go
    // unnoticed.
    state.workerRunning = state.configLoaded = state.imagesLoaded = state.applied = true;
    state.SetTriangles(2, {MarkerTriangle{1, 2, 3, 4, 5, 6}});
    state.ResetStages();
    EXPECT_FALSE(state.workerRunning);
    EXPECT_FALSE(state.configLoaded);
    EXPECT_FALSE(state.imagesLoaded);
    EXPECT_FALSE(state.applied);
    ASSERT_EQ(state.triangles[2].size(), 1u);
}

TEST(WorkflowStateTest, TrianglesGoToTheirCameraAndOthersAreIgnored)
{
    WorkflowState state;
    const MarkerTriangle first{200, 300, 100, 300, 150, 250};
    const MarkerTriangle second{550, 300, 550, 200, 600, 250};
    // Camera n gets n + 1 triangles, so a list stored under the wrong camera shows up in the size
    // check.
    for (int camera = 0; camera < kViewCameras; ++camera)
        state.SetTriangles(camera, std::vector<MarkerTriangle>(static_cast<size_t>(camera) + 1, first));
    // One index just below the range and one just past it. `second` differs from `first`, so a
    // stray write would also show in the element check.
    state.SetTriangles(-1, {second});
    state.SetTriangles(kViewCameras, {second});
    for (int camera = 0; camera < kViewCameras; ++camera) {
        ASSERT_EQ(state.triangles[camera].size(), static_cast<size_t>(camera) + 1) << camera;
        EXPECT_EQ(state.triangles[camera][0], first) << camera;
    }
    // An empty list is stored like any other, which is how a camera's triangles are cleared.
    state.SetTriangles(1, {});
    EXPECT_TRUE(state.triangles[1].empty());
}

}  // namespace
}  // namespace calibtool
