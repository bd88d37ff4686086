/*
 * Clears the four stage flags together and replaces one camera's triangle list, leaving the rest
 * of the state alone.
 */
#include "workflow_state.h"

namespace calibtool {

void WorkflowState::ResetStages()
{
    workerRunning = false;
    configLoaded = false;
    imagesLoaded = false;
    applied = false;
}

void WorkflowState::SetTriangles(int camera, const std::vector<MarkerTriangle>& list)
{
    if (camera < 0 || camera >= kViewCameras)
        return;
    triangles[static_cast<size_t>(camera)] = list;
}

}  // namespace calibtool
