// The Preview dialog: the calibration tool's view workbench. It shows the
// loaded vehicle configuration (PreviewState, borrowed from the workflow's
// owner, which also runs its view engine), lists its views, shows the
// selected view as the view engine renders it on the canvas, with the
// parking guide lines over rear views, and carries the controls with which
// the operator tunes the view or the camera rig.
//
// The workflow lives in PreviewState (and, for the tuning controls,
// preview_tuning.h); this window shows it and forwards its controls.
#ifndef CALIBRATION_AVM_VIEW_DLG_H
#define CALIBRATION_AVM_VIEW_DLG_H

#include <array>
#include <string>

#include "preview_state.h"
#include "scroll_dialog.h"

class CDrawDlg;
class QGroupBox;
class QPushButton;
namespace kxp {
class CColorButton;
}

class CAVMViewDlg : public CScrollDialog, private PreviewWindow {
    Q_OBJECT
public:
    // Shows and drives `state`, which must outlive the dialog. The dialog
    // binds itself to it (the window told of changes and the owner of its
    // messages) and lets go of both when it is deleted; the state's owner
    // runs its engine while the dialog is there
    // (CalibrationController::PreviewOpened, PreviewClosing).
    explicit CAVMViewDlg(PreviewState& state, QWidget* parent = nullptr);
    ~CAVMViewDlg() override;

    PreviewState& state() { return state_; }
    const PreviewState& state() const { return state_; }
    CDrawDlg* canvas() const { return canvas_; }
    QPushButton* iconButton(int id) const;
    // The "Vehicle Dimensions" group's rectangle in client coordinates.
    QRect panelRect() const;
    const PreviewLayout& layoutInUse() const { return layout_; }

    bool initialised() const { return initialised_ != 0; }
    int CreateViews() { return state_.CreateViews(); }
    int SetEngineImages(const CameraImage& front, const CameraImage& left, const CameraImage& right,
                        const CameraImage& rear)
    {
        return state_.SetEngineImages(front, left, right, rear);
    }
    // List 1125: the chosen item becomes the current view.
    void OnViewListSelect();
    // "Parking Line Assistance" (1041): the parking guide dialog on the guide
    // record, the rear camera and its picture; after OK the views take the
    // vehicle values and the guide lines show over rear views.
    void OnParkingAssist();
    // The move, zoom and turn buttons (1029..1036).
    void OnNudge(int buttonId);
    // Enter, taken by the Preview itself: it acts on the focused control
    // when that is one of the vehicle and view edits or the mask type list,
    // and never closes the Preview.
    void OnEnterKey(int focusedId);
    kxp::CColorButton* lineColorButton() const { return lineColorButton_; }
    // "Load Car Image" (1043), "Apply" (1045) and "Load Overly Image" (1044):
    // the car and overlay pictures (preview_pictures.h).
    void OnLoadCarImage();
    void OnApplyPicture();
    void OnLoadOverlayImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // PreviewWindow
    void ViewListChanged() override;
    void FrameRendered() override;
    void ViewLaidOut(int width, int height) override;
    void ControlsChanged() override;
    bool PicturePlaced() const override;

    // The steps of the constructor, in its order.
    // The left panel: the view list, the vehicle, view and picture controls
    // and the data version.
    void AddPanelControls();
    // The canvas and the move, zoom and turn buttons around it.
    void AddCanvasAndViewButtons();
    // The two-way exchange between the panel's controls and
    // PreviewState::controls.
    void BindControls();
    // Enter, the view list, "Parking Line Assistance", the move, zoom and
    // turn buttons, the mask type, the check boxes and the data version.
    void ConnectCommands();
    void ConnectLineColorButton();
    // "Load Car Image", "Apply" and "Load Overly Image".
    void ConnectPictureCommands();
    // The line colour and the marker length's prompt.
    void ShowStartValues();
    // At most 1280 x 900 pixels, frame included, and at most the available
    // area of the owner's screen, centred on it.
    void PlaceOnScreen();
    // PlaceOnScreen, and the current view laid out again when the window's
    // size changed.
    void PlaceAgain();
    // Every caption of the left panel whole in the dialog's font: a row of
    // two button groups shares its width by their captions, and what still
    // does not fit widens the panel.
    void ShareRowByCaptions(const std::array<QWidget*, 2>& groups, const std::array<QWidget*, 2>& buttons);
    void WidenPanelForCaptions();
    void RefreshDisplay();
    // Every control into PreviewState::controls, the line colour included;
    // false (after its message) when a value is refused.
    bool ReadControls();
    void ShowLineColor();

    PreviewState& state_;
    CDrawDlg* canvas_ = nullptr;
    QGroupBox* dimensions_ = nullptr;
    QGroupBox* lutVersion_ = nullptr;   // the lowest control of the panel
    kxp::CColorButton* lineColorButton_ = nullptr;
    std::array<QPushButton*, 8> icons_{};
    PreviewLayout layout_;
    uint64_t shownGeneration_ = ~uint64_t(0);
    int shownLines_ = -1;
    int initialised_ = 0;
    bool placed_ = false;
    bool placedByOwnFrame_ = false;
};

#endif
