// The calibration tool's main dialog: five workflow buttons whose pictures
// show the stage reached, the four camera image views in a 2 x 2 grid, the
// hidden Preview, and the View Mode menu on a right click. The workflow lives
// in CalibrationController; this class shows it and forwards input.
#ifndef CALIBRATION_DIALOG_H
#define CALIBRATION_DIALOG_H

#include <QAbstractButton>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>

#include "avm_view_dlg.h"
#include "calibration_controller.h"
#include "config_load_dlg.h"
#include "image_load_dlg.h"
#include "kx_bitmap_button.h"
#include "progress_wnd.h"

class CImageViewDlg;


namespace calibtool {

// Where the main dialog's parts go for a screen of the given height.
struct MainLayout {
    int width = 0, height = 0;
    int gap = 0, top = 0, left = 0, buttonWidth = 0, buttonHeight = 0;
    std::array<QRect, 5> buttons;       // 1000, 1005, 1006, 1007, 1008
    std::array<QRect, 4> cameraPlaces;  // front, rear, left, right
};
MainLayout ComputeMainLayout(int screenHeight);

class CAVM_CalibrationDlg : public QDialog, private CalibrationSurface {
    Q_OBJECT
public:
    explicit CAVM_CalibrationDlg(QWidget* parent = nullptr);
    ~CAVM_CalibrationDlg() override;

    CalibrationController& controller() { return *controller_; }
    CAVMViewDlg& preview() { return *preview_; }
    CConfigLoadDlg& configLoadDialog() { return *configLoad_; }
    CImageLoadDlg& imageLoadDialog() { return *imageLoad_; }
    kxp::CProgressWnd& progressWindow() { return *progress_; }
    CImageViewDlg* cameraView(int camera) const { return views_[camera]; }
    CkxBitmapButton* button(int id) const;
    const MainLayout& layoutInUse() const { return layout_; }

    // The View Mode menu while it is open (null otherwise).
    QMenu* viewModeMenu() const { return viewModeMenu_; }
    // Opens the View Mode menu at a point of the dialog, as a right click
    // does; false (and nothing opens) before images are loaded.
    bool OpenViewModeMenu(const QPoint& at);
    // Runs a View Mode menu command (32771..32774).
    void OnViewModeCommand(int command);

    // Opens the help file; replaceable for tests.
    std::function<bool(const QUrl&)> helpOpener;
    void OnHelp();

    // Lays the dialog out for the screen it is on.
    void LayoutMainDialog();
    // The frame margins the window system reports now (none before the
    // window has a frame).
    QMargins FrameMargins() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    // CalibrationSurface
    bool RunConfigLoadDialog(std::string* path) override;
    bool RunImageLoadDialog(ImageLoadChoice* choice) override;
    void HidePreview() override;
    void SetTitle(const std::string& title) override;
    void SetButtonFaces(int buttonId, const ButtonFaces& faces) override;
    void SetCameraPicture(int camera, const DibImage& picture) override;
    void ClearTriangles(int camera) override;
    void AddTriangle(int camera, const MarkerTriangle& triangle) override;
    void ShowCameraView(int camera, bool show) override;
    void ClearCameraViews() override;
    void ReleaseCameraView(int camera) override;
    bool RunSaveLutDialog(ImageLoadChoice* choice) override;
    void ShowProgress(bool show) override;
    void SetProgressText(const std::string& text) override;
    void SetProgressPos(int position) override;
    void ShowPreview() override;
    void FocusButton(int buttonId) override;

    void HighlightButton(const QObject* over);
    // Sizes the inside so that the whole window, frame included, has the
    // layout's width and height.
    void FitFrameToLayout();

    // The Preview goes through this: the workflow ends its engine while the
    // Preview is still there.
    struct ClosePreview {
        CalibrationController* controller = nullptr;
        void operator()(CAVMViewDlg* preview) const;
    };
    using PreviewPtr = std::unique_ptr<CAVMViewDlg, ClosePreview>;
    // The Preview bound to the workflow's state, its engine started.
    PreviewPtr OpenPreview();

    MainLayout layout_;
    // The workflow and its state, which the Preview borrows: made first and
    // gone last.
    std::unique_ptr<CalibrationController> controller_;
    std::unique_ptr<kxp::CProgressWnd> progress_;
    PreviewPtr preview_;
    std::unique_ptr<CConfigLoadDlg> configLoad_;
    std::unique_ptr<CImageLoadDlg> imageLoad_;
    std::array<CkxBitmapButton*, 5> buttons_{};
    std::array<CImageViewDlg*, 4> views_{};
    QPointer<QMenu> viewModeMenu_;
};

// Numbers in text stay in the C locale after the toolkit has started (Qt
// takes the user's LC_NUMERIC when it starts).
void KeepCNumbers();

// What the program does once its QApplication exists and before the main
// dialog is made: C-locale numbers, writes past a file-size limit reported
// instead of ending the program, where the profile settings live, the
// caption of the message boxes and real windows for its messages and file
// dialogs.
void PrepareApplication();

}  // namespace calibtool

#endif
