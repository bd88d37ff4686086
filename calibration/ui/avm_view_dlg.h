// The Preview dialog: the records of the loaded vehicle configuration, one
// view object per view record, and (to come) the view workbench that shows
// and tunes the selected view.
//
// PreviewState holds what the workflow needs without a window; CAVMViewDlg
// is the window around it.
#ifndef CALIBRATION_AVM_VIEW_DLG_H
#define CALIBRATION_AVM_VIEW_DLG_H

#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "camera_images.h"
#include "config_file.h"

// Models whose views the tool builds; any other configuration gets no view
// objects.
bool ModelHasViews(int32_t modelNumber);

class PreviewState {
public:
    PreviewState();
    ~PreviewState();
    PreviewState(const PreviewState&) = delete;
    PreviewState& operator=(const PreviewState&) = delete;

    // The view objects keep their records by pointer, so the records stay in
    // this object, in place, from CreateViews to ReleaseViews.
    KxVehicleConfig config;
    KxHandle* topHandles[KX_TOP_VIEW_COUNT] = {};
    KxHandle* singleHandles[KX_SINGLE_VIEW_COUNT] = {};
    // Items of the view list: top views first, then single views.
    std::vector<std::string> viewNames;
    int32_t overlayViewCount = 0;
    int32_t pgsLinesShown = 0;
    // The camera pictures of the last Image Load, for rendering the views.
    std::array<CameraImage, 4> engineImages;
    bool engineHasImages = false;

    // Releases every view object; the records stay.
    void ReleaseViews();
    // Releases the views and takes `loaded` as the configuration (a copy, so
    // the views' camera pointers lead into this object's camera set).
    void TakeConfiguration(const KxVehicleConfig& loaded);
    // One view object per record of a model with views, initialised with its
    // record, the car picture given to the top views. Returns the number of
    // objects made.
    int CreateViews();
    // Keeps the four camera pictures for the view engine (in camera id
    // order in engineImages); 1.
    int SetEngineImages(const CameraImage& front, const CameraImage& left, const CameraImage& right,
                        const CameraImage& rear);
    int ViewObjectCount() const;
};

class CAVMViewDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAVMViewDlg(QWidget* parent = nullptr);
    ~CAVMViewDlg() override;

    PreviewState& state() { return state_; }
    const PreviewState& state() const { return state_; }

    bool initialised() const { return initialised_; }
    int CreateViews() { return state_.CreateViews(); }
    int SetEngineImages(const CameraImage& front, const CameraImage& left, const CameraImage& right,
                        const CameraImage& rear)
    {
        return state_.SetEngineImages(front, left, right, rear);
    }

private:
    PreviewState state_;
    bool initialised_ = false;
};

#endif
