#include "avm_view_dlg.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "kxview.h"

namespace {

// A record name fills its 20 bytes without a terminator when it is that long.
std::string recordName(const char (&name)[20])
{
    return std::string(name, strnlen(name, sizeof name));
}

}  // namespace

bool ModelHasViews(int32_t modelNumber)
{
    switch (modelNumber) {
    case 610:
    case 800:
    case 830:
    case 831:
    case 832:
    case 840:
    case 841: return true;
    default: return false;
    }
}

PreviewState::PreviewState() = default;

PreviewState::~PreviewState()
{
    ReleaseViews();
}

void PreviewState::ReleaseViews()
{
    for (KxHandle*& handle : topHandles)
        kxMultiviewRelease(&handle);
    for (KxHandle*& handle : singleHandles)
        kxSingleviewRelease(&handle);
    viewNames.clear();
    overlayViewCount = 0;
}

void PreviewState::TakeConfiguration(const KxVehicleConfig& loaded)
{
    ReleaseViews();
    config = loaded;
    pgsLinesShown = 0;
    engineImages = {};
    engineHasImages = false;
}

int PreviewState::CreateViews()
{
    ReleaseViews();
    if (!ModelHasViews(config.modelNumber))
        return 0;
    const int tops = std::min<int>(std::max(config.topviewCount, 0), KX_TOP_VIEW_COUNT);
    const int singles = std::min<int>(std::max(config.singleviewCount, 0), KX_SINGLE_VIEW_COUNT);
    for (int i = 0; i < tops; ++i) {
        topHandles[i] = kxMultiviewCreate(0);
        viewNames.push_back(recordName(config.topViews[i].name));
    }
    for (int i = 0; i < singles; ++i) {
        singleHandles[i] = kxSingleviewCreate(0);
        viewNames.push_back(recordName(config.singleViews[i].name));
        if (config.singleViews[i].flags & VIEW_FLAG_OVERLAY)
            ++overlayViewCount;
    }
    config.overlayPicture.loaded = 0;
    pgsLinesShown = 0;
    // The engine's saved poses and its current views come with the view
    // engine; what stands here is every object built from its record.
    for (int i = 0; i < singles; ++i) {
        if (singleHandles[i])
            kxSingleviewInit(singleHandles[i], &config.singleViews[i]);
    }
    for (int i = 0; i < tops; ++i) {
        if (topHandles[i])
            kxMultiviewInit(topHandles[i], &config.topViews[i]);
    }
    const KxPicture& car = config.carPicture;
    if (car.loaded == 1) {
        for (int i = 0; i < tops; ++i) {
            KxMultiviewParam& view = config.topViews[i];
            if (topHandles[i])
                kxMultiviewSetImage(topHandles[i], &view, car.width, car.height, car.pixels.data(), 0,
                                    view.carLeft, view.carTop, view.carRight - view.carLeft,
                                    view.carBottom - view.carTop);
        }
    }
    return ViewObjectCount();
}

int PreviewState::SetEngineImages(const CameraImage& front, const CameraImage& left, const CameraImage& right,
                                  const CameraImage& rear)
{
    engineImages[CAMERA_FRONT] = front;
    engineImages[CAMERA_LEFT] = left;
    engineImages[CAMERA_RIGHT] = right;
    engineImages[CAMERA_REAR] = rear;
    engineHasImages = true;
    return 1;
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

CAVMViewDlg::CAVMViewDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Preview"));
    resize(1280, 900);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("The preview of the calibrated views appears here after Apply AVM."));
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    initialised_ = true;
}

CAVMViewDlg::~CAVMViewDlg()
{
    state_.ReleaseViews();
    initialised_ = false;
}
