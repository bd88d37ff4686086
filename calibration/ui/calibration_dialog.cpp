/*
 * Builds the calibration tool's main window and stands between the workflow controller and the
 * widgets. Clicks, menu choices and triangle edits go to the controller; the controller in turn
 * drives buttons, camera views, progress and dialogs through the surface methods implemented here.
 * Work handed over from the worker is queued into this window's event loop, so the controller has
 * to be shut down before the window goes. The layout is computed once from the screen height and
 * kept in layout_, which sizing, placement and painting all read. PrepareApplication holds the
 * process-wide settings for numbers, names and modals.
 */
#include "calibration_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <clocale>

#include "file_io.h"
#include "image_view.h"
#include "modal.h"
#include "stage_pictures.h"
#include "window_modal.h"

namespace calibtool {
namespace {

// The index is shared: caption i belongs to buttons_[i], to layout_.buttons[i] and to the click
// handler connected for i in the constructor. Reordering one means reordering all.
const char* const kButtonCaptions[5] = {"Config Load", "Image Load", "Apply AVM", "Save LUT", "Exit"};

// Drops the fraction instead of rounding, so 686.67 becomes 686. The layout sums below count on
// pieces not growing past their share.
int truncated(double value)
{
    return static_cast<int>(value);
}

}  // namespace

// Scales a 1396 x 1030 design to the screen. A screen height of 1080 gives height 1030, width
// 1396, gap 13 and buttons of 125 x 44 starting at x = 705, one every 138 pixels, the last ending
// at 1382.
MainLayout ComputeMainLayout(int screenHeight)
{
    MainLayout l;
    // Screens taller than 1080 get the same window as one of 1080; a 768 screen gives 973 x 718.
    const int screen = std::min(screenHeight, 1080);
    l.height = screen - 50;
    l.width = truncated(l.height / 45.0 * 61.0);
    const double W = l.width, H = l.height;
    l.gap = truncated(W * 13.0 / 1396.0);
    l.top = truncated(H * 11.0 / 1030.0);
    l.left = truncated(W * 705.0 / 1396.0);
    l.buttonWidth = truncated(W * 125.0 / 1396.0);
    l.buttonHeight = truncated(H * 44.0 / 1030.0);
    for (int i = 0; i < 5; ++i)
        l.buttons[i] = QRect(l.left + i * (l.gap + l.buttonWidth), l.top, l.buttonWidth, l.buttonHeight);
    // The camera places derive from the height alone. With H = 1030 they start at (8, 72) and
    // measure 686 x 461, so the two columns end at x = 1380, inside the width of 1396.
    const int x0 = truncated(H / 123.8);
    const int y0 = truncated((H - 33.0) / 13.8);
    const int vw = truncated(H / 1.5);
    const int vh = truncated((H - 33.0) / 2.16);
    l.cameraPlaces[CAMERA_FRONT] = QRect(x0, y0, vw, vh);
    l.cameraPlaces[CAMERA_REAR] = QRect(x0 + vw, y0, vw, vh);
    // The lower row is two pixels shorter than the upper: 459 against 461 at full size, ending at
    // y = 992.
    l.cameraPlaces[CAMERA_LEFT] = QRect(x0, y0 + vh, vw, vh - 2);
    l.cameraPlaces[CAMERA_RIGHT] = QRect(x0 + vw, y0 + vh, vw, vh - 2);
    return l;
}

// controller_ must be declared before preview_: OpenPreview uses it during initialization, and the
// preview's deleter calls it during destruction. The controller receives this window while it is
// still being built, so it must not reach for buttons or views until the body below has created
// them.
CAVM_CalibrationDlg::CAVM_CalibrationDlg(QWidget* parent)
    : QDialog(parent),
      controller_(std::make_unique<CalibrationController>(
          static_cast<CalibrationSurface&>(*this),
          [this](std::function<void()> task) {
              // Queued even when posted from the window's own thread, so a task runs later from
              // the event loop and not inside the caller. Qt discards tasks still waiting when the
              // window is destroyed.
              QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
          })),
      progress_(std::make_unique<kxp::CProgressWnd>(this)),
      preview_(OpenPreview()),
      configLoad_(std::make_unique<CConfigLoadDlg>(this)), imageLoad_(std::make_unique<CImageLoadDlg>(this))
{
    setWindowIcon(QIcon(QPixmap::fromImage(IconPicture(64))));
    // Without tracking, Qt reports moves only while a mouse button is held, and the highlight
    // would not follow the pointer.
    setMouseTracking(true);
    helpOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    for (int i = 0; i < 5; ++i) {
        buttons_[i] = new CkxBitmapButton(QString::fromUtf8(kButtonCaptions[i]), this);
        // Mouse and key events go to the child under the pointer or with the focus, so the window
        // sees them through eventFilter.
        buttons_[i]->installEventFilter(this);
    }
    connect(buttons_[0], &QAbstractButton::clicked, this, [this] { controller_->OnConfigLoad(); });
    connect(buttons_[1], &QAbstractButton::clicked, this, [this] { controller_->OnImageLoad(); });
    connect(buttons_[2], &QAbstractButton::clicked, this, [this] { controller_->OnApplyAvm(); });
    connect(buttons_[3], &QAbstractButton::clicked, this, [this] { controller_->OnSaveLut(); });
    connect(buttons_[4], &QAbstractButton::clicked, this, [this] { done(QDialog::Accepted); });
    for (int k = 0; k < 4; ++k) {
        views_[k] = new CImageViewDlg(k, this);
        views_[k]->installEventFilter(this);
        views_[k]->hide();
        // The view shows and edits the triangles; the workflow keeps them.
        connect(views_[k], &CImageViewDlg::trianglesEdited, this,
                [this](int camera) { controller_->OnTrianglesEdited(camera, views_[camera]->Triangles()); });
    }
    // A separate loop, because each view is given the whole array and all four must exist by then.
    for (CImageViewDlg* view : views_)
        view->SetPeers(views_);
    preview_->hide();

    controller_->SetMessageOwner(this);
    for (int id : kWorkflowButtons)
        SetButtonFaces(id, StartFaces(id));
    // Comes last: it places the buttons and views created above.
    LayoutMainDialog();
}

CAVM_CalibrationDlg::~CAVM_CalibrationDlg()
{
    // The worker posts to this window: it must be gone before the window is.
    controller_->Shutdown();
    if (viewModeMenu_)
        delete viewModeMenu_;
}

// Creates the preview on the controller's own preview state and only then reports it open.
// ClosePreview undoes this in the reverse order.
CAVM_CalibrationDlg::PreviewPtr CAVM_CalibrationDlg::OpenPreview()
{
    PreviewPtr preview(new CAVMViewDlg(controller_->preview(), this), ClosePreview{controller_.get()});
    controller_->PreviewOpened();
    return preview;
}

// The controller is told while the preview still exists, so it can let go of it before the delete.
// The stored controller pointer is not owned and must still be valid here.
void CAVM_CalibrationDlg::ClosePreview::operator()(CAVMViewDlg* preview) const
{
    controller->PreviewClosing();
    delete preview;
}

// Finds a button by its command id, not its index. An unknown id gives null, which SetButtonFaces
// and FocusButton quietly ignore.
CkxBitmapButton* CAVM_CalibrationDlg::button(int id) const
{
    for (int i = 0; i < 5; ++i) {
        if (kWorkflowButtons[i] == id)
            return buttons_[i];
    }
    return nullptr;
}

void CAVM_CalibrationDlg::LayoutMainDialog()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Falls back to a height of 768 when Qt knows no screen at all; the window then goes to (0,
    // 0).
    const int screenHeight = screen ? screen->geometry().height() : 768;
    layout_ = ComputeMainLayout(screenHeight);
    FitFrameToLayout();
    move(screen ? screen->geometry().topLeft() : QPoint(0, 0));
    for (int i = 0; i < 5; ++i)
        buttons_[i]->setGeometry(layout_.buttons[i]);
    for (int k = 0; k < 4; ++k)
        views_[k]->SetPlace(layout_.cameraPlaces[k]);
    raise();
}

// Before the native window exists there is no handle and the margins count as zero.
QMargins CAVM_CalibrationDlg::FrameMargins() const
{
    const QWindow* window = windowHandle();
    return window ? window->frameMargins() : QMargins();
}

void CAVM_CalibrationDlg::FitFrameToLayout()
{
    // The layout's width and height are the whole window's: the frame comes
    // out of them, not on top. Under a window manager the frame is known
    // only once the window has been given one, so this runs again when the
    // window is shown, moved or resized.
    const QMargins frame = FrameMargins();
    // A 1396 x 1030 layout with a frame of 1 left, right and below and 30 on top leaves 1394 x 999
    // inside. The lower bound of 1 keeps the size valid if the frame is larger than the layout.
    const QSize inside(std::max(1, layout_.width - frame.left() - frame.right()),
                       std::max(1, layout_.height - frame.top() - frame.bottom()));
    // setFixedSize can itself cause a resize event, which comes back here. The check ends that
    // loop once size and both limits already match.
    if (size() != inside || minimumSize() != inside || maximumSize() != inside)
        setFixedSize(inside);
}

void CAVM_CalibrationDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FitFrameToLayout();
}

void CAVM_CalibrationDlg::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    FitFrameToLayout();
}

void CAVM_CalibrationDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FitFrameToLayout();
}

void CAVM_CalibrationDlg::paintEvent(QPaintEvent*)
{
    // One picture of the whole window, put on the screen in one step.
    QImage canvas(size(), QImage::Format_RGB32);
    canvas.fill(QColor(220, 220, 220));
    QPainter p(&canvas);
    p.drawImage(0, 0, BackgroundPicture(size()));
    // Until images are loaded the camera views are hidden, and the placeholders fill their places.
    if (!controller_->state().imagesLoaded) {
        for (const QRect& place : layout_.cameraPlaces)
            p.drawImage(place.topLeft(), PlaceholderPicture(place.size()));
    }
    // Drawing on the canvas has to be finished before the second painter reads it.
    p.end();
    QPainter(this).drawImage(0, 0, canvas);
}

// Takes a point in window coordinates and returns whether a menu was opened, not whether anything
// was chosen.
bool CAVM_CalibrationDlg::OpenViewModeMenu(const QPoint& at)
{
    if (!controller_->ViewModeMenuAvailable())
        return false;
    if (viewModeMenu_)
        delete viewModeMenu_;
    auto* menu = new QMenu(QStringLiteral("View Mode"), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::pair<const char*, int> items[4] = {
        {"Front", ID_VIEW_FRONT}, {"Rear", ID_VIEW_REAR}, {"Left", ID_VIEW_LEFT}, {"Right", ID_VIEW_RIGHT}};
    for (const auto& [text, command] : items) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(command);
        // The init-capture copies the command: a structured binding cannot be captured by name in
        // C++17, and the loop variable is gone when the action fires.
        connect(action, &QAction::triggered, this, [this, command = command] { OnViewModeCommand(command); });
    }
    viewModeMenu_ = menu;
    // popup returns at once; the choice arrives later through OnViewModeCommand.
    menu->popup(mapToGlobal(at));
    return true;
}

// Turns a menu command into a view index by subtraction, so the four ids must stay consecutive:
// ID_VIEW_FRONT gives 0, ID_VIEW_FRONT + 2 gives 2. Commands outside the range are ignored.
void CAVM_CalibrationDlg::OnViewModeCommand(int command)
{
    if (command >= ID_VIEW_FRONT && command <= ID_VIEW_RIGHT)
        controller_->OnViewMode(command - ID_VIEW_FRONT);
}

void CAVM_CalibrationDlg::OnHelp()
{
    // No folder: the help file is looked for in the current folder.
    if (helpOpener)
        helpOpener(QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("Help.chm"))));
}

void CAVM_CalibrationDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        OpenViewModeMenu(event->position().toPoint());
    QDialog::mouseReleaseEvent(event);
}

void CAVM_CalibrationDlg::mouseMoveEvent(QMouseEvent* event)
{
    // A move a button did not take comes here too: what counts is what lies
    // under the mouse.
    QWidget* under = childAt(event->position().toPoint());
    // Over bare background the window itself is passed, which equals no button and so clears every
    // highlight.
    HighlightButton(under ? under : this);
    QDialog::mouseMoveEvent(event);
}

void CAVM_CalibrationDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CAVM_CalibrationDlg::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
        // The camera views are watched too: moving onto one matches no button and clears the
        // highlight.
        HighlightButton(watched);
        break;
    case QEvent::Leave:
        if (button(0) == nullptr || watched == nullptr)
            break;
        for (CkxBitmapButton* b : buttons_) {
            if (b == watched)
                b->SetHighlight(false);
        }
        break;
    case QEvent::KeyPress:
        // Returning true ends the key press here. Passed on unhandled, it would climb to this
        // window's keyPressEvent and open the help a second time.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
            OnHelp();
            return true;
        }
        break;
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

// Lights the button that is the given object and darkens the others. Null or any other object
// darkens them all; the pointer is only compared.
void CAVM_CalibrationDlg::HighlightButton(const QObject* over)
{
    for (CkxBitmapButton* b : buttons_)
        b->SetHighlight(b == over);
}

// QDialog::closeEvent on a visible dialog goes on to reject and done, and the destructor follows,
// so Shutdown has to bear being called repeatedly.
void CAVM_CalibrationDlg::closeEvent(QCloseEvent* event)
{
    controller_->Shutdown();
    QDialog::closeEvent(event);
}

// Exit, Escape and the close box all end here, so the worker is stopped before the dialog reports
// its result.
void CAVM_CalibrationDlg::done(int result)
{
    controller_->Shutdown();
    QDialog::done(result);
}

// path goes in as the suggestion and is overwritten only on acceptance; a cancelled dialog leaves
// it as it was.
bool CAVM_CalibrationDlg::RunConfigLoadDialog(std::string* path)
{
    // The mouse leaves for the dialog without a move over this window.
    HighlightButton(nullptr);
    configLoad_->path = *path;
    if (kxp::runModal(*configLoad_) != QDialog::Accepted)
        return false;
    *path = configLoad_->path;
    return true;
}

// The dialog object is shared with RunSaveLutDialog and keeps its fields between runs, so they are
// filled from choice before each preparation.
bool CAVM_CalibrationDlg::RunImageLoadDialog(ImageLoadChoice* choice)
{
    HighlightButton(nullptr);
    CImageLoadDlg& dialog = *imageLoad_;
    dialog.folder = choice->folder;
    dialog.markerTypeIndex = choice->markerType;
    dialog.calibrationTypeIndex = choice->calibrationType;
    dialog.checkValue = choice->loadControlPoints;
    dialog.PrepareImageLoad();
    const bool ok = kxp::runModal(dialog) == QDialog::Accepted;
    // The check box keeps its value whatever the answer.
    choice->loadControlPoints = dialog.checkValue;
    if (!ok)
        return false;
    choice->folder = dialog.folder;
    // Only a choice from the lists is taken.
    if (0 <= dialog.markerTypeIndex && dialog.markerTypeIndex < kMarkerTypeCount)
        choice->markerType = dialog.markerTypeIndex;
    // An index of -1 or 3 leaves the earlier calibration type in place, and the call still returns
    // true.
    if (0 <= dialog.calibrationTypeIndex && dialog.calibrationTypeIndex < 3)
        choice->calibrationType = dialog.calibrationTypeIndex;
    return true;
}

// Here loadControlPoints merely carries the check box value in and out, also on cancel. The marker
// and calibration types are neither set nor read back.
bool CAVM_CalibrationDlg::RunSaveLutDialog(ImageLoadChoice* choice)
{
    HighlightButton(nullptr);
    CImageLoadDlg& dialog = *imageLoad_;
    dialog.folder = choice->folder;
    dialog.checkValue = choice->loadControlPoints;
    dialog.PrepareSaveLut();
    const bool ok = kxp::runModal(dialog) == QDialog::Accepted;
    choice->loadControlPoints = dialog.checkValue;
    if (ok)
        choice->folder = dialog.folder;
    return ok;
}

void CAVM_CalibrationDlg::ShowProgress(bool show)
{
    if (show)
        progress_->Show();
    else
        progress_->Hide();
}

void CAVM_CalibrationDlg::SetProgressText(const std::string& text)
{
    progress_->SetText(text);
}

void CAVM_CalibrationDlg::SetProgressPos(int position)
{
    progress_->SetPos(position);
}

// The window is kept, not destroyed, and ShowPreview brings the same one back.
void CAVM_CalibrationDlg::HidePreview()
{
    preview_->hide();
}

void CAVM_CalibrationDlg::SetTitle(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
}

void CAVM_CalibrationDlg::SetButtonFaces(int buttonId, const ButtonFaces& faces)
{
    if (CkxBitmapButton* b = button(buttonId)) {
        b->LoadBitmaps(faces);
        // Set and clear the highlight so the button repaints at once.
        const bool was = b->Highlighted();
        // Flipped and flipped back, so the highlight ends as it began.
        b->SetHighlight(!was);
        b->SetHighlight(was);
    }
}

// camera indexes views_ unchecked, here and in the methods below: it must be 0 to 3.
void CAVM_CalibrationDlg::SetCameraPicture(int camera, const DibImage& picture)
{
    views_[camera]->SetCameraPicture(picture);
    update();
}

void CAVM_CalibrationDlg::ClearTriangles(int camera)
{
    views_[camera]->ClearTriangles();
    views_[camera]->Refresh();
}

// Unlike ClearTriangles, this asks for no refresh itself.
void CAVM_CalibrationDlg::AddTriangle(int camera, const MarkerTriangle& triangle)
{
    views_[camera]->AddTriangle(triangle);
}

void CAVM_CalibrationDlg::ShowCameraView(int camera, bool show)
{
    CImageViewDlg* view = views_[camera];
    view->setVisible(show);
    // Hidden in both cases, so a magnifier left from earlier does not linger over a view being
    // shown.
    view->HideMagnifier();
}

void CAVM_CalibrationDlg::ClearCameraViews()
{
    // An enlarged view goes back to its place first: that shows the other
    // views again.
    for (CImageViewDlg* view : views_) {
        if (view->Enlarged())
            view->ToggleEnlarge();
    }
    // Needs its own loop: un-enlarging a later view would show again those already hidden.
    for (CImageViewDlg* view : views_) {
        view->DropImage();
        view->Refresh();
        view->hide();
    }
    // The placeholders are painted where the views were.
    update();
}

void CAVM_CalibrationDlg::ReleaseCameraView(int camera)
{
    views_[camera]->HideMagnifier();
    views_[camera]->ClearSelection();
}

// show does nothing for a preview already open, so raise brings it forward and update repaints it
// with the current state.
void CAVM_CalibrationDlg::ShowPreview()
{
    preview_->show();
    preview_->raise();
    preview_->update();
}

void CAVM_CalibrationDlg::FocusButton(int buttonId)
{
    if (CkxBitmapButton* b = button(buttonId))
        b->setFocus();
}

// Makes the C library read and write 1.5 with a point whatever the user's locale. On Unix,
// creating the QApplication sets the locale from the environment, so a call made before that would
// be undone.
void KeepCNumbers()
{
    std::setlocale(LC_NUMERIC, "C");
}

void PrepareApplication()
{
    KeepCNumbers();
    kxp::ignoreFileSizeSignal();
    // Where the profile settings live (the progress window keeps its place
    // there).
    QApplication::setOrganizationName(
        QStringLiteral("로컬 응용 프로그램 마법사에서 생성된 응용 프로그램"));
    // QSettings derives its default location from both names; changing either one makes settings
    // stored earlier no longer found.
    QApplication::setApplicationName(QStringLiteral("calibration"));
    kxp::setApplicationCaption(kCaption);
    kxp::useWindowModals();
}

}  // namespace calibtool
