#include "preview_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "float_to_int.h"
#include "kxview.h"
#include "messages.h"
#include "modal.h"
#include "vehicle_models.h"

namespace {

// A record name fills its 20 bytes without a terminator when it is that long.
std::string recordName(const char (&name)[20])
{
    return std::string(name, strnlen(name, sizeof name));
}

// The records CreateViews makes an object for: a record the file held, and
// for a top view at least 1 mm per pixel, which the view library needs.
bool buildsTopView(const KxMultiviewParam& view)
{
    return view.valid == 1 && view.scale >= 1.0f;
}

bool buildsSingleView(const KxSingleviewParam& view)
{
    return view.valid == 1;
}

// A record's value under the name the refusals give it.
struct NamedValue {
    std::string name;
    float value;
};

// "name = NaN" (or +infinity, -infinity) for the first value that is not a
// finite number; empty when every value is finite.
std::string firstNonFinite(const std::vector<NamedValue>& values)
{
    for (const NamedValue& v : values) {
        if (std::isfinite(v.value))
            continue;
        return v.name + " = " + (std::isnan(v.value) ? "NaN" : v.value > 0.0f ? "+infinity" : "-infinity");
    }
    return {};
}

void addTerms(std::vector<NamedValue>* values, const char* name, const float* terms, int count)
{
    for (int i = 0; i < count; ++i)
        values->push_back({std::string(name) + "[" + std::to_string(i) + "]", terms[i]});
}

// The lens and pose values every projection of the camera is computed with.
// The detection area's values are left to the detector, whose checks refuse
// them by themselves.
std::string cameraNonFinite(const KxCameraParam& c)
{
    std::vector<NamedValue> values = {{"f", c.f}, {"mu", c.mu}, {"mv", c.mv}, {"cx", c.cx}, {"cy", c.cy}};
    addTerms(&values, "k", c.k, 5);
    addTerms(&values, "d", c.d, 9);
    values.insert(values.end(), {{"CamTransX", c.CamTransX},
                                 {"CamTransY", c.CamTransY},
                                 {"CamHeight", c.CamHeight},
                                 {"TiltAngle", c.TiltAngle},
                                 {"PanAngle", c.PanAngle},
                                 {"RotateAngle", c.RotateAngle},
                                 {"worldOriginX", c.worldOriginX},
                                 {"worldOriginY", c.worldOriginY}});
    return firstNonFinite(values);
}

std::string topViewNonFinite(const KxMultiviewParam& v)
{
    return firstNonFinite(
        {{"frontFov", v.frontFov}, {"rearFov", v.rearFov}, {"blendWidth", v.blendWidth}, {"scale", v.scale}});
}

std::string singleViewNonFinite(const KxSingleviewParam& v)
{
    return firstNonFinite({{"projectionAngle", v.projectionAngle},
                           {"perspectiveX", v.perspectiveX},
                           {"perspectiveY", v.perspectiveY},
                           {"offsetX", v.offsetX},
                           {"offsetY", v.offsetY},
                           {"rotation", v.rotation},
                           {"scaleX", v.scaleX},
                           {"scaleY", v.scaleY},
                           {"shearX", v.shearX},
                           {"shearY", v.shearY},
                           {"splitGap", v.splitGap}});
}

// "<what> is W x H pixels (P); the preview shows views of at most ..." for
// a view whose output does not fit the engine's buffers, with the bound of
// the check that refuses it: the largest frame's pixels, or for a view of
// no more pixels whose padded rows outgrow the buffers, their bytes.
std::string beyondEngineText(const std::string& what, int32_t width, int32_t height)
{
    const std::string size = what + " is " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (CheckEngineFrame(width, height) == EngineFrameCheck::TooManyBytes)
        return size + ", whose rows of 3-byte pixels padded to 4 bytes take " +
               GroupedDigits(EngineFrameBytes(width, height)) + " bytes; the preview holds views of at most " +
               GroupedDigits(KX_ENGINE_BUFFER_SIZE) + " bytes.";
    return size + " (" + GroupedDigits(int64_t(width) * int64_t(height)) +
           "); the preview shows views of at most " + GroupedDigits(KX_FRAME_MAX_PIXELS) + " pixels.";
}

// Why the Preview cannot show a view of this size; empty when it can.
std::string viewSizeRefusal(const std::string& record, int32_t width, int32_t height)
{
    char text[200];
    if (width < 1 || height < 1)
        std::snprintf(text, sizeof text, "%s is %d x %d pixels; the preview shows views of at least 1 x 1 pixel.",
                      record.c_str(), width, height);
    else if (!EngineFrameFits(width, height))
        return beyondEngineText(record, width, height);
    else if (width > KX_VIEW_MAX_SIDE || height > KX_VIEW_MAX_SIDE)
        std::snprintf(text, sizeof text,
                      "%s is %d x %d pixels; the preview shows views of at most %d pixels in width and in height.",
                      record.c_str(), width, height, KX_VIEW_MAX_SIDE);
    else
        return {};
    return text;
}

// The four cameras take part together: Image Load reads all four pictures,
// the engine keeps each at the FRONT camera's size, the marker search is set
// up with the FRONT camera's size for every camera the calibration type lets
// take part (all four with "FULL_TOPVIEW", which every Image Load offers),
// and the top views read all four at camera record 0's size. A camera of
// another size would be read at the wrong size or not at all. Names every
// camera with its size when they differ; empty when they share one.
std::string cameraSizesDiffer(const KxCameraSet& cameras)
{
    const KxCameraParam& front = cameras[CAMERA_FRONT];
    bool differ = false;
    for (int k = 0; k < 4; ++k)
        differ = differ || cameras[k].ssize_width != front.ssize_width || cameras[k].ssize_height != front.ssize_height;
    if (!differ)
        return {};
    std::string text = "The cameras take pictures of different sizes: ";
    for (int k = 0; k < 4; ++k) {
        char camera[100];
        std::snprintf(camera, sizeof camera, "the %s camera (record %d) of %d x %d pixels", kCameraMessageNames[k],
                      TLV_CAMERA_FRONT + k, cameras[k].ssize_width, cameras[k].ssize_height);
        text += std::string(k == 0 ? "" : k == 3 ? " and " : ", ") + camera;
    }
    return text + "; the views and the marker search take the pictures of all four cameras at one size.";
}

std::string viewGeometryRefusal(const std::string& record, const std::string& nonFinite)
{
    if (nonFinite.empty())
        return {};
    return record + " has " + nonFinite + "; the tool takes only finite numbers for a view's geometry.";
}

// What the view library's Init refused, by its answer, in the operator's
// words.
std::string viewInitRefusalReason(int answer)
{
    switch (answer) {
    case KX_ERR_NULL:
        return "its record or its camera's record is missing";
    case KX_ERR_ALLOC:
        return "the view or its camera's pictures are not 1 to " + std::to_string(KX_VIEW_MAX_SIDE) +
               " pixels in width and in height, or memory ran out";
    case KX_ERR_HANDLE:
        return "it holds a value the view library cannot build from (a scale below 1 or not finite, or a lens or "
               "pose value that is not a finite number), or its object was made without memory";
    default:
        return "the view library answered " + std::to_string(answer);
    }
}

// A span of a car rectangle from the file: its sides may lie further apart
// than an int holds (-2 .. 2147483647). Taken in 64 bits, a span beyond the
// view library's int arguments becomes the widest one; the view clips the
// picture to its own size either way, and only "Manual Fitting" reads it.
int32_t rectangleSpan(int32_t from, int32_t to)
{
    const int64_t span = int64_t(to) - int64_t(from);
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(span, std::numeric_limits<int32_t>::min()),
                                                   std::numeric_limits<int32_t>::max()));
}

bool isRearView(int32_t viewId)
{
    return viewId == VIEW_REAR || viewId == VIEW_REAR_FULL || viewId == VIEW_REAR_CORNER;
}

// A view coordinate as a whole pixel, rounded half away from zero; not
// finite when the view cannot show the point (so it is never taken for a
// separator or a pixel).
float wholePixel(float v)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (!std::isfinite(v) || std::fabs(v) > 1.0e9f)
        return nan;
    return static_cast<float>(kx::roundOr(v, 0));
}

}  // namespace

const int kPreviewIconButtons[8] = {IDC_PREVIEW_UP,      IDC_PREVIEW_DOWN,     IDC_PREVIEW_LEFT,
                                    IDC_PREVIEW_RIGHT,   IDC_PREVIEW_ZOOM_IN,  IDC_PREVIEW_ZOOM_OUT,
                                    IDC_PREVIEW_ROTATE_PLUS, IDC_PREVIEW_ROTATE_MINUS};

bool ModelHasViews(int32_t modelNumber)
{
    const VehicleModel* row = FindVehicleModel(modelNumber);
    return row && row->hasViews;
}

PreviewLayout ComputePreviewLayout(int panelRight, int panelTop, int windowWidth, int a, int b)
{
    PreviewLayout l;
    int c = panelRight + (windowWidth - panelRight) / 2;
    c = std::max(c, panelRight + a / 2 + 60);
    const int L = c - a / 2;
    const int T = panelTop + 60;
    l.canvasLeft = L;
    l.canvasTop = T;
    l.canvasWidth = a;
    l.canvasHeight = b;
    const int buttons[8][2] = {
        {c - 25, T - 60},             // UP
        {c - 25, T + b + 10},         // DOWN
        {L - 60, T - 25 + b / 2},     // <--
        {L + a + 10, T - 25 + b / 2}, // -->
        {L + a - 50, T + b + 10},     // zoom+
        {L + a + 10, T + b + 10},     // zoom-
        {L, T + b + 10},              // rotate+
        {L - 60, T + b + 10},         // rotate-
    };
    std::memcpy(l.buttons, buttons, sizeof buttons);
    l.scrollWidth = L + a + 60;
    l.scrollHeight = T + b + 60;
    return l;
}

std::string ConfigurationBeyondLimits(const KxVehicleConfig& config)
{
    if (!ModelHasViews(config.modelNumber))
        return {};
    char text[200];
    for (int k = 0; k < 4; ++k) {
        const KxCameraParam& camera = config.cameraSet[k];
        const int32_t width = camera.ssize_width, height = camera.ssize_height;
        if (!CameraPictureFits(width, height)) {
            std::string rule;
            if (width < 1 || height < 1)
                rule = "; the tool takes camera pictures of at least 1 x 1 pixel.";
            else if (width > KX_FRAME_MAX_PIXELS / height)
                rule = " (" + GroupedDigits(int64_t(width) * int64_t(height)) +
                       "); the tool takes camera pictures of at most " + GroupedDigits(KX_FRAME_MAX_PIXELS) +
                       " pixels.";
            else
                rule = "; the tool takes camera pictures of at most " + std::to_string(KX_VIEW_MAX_SIDE) +
                       " pixels in width and in height.";
            std::snprintf(text, sizeof text, "The %s camera (record %d) takes pictures of %d x %d pixels",
                          kCameraMessageNames[k], TLV_CAMERA_FRONT + k, width, height);
            return text + rule;
        }
        const std::string nonFinite = cameraNonFinite(camera);
        if (!nonFinite.empty()) {
            std::snprintf(text, sizeof text,
                          "The %s camera (record %d) has %s; the tool takes only finite numbers for a camera's "
                          "lens and pose.",
                          kCameraMessageNames[k], TLV_CAMERA_FRONT + k, nonFinite.c_str());
            return text;
        }
    }
    const std::string sizes = cameraSizesDiffer(config.cameraSet);
    if (!sizes.empty())
        return sizes;
    const int tops = std::min<int>(std::max(config.topviewCount, 0), KX_TOP_VIEW_COUNT);
    for (int i = 0; i < tops; ++i) {
        const KxMultiviewParam& view = config.topViews[i];
        if (!buildsTopView(view))
            continue;
        const std::string record = "The top view \"" + recordName(view.name) + "\" (record " +
                                   std::to_string(TLV_AVM2D_TOP + view.viewId) + ")";
        std::string refusal = viewSizeRefusal(record, view.width, view.height);
        if (refusal.empty())
            refusal = viewGeometryRefusal(record, topViewNonFinite(view));
        if (!refusal.empty())
            return refusal;
    }
    const int singles = std::min<int>(std::max(config.singleviewCount, 0), KX_SINGLE_VIEW_COUNT);
    for (int i = 0; i < singles; ++i) {
        const KxSingleviewParam& view = config.singleViews[i];
        if (!buildsSingleView(view))
            continue;
        const std::string record = "The single view \"" + recordName(view.name) + "\" (record " +
                                   std::to_string(TLV_VIEW_FRONT + view.viewId) + ")";
        std::string refusal = viewSizeRefusal(record, view.width, view.height);
        if (refusal.empty())
            refusal = viewGeometryRefusal(record, singleViewNonFinite(view));
        if (!refusal.empty())
            return refusal;
    }
    return {};
}

PreviewWindowPlace PlacePreviewWindow(int areaLeft, int areaTop, int areaWidth, int areaHeight, const int frame[4])
{
    PreviewWindowPlace place;
    const int width = std::clamp(areaWidth, 0, 1280);
    const int height = std::clamp(areaHeight, 0, 900);
    // On a desktop at the origin this is (right / 2 - 640, bottom / 2 - 450).
    place.frameLeft = areaLeft + (std::max(areaWidth, 0) - width) / 2;
    place.frameTop = areaTop + (std::max(areaHeight, 0) - height) / 2;
    place.clientWidth = std::max(width - frame[0] - frame[2], 1);
    place.clientHeight = std::max(height - frame[1] - frame[3], 1);
    return place;
}

PreviewState::PreviewState()
{
    ResetViewState();
}

PreviewState::~PreviewState()
{
    ReleaseViews();
    DestroyEngine();
}

int PreviewState::StartEngine()
{
    if (!engine) {
        ViewEngineOwner owner;
        owner.frameRendered = [this]() { OnFrameRendered(); };
        owner.calibrationError = [this](const std::string& text, const std::string& caption) {
            ShowEngineMessage(text, caption);
        };
        owner.calibrated = [this](int code) {
            if (calibrated)
                calibrated(code);
        };
        owner.viewRefused = [this](int answer) { OnViewRefused(answer); };
        owner.debugOutput = [this](const char* text) {
            if (debugSink)
                debugSink(text);
            else
                std::fputs(text, stderr);
        };
        engine = CreateViewEngine(owner);
        if (!engine)
            return -1;
    }
    if (StartEngineThread(engine) != 0) {
        calibtool::ShowMessage("Thread creation failed!", kxp::MsgIcon::Warning, true, messageOwner);
        return -1;
    }
    return 0;
}

void PreviewState::DestroyEngine()
{
    if (!engine)
        return;
    UnbindEngineViews(engine);
    StopEngineThread(engine);
    DestroyViewEngine(engine);
    engine = nullptr;
}

void PreviewState::ShowEngineMessage(const std::string& text, const std::string& caption)
{
    kxp::messageBox(text, caption, kxp::MsgIcon::Error, kxp::MsgButtons::Ok, false, messageOwner);
}

void PreviewState::OnFrameRendered()
{
    displayStale = 1;
    if (window)
        window->FrameRendered();
}

// The view library would not build the shown view from its record: the
// display goes black rather than keep an older picture, and the operator is
// told why there is none.
void PreviewState::OnViewRefused(int answer)
{
    if (currentIndex < 0)
        return;
    const bool top = currentKind == 1;
    DibImage& display = top ? topViewDisplay : singleViewDisplay;
    display.ClearToBlack();
    ++displayGeneration;
    const std::string name =
        top ? recordName(config.topViews[currentIndex].name) : recordName(config.singleViews[currentIndex].name);
    const int32_t width = top ? config.topViews[currentIndex].width : config.singleViews[currentIndex].width;
    const int32_t height = top ? config.topViews[currentIndex].height : config.singleViews[currentIndex].height;
    char text[200];
    std::snprintf(text, sizeof text, "The view \"%s\" (%d x %d pixels) could not be built: ", name.c_str(), width,
                  height);
    calibtool::ShowMessage(text + viewInitRefusalReason(answer) + "; the preview shows no picture for it.",
                           kxp::MsgIcon::Warning, true, messageOwner);
}

void PreviewState::ReleaseViewObjects()
{
    // The engine renders through the handles it is bound to: it lets go of
    // them before they are freed.
    UnbindEngineViews(engine);
    for (KxHandle*& handle : topHandles)
        kxMultiviewRelease(&handle);
    for (KxHandle*& handle : singleHandles)
        kxSingleviewRelease(&handle);
}

void PreviewState::ReleaseViews()
{
    ReleaseViewObjects();
    config.carPicture.pixels.clear();
    config.carPicture.pixels.shrink_to_fit();
    config.overlayPicture.pixels.clear();
    config.overlayPicture.pixels.shrink_to_fit();
}

void PreviewState::LinkPgsBuffers()
{
    config.pgs.worldPoints = &pgsWorldPoints[0][0];
    config.pgs.imagePoints = &pgsImagePoints[0][0];
}

void PreviewState::ResetViewState()
{
    listIndex = -1;
    currentKind = -1;
    currentIndex = -1;
    currentViewId = -1;
    currentTop = nullptr;
    currentSingle = nullptr;
    pgsLinesShown = 0;
    pgsPointsCurrent = PgsPointsCurrent{};
    pgsRefusalTold_.clear();
    displayStale = 0;
    for (KxHandle*& handle : topHandles)
        handle = nullptr;
    for (KxHandle*& handle : singleHandles)
        handle = nullptr;
    config.Reset();
    std::memset(pgsWorldPoints, 0, sizeof pgsWorldPoints);
    std::memset(pgsImagePoints, 0, sizeof pgsImagePoints);
    LinkPgsBuffers();
    overlayViewCount = 0;
    // The list goes with the configuration: no item may lead to a record
    // that is no longer there.
    viewNames.clear();
    listEntries.clear();
    topViewDisplay.Free();
    singleViewDisplay.Free();
    ++displayGeneration;
    if (window)
        window->ViewListChanged();
}

void PreviewState::TakeConfiguration(const KxVehicleConfig& loaded)
{
    ReleaseViews();
    ResetViewState();
    config = loaded;
    LinkPgsBuffers();
    if (engine) {
        // Pictures of the previous cameras may be smaller than the new
        // cameras' images, and the operator's rig offsets and turn were made
        // for the previous rig.
        ClearEngineImages(engine);
        ResetEngineAdjustment(engine);
    }
}

int PreviewState::CreateViews()
{
    ReleaseViewObjects();
    viewNames.clear();
    listEntries.clear();
    listIndex = -1;
    if (!ModelHasViews(config.modelNumber)) {
        if (window)
            window->ViewListChanged();
        return 0;
    }
    // The reader keeps the counts within the tables; a record the file did
    // not hold stays zero (valid 0) and gets no object, nor does a top view
    // below 1 mm per pixel, which the view library cannot build.
    const int tops = std::min<int>(std::max(config.topviewCount, 0), KX_TOP_VIEW_COUNT);
    const int singles = std::min<int>(std::max(config.singleviewCount, 0), KX_SINGLE_VIEW_COUNT);
    for (int i = 0; i < tops; ++i) {
        const KxMultiviewParam& view = config.topViews[i];
        if (!buildsTopView(view))
            continue;
        topHandles[i] = kxMultiviewCreate(0);
        if (!topHandles[i])
            continue;
        viewNames.push_back(recordName(view.name));
        listEntries.push_back({1, i});
    }
    overlayViewCount = 0;
    for (int i = 0; i < singles; ++i) {
        const KxSingleviewParam& view = config.singleViews[i];
        if (!buildsSingleView(view))
            continue;
        singleHandles[i] = kxSingleviewCreate(0);
        if (!singleHandles[i])
            continue;
        viewNames.push_back(recordName(view.name));
        listEntries.push_back({0, i});
        if (view.flags & VIEW_FLAG_OVERLAY)
            ++overlayViewCount;
    }
    config.overlayPicture.loaded = 0;
    pgsLinesShown = 0;

    for (int k = 0; k < 4; ++k) {
        const KxCameraParam& c = config.cameraSet[k];
        const float pose[6] = {c.CamTransX, c.CamTransY, c.CamHeight, c.TiltAngle, c.RotateAngle, c.PanAngle};
        std::memcpy(savedPoses[k], pose, sizeof pose);
    }
    if (engine) {
        if (!engine->busy)
            SetEngineCameras(engine, config.cameraSet, savedPoses);
        UnbindEngineViews(engine);
    }
    SelectView(-1);

    // The views read 3-byte rows: a picture of another format stays for the
    // device files but would be read past its end.
    const KxPicture& car = config.carPicture;
    const int64_t carRow = PictureRowBytes(car.format, car.width);
    if (car.loaded == 1 && car.format == PICTURE_FORMAT_BGR && !car.pixels.empty() && carRow > 0 && car.height > 0 &&
        static_cast<uint64_t>(carRow) * static_cast<uint64_t>(car.height) == car.pixels.size()) {
        for (int i = 0; i < tops; ++i) {
            KxMultiviewParam& view = config.topViews[i];
            if (topHandles[i])
                kxMultiviewSetImage(topHandles[i], &view, car.width, car.height, car.pixels.data(), 0,
                                    view.carLeft, view.carTop, rectangleSpan(view.carLeft, view.carRight),
                                    rectangleSpan(view.carTop, view.carBottom));
        }
    }
    if (window)
        window->ViewListChanged();
    return ViewObjectCount();
}

int PreviewState::ViewObjectCount() const
{
    int count = 0;
    for (KxHandle* handle : topHandles)
        count += handle != nullptr;
    for (KxHandle* handle : singleHandles)
        count += handle != nullptr;
    return count;
}

int PreviewState::SetEngineImages(const CameraImage& front, const CameraImage& left, const CameraImage& right,
                                  const CameraImage& rear, std::string* refusal)
{
    if (!engine)
        return 0;
    // The views read every camera's picture at the FRONT camera's size: a
    // picture of another size would be read as if it were of that one.
    const KxCameraParam& frontCamera = config.cameraSet[CAMERA_FRONT];
    const CameraImage* const byCamera[4] = {&front, &rear, &left, &right};
    std::string why;
    for (int k = 0; k < 4; ++k) {
        const CameraImage& image = *byCamera[k];
        std::string line;
        if (image.rows.empty())
            line = std::string("The ") + kCameraMessageNames[k] + " camera's picture is missing.";
        else if (image.width != frontCamera.ssize_width || image.height != frontCamera.ssize_height)
            line = std::string("The ") + kCameraMessageNames[k] + " camera's picture is " +
                   std::to_string(image.width) + " x " + std::to_string(image.height) +
                   " pixels; the preview takes the pictures of all four cameras at the FRONT camera's size, " +
                   std::to_string(frontCamera.ssize_width) + " x " + std::to_string(frontCamera.ssize_height) + ".";
        if (!line.empty())
            why += (why.empty() ? "" : "\n") + line;
    }
    if (why.empty()) {
        const uint8_t* const images[4] = {front.rows.data(), left.rows.data(), right.rows.data(), rear.rows.data()};
        const size_t lengths[4] = {front.rows.size(), left.rows.size(), right.rows.size(), rear.rows.size()};
        if (StoreEngineImages(engine, images, lengths) == 1)
            return 1;
        why = "The preview could not take the four camera pictures.";
    }
    if (refusal)
        *refusal = why;
    return -1;
}

int PreviewState::InitCalibration()
{
    if (!engine)
        return -1;
    return engine->busy ? 0 : InitEngineCalibration(engine);
}

int PreviewState::RunCalibration(bool showErrors)
{
    return engine ? ::RunCalibration(engine, showErrors) : 0;
}

int PreviewState::ComputeParkingGuidePoints()
{
    KxPgsParam& pgs = config.pgs;
    LinkPgsBuffers();
    const KxPgsParam tried = pgs;
    const PgsComputation computation = ComputeGuideSteps(&pgs, &config.cameraSet[CAMERA_REAR]);
    pgsPointsCurrent = computation.current;
    if (computation.refusal == PgsRefusal::None) {
        pgsRefusalTold_.clear();
        return 1;
    }
    const std::string text =
        computation.refusal == PgsRefusal::Projection
            ? "The parking guide lines cannot be drawn over the rear views. " + PgsRefusalText(computation, tried, 0)
            : "The parking guide lines cannot be computed. " + PgsRefusalText(computation, tried, 0);
    if (text != pgsRefusalTold_) {
        pgsRefusalTold_ = text;
        calibtool::ShowMessage(text, kxp::MsgIcon::Error, true, messageOwner);
    }
    return 0;
}

int PreviewState::SelectView(int index)
{
    if (index < 0) {
        displayStale = 0;
        for (int i = 0; i < KX_SINGLE_VIEW_COUNT; ++i)
            if (singleHandles[i])
                kxSingleviewInit(singleHandles[i], &config.singleViews[i]);
        for (int i = 0; i < KX_TOP_VIEW_COUNT; ++i)
            if (topHandles[i])
                kxMultiviewInit(topHandles[i], &config.topViews[i]);
        return 1;
    }
    if (static_cast<size_t>(index) >= listEntries.size())
        return 0;
    // The engine renders into buffers of the largest frame's bytes: a larger
    // view cannot be shown. It is refused before anything changes, so that
    // the list, the canvas, the engine and the tuning controls stay with the
    // view still shown.
    if (!ListItemFits(index)) {
        const ViewListEntry refused = listEntries[static_cast<size_t>(index)];
        const int32_t width = refused.kind == 1 ? config.topViews[refused.index].width
                                                : config.singleViews[refused.index].width;
        const int32_t height = refused.kind == 1 ? config.topViews[refused.index].height
                                                 : config.singleViews[refused.index].height;
        calibtool::ShowMessage(beyondEngineText("The view", width, height), kxp::MsgIcon::Warning, true,
                               messageOwner);
        listIndex = ListItemOfCurrentView();
        if (window)
            window->ViewListChanged();
        return 0;
    }
    displayStale = 0;
    const ViewListEntry entry = listEntries[static_cast<size_t>(index)];
    int32_t width = 0, height = 0;
    if (entry.kind == 1) {
        KxMultiviewParam& view = config.topViews[entry.index];
        currentKind = 1;
        currentIndex = entry.index;
        currentTop = &view;
        currentViewId = view.viewId;
        width = view.width;
        height = view.height;
    } else {
        KxSingleviewParam& view = config.singleViews[entry.index];
        currentKind = 0;
        currentIndex = entry.index;
        currentSingle = &view;
        currentViewId = view.viewId;
        width = view.width;
        height = view.height;
    }
    DibImage& display = currentKind == 1 ? topViewDisplay : singleViewDisplay;
    display.Free();
    ++displayGeneration;
    if (display.Create24(width, height))
        display.ClearToBlack();
    // The engine renders only the view bound to it: a view it does not take
    // (while it is busy rendering) or a render it refuses (no camera
    // pictures) leaves this view black, and the operator hears why.
    int bound = ENGINE_BOUND;
    if (currentKind == 1) {
        KxHandle* handle = topHandles[currentIndex];
        if (engine && handle)
            bound = BindEngineTopView(engine, handle, currentTop);
    } else {
        KxHandle* handle = singleHandles[currentIndex];
        const KxPicture& overlay = config.overlayPicture;
        if (handle && (currentSingle->flags & VIEW_FLAG_OVERLAY) && overlay.loaded == 1 && !overlay.pixels.empty())
            kxSingleviewSetImage(handle, overlay.width, overlay.height, overlay.pixels.data(), 0);
        if (engine && handle)
            bound = BindEngineSingleView(engine, handle, currentSingle);
    }
    if (engine) {
        const std::string name = "The view \"" +
                                 (currentKind == 1 ? recordName(currentTop->name) : recordName(currentSingle->name)) +
                                 "\"";
        std::string notShown;
        if (bound == ENGINE_BUSY)
            notShown = name + " could not be shown: the preview was still drawing the view before it.";
        else if (bound == ENGINE_VIEW_TOO_LARGE)
            notShown = beyondEngineText(name, width, height);
        else if (bound != ENGINE_BOUND)
            notShown = name + " could not be shown: it has no view object.";
        else {
            displayStale = RenderView(engine, currentKind, currentViewId);
            if (displayStale == 0 && !engine->imagesSet)
                notShown = name + " shows no picture: the preview holds no camera pictures (Image Load gives them).";
        }
        if (!notShown.empty())
            calibtool::ShowMessage(notShown, kxp::MsgIcon::Warning, true, messageOwner);
    }
    if (window)
        window->ViewLaidOut(width, height);
    return 1;
}

bool PreviewState::ListItemFits(int item) const
{
    if (item < 0 || static_cast<size_t>(item) >= listEntries.size())
        return false;
    const ViewListEntry entry = listEntries[static_cast<size_t>(item)];
    if (entry.kind == 1)
        return EngineFrameFits(config.topViews[entry.index].width, config.topViews[entry.index].height);
    return EngineFrameFits(config.singleViews[entry.index].width, config.singleViews[entry.index].height);
}

int32_t PreviewState::ListItemOfCurrentView() const
{
    for (size_t k = 0; k < listEntries.size(); ++k)
        if (listEntries[k].kind == currentKind && listEntries[k].index == currentIndex)
            return static_cast<int32_t>(k);
    return -1;
}

void PreviewState::UpdateViewControls()
{
    PreviewControls& c = controls;
    // A model the tool does not support keeps the controls of a model
    // without any of the rules.
    const VehicleModel* model = FindVehicleModel(config.modelNumber);
    c.enabled[IDC_MANUAL_FITTING] = !model || model->OffersManualFitting();
    c.parkingLinesCheck = false;
    c.enabled[IDC_PARKING_ASSIST] = false;
    c.enabled[IDC_PARKING_LINES] = false;
    if (model && model->parkingGuideOnEveryView) {
        c.parkingLinesCheck = true;
        c.enabled[IDC_PARKING_ASSIST] = true;
    }
    c.guideLinesCheck = false;
    for (int id : {IDC_GUIDE_LINES, IDC_LOAD_OVERLAY_IMAGE, IDC_CAR_LENGTH, IDC_CAR_WIDTH, IDC_VEHICLE_POSITION,
                   IDC_MARKER_LENGTH, IDC_MASK_TYPE, IDC_FRONT_FOV, IDC_REAR_FOV, IDC_LINE_WIDTH, IDC_BLEND_WIDTH,
                   IDC_LINE_COLOR, IDC_SHOW_OVERLAY_BLEND, IDC_LOAD_CAR_IMAGE, IDC_APPLY_PICTURE})
        c.enabled[id] = false;

    if (currentKind == 1 && currentTop) {
        const KxMultiviewParam& v = *currentTop;
        c.carWidthValue = v.carWidth;
        c.carLengthValue = v.carLength;
        char position[48];
        std::snprintf(position, sizeof position, "%d, %d", kx::truncOr(v.carCenterX, 0),
                      kx::truncOr(v.carCenterY, 0));
        c.vehiclePositionText = position;
        c.markerLengthValue = v.cameras ? v.cameras[0].markerLength : 0;
        c.frontFovValue = kx::truncOr(v.frontFov, 0);
        c.rearFovValue = kx::truncOr(v.rearFov, 0);
        c.blendWidthValue = kx::truncOr(v.blendWidth, 0);
        c.lineWidthValue = v.lineWidth;
        c.maskTypeIndex = v.maskType;
        c.lineColor = v.lineColor;
        c.manualFittingCheck = (v.flags & VIEW_FLAG_CAR_RECT) != 0;
        // Like every other top-view control, the overlay blend check shows
        // the selected view's own setting.
        c.showOverlayBlendCheck = (v.flags & VIEW_FLAG_BLEND_TINT) != 0;
        for (int id : {IDC_CAR_LENGTH, IDC_CAR_WIDTH, IDC_VEHICLE_POSITION, IDC_LOAD_CAR_IMAGE, IDC_MARKER_LENGTH,
                       IDC_MASK_TYPE, IDC_SHOW_OVERLAY_BLEND})
            c.enabled[id] = true;
        // A picture still placed on the canvas (Apply AVM refreshes the
        // controls of the same view) can still be applied: only "Apply", a
        // change of view or a new load takes it off the canvas.
        if (window && window->PicturePlaced())
            c.enabled[IDC_APPLY_PICTURE] = true;
        // The properties show what they enable and render; refused (the
        // mask type "Line" on a model without it), they change nothing and
        // the values are shown here.
        if (ApplySurroundViewProperties(*this))
            return;
    } else if (currentKind == 0 && currentSingle) {
        const KxSingleviewParam& v = *currentSingle;
        c.carWidthValue = v.tread;
        c.carLengthValue = v.carLength;
        if (model && model->OffersOverlayPicture()) {
            c.enabled[IDC_LOAD_OVERLAY_IMAGE] = true;
            c.enabled[IDC_GUIDE_LINES] = true;
            if (v.flags & VIEW_FLAG_OVERLAY)
                c.guideLinesCheck = true;
        }
        if (isRearView(v.viewId)) {
            c.enabled[IDC_PARKING_LINES] = true;
            c.enabled[IDC_PARKING_ASSIST] = true;
            if (v.flags & VIEW_FLAG_PGS)
                c.parkingLinesCheck = true;
        }
    }
    if (window)
        window->ControlsChanged();
}

uint32_t SurroundLineColour(uint32_t colour)
{
    uint32_t out = colour;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t channel = (colour >> shift) & 0xFF;
        const uint32_t moved = channel == 0 ? 1 : channel == 255 ? 254 : channel;
        out = (out & ~(0xFFu << shift)) | (moved << shift);
    }
    return out;
}

bool ApplySurroundViewProperties(PreviewState& state)
{
    PreviewControls& c = state.controls;
    const int item = c.maskTypeIndex >= 0 && c.maskTypeIndex <= 2 ? c.maskTypeIndex : -1;
    const VehicleModel* model = FindVehicleModel(state.config.modelNumber);
    if (item == 2 && model && !model->lineMask) {
        calibtool::ShowMessage("This model is not supported.", kxp::MsgIcon::Error, true, state.messageOwner);
        return false;
    }
    // Which settings the mask type uses: the angles for the blending by
    // field of view, the line's width and colour for the line.
    for (int id : {IDC_CAR_WIDTH, IDC_CAR_LENGTH, IDC_VEHICLE_POSITION, IDC_LOAD_CAR_IMAGE})
        c.enabled[id] = true;
    c.enabled[IDC_FRONT_FOV] = c.enabled[IDC_REAR_FOV] = item != 0;
    c.enabled[IDC_BLEND_WIDTH] = item == 1;
    c.enabled[IDC_LINE_WIDTH] = c.enabled[IDC_LINE_COLOR] = item == 2 || item == -1;
    if (KxMultiviewParam* view = state.currentTop) {
        c.enabled[IDC_MARKER_LENGTH] = !(view->cameras && view->cameras[0].markerType == GRID);
        if (c.maskTypeIndex >= 0)
            view->maskType = c.maskTypeIndex;
        view->frontFov = static_cast<float>(static_cast<uint32_t>(c.frontFovValue));
        view->rearFov = static_cast<float>(static_cast<uint32_t>(c.rearFovValue));
        view->blendWidth = static_cast<float>(static_cast<uint32_t>(c.blendWidthValue));
        view->lineWidth = c.lineWidthValue;
        view->lineColor = SurroundLineColour(c.lineColor);
    }
    if (state.window)
        state.window->ControlsChanged();
    state.RenderCurrentView();
    return true;
}

int PreviewState::RenderCurrentView()
{
    return engine ? RenderView(engine, currentKind, currentViewId) : 0;
}

bool PreviewState::ChooseListItem(int item)
{
    if (item < 0 || static_cast<size_t>(item) >= listEntries.size() || item == listIndex)
        return false;
    listIndex = item;
    // Refused, the list has gone back to the view still shown.
    if (SelectView(item) != 1)
        return false;
    UpdateViewControls();
    return true;
}

bool PreviewState::PrepareParkingGuide()
{
    KxPgsParam& pgs = config.pgs;
    if (currentKind == 0 && currentSingle) {
        if (currentSingle->flags & VIEW_FLAG_PGS) {
            pgs.carLength = currentSingle->carLength;
            pgs.tread = currentSingle->tread;
            pgs.rearOverhang = currentSingle->rearOverhang;
        }
        return true;
    }
    if (currentKind == 1 && currentTop) {
        pgs.carWidth = currentTop->carWidth;
        pgs.carLength = currentTop->carLength;
        pgs.carHeight = currentTop->carHeight;
        pgs.tread = currentTop->tread;
        pgs.wheelBase = currentTop->wheelBase;
        pgs.rearOverhang = currentTop->rearOverhang;
        return true;
    }
    return false;
}

void PreviewState::TakeParkingGuide()
{
    const KxPgsParam& pgs = config.pgs;
    for (int i = 0; i < KX_TOP_VIEW_COUNT; ++i) {
        if (!topHandles[i])
            continue;
        config.topViews[i].tread = pgs.tread;
        config.topViews[i].rearOverhang = pgs.rearOverhang;
        config.topViews[i].wheelBase = pgs.wheelBase;
    }
    for (int i = 0; i < KX_SINGLE_VIEW_COUNT; ++i) {
        if (!singleHandles[i])
            continue;
        config.singleViews[i].tread = pgs.tread;
        config.singleViews[i].carLength = pgs.carLength;
        config.singleViews[i].rearOverhang = pgs.rearOverhang;
    }
    pgsLinesShown = 1;
}

const uint8_t* PreviewState::EngineRearPicture() const
{
    if (!engine || !engine->imagesSet)
        return nullptr;
    const std::vector<uint8_t>& rear = engine->images[3];
    const KxCameraParam& camera = config.cameraSet[CAMERA_REAR];
    const int64_t needed = EngineFrameBytes(camera.ssize_width, camera.ssize_height);
    if (needed <= 0 || rear.size() < static_cast<uint64_t>(needed))
        return nullptr;
    return rear.data();
}

void PreviewState::SelectFirstItemWhenNone()
{
    if (listIndex == -1 && !listEntries.empty()) {
        listIndex = 0;
        if (window)
            window->ViewListChanged();
    }
}

DibImage* PreviewState::TakeDisplayFrame()
{
    DibImage* display = currentKind == 1 ? &topViewDisplay : currentKind == 0 ? &singleViewDisplay : nullptr;
    if (!display || display->dib.empty())
        return nullptr;
    if (displayStale == 1) {
        if (engine && currentIndex >= 0) {
            const size_t length = static_cast<size_t>(display->stride) * static_cast<size_t>(display->height);
            if (currentKind == 1)
                CopyTopViewOutput(engine, topHandles[currentIndex], display->PixelBits(), length);
            else
                CopySingleViewOutput(engine, singleHandles[currentIndex], display->PixelBits(), length);
        }
        displayStale = 0;
        ++displayGeneration;
    }
    return display;
}

std::vector<std::array<float, 2>> PreviewState::GuideLinePoints() const
{
    std::vector<std::array<float, 2>> out;
    if (currentKind != 0 || !currentSingle || pgsLinesShown != 1 || !(currentSingle->flags & VIEW_FLAG_PGS) ||
        !pgsPointsCurrent.image)
        return out;
    const KxPgsParam& pgs = config.pgs;
    const int steps = pgs.steps, points = pgs.pointsPerStep;
    if (steps < 1 || steps > PGS_MAX_STEPS || points < 1 || points > PGS_MAX_POINTS)
        return out;
    // The middle step: steering straight.
    const int first = (steps - 1) / 2 * points;
    out.reserve(static_cast<size_t>(points));
    for (int j = 0; j < points; ++j) {
        const float* p = pgsImagePoints[first + j];
        if (p[0] == -1.0f || p[1] == -1.0f) {
            out.push_back({-1.0f, -1.0f});
            continue;
        }
        float view[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
        kxGetViewModePoint(p, view, currentSingle);
        out.push_back({wholePixel(view[0]), wholePixel(view[1])});
    }
    return out;
}
