#include "avm_view_dlg.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include "colour_button.h"
#include "draw_canvas.h"
#include "pgs_dialog.h"
#include "preview_pictures.h"
#include "preview_tuning.h"

namespace {

// Captions of the move, zoom and turn buttons, in kPreviewIconButtons order.
const char* const kIconCaptions[8] = {"UP", "DOWN", "<--", "-->", "zoom+", "zoom-", "rotate+", "rotate-"};

constexpr int kIconSize = 50;

// The left panel, in dialog units: a column of controls 150 units wide.
constexpr int kPanelX = 7;
constexpr int kPanelWidth = 150;

}  // namespace

CAVMViewDlg::CAVMViewDlg(PreviewState& state, QWidget* parent)
    : CScrollDialog("Preview", 650, 404, parent), state_(state)
{
    state_.messageOwner = this;
    AddPanelControls();
    WidenPanelForCaptions();
    AddCanvasAndViewButtons();
    BindControls();
    ConnectCommands();
    ConnectLineColorButton();
    ConnectPictureCommands();
    PlaceOnScreen();
    ShowStartValues();
    ViewLaidOut(canvas_->width(), canvas_->height());
    state_.window = this;
    initialised_ = 1;
}

CAVMViewDlg::~CAVMViewDlg()
{
    state_.window = nullptr;
    // The state outlives the window: its messages must not be shown over a
    // deleted one. An owner set since is left to whoever set it.
    if (state_.messageOwner == this)
        state_.messageOwner = nullptr;
    initialised_ = 0;
}

void CAVMViewDlg::AddPanelControls()
{
    // The view list, then the vehicle's values.
    addLabel(0, "Select a View", kPanelX, 9, 50, 8);
    addDropDownList(IDC_VIEW_LIST, kPanelX + 52, 7, kPanelWidth - 52, 12);

    dimensions_ = addGroupBox(0, "Vehicle Dimensions", kPanelX, 26, kPanelWidth, 64);
    addLabel(0, "Overall width", kPanelX + 6, 41, 52, 8);
    addEdit(IDC_CAR_WIDTH, kPanelX + 62, 39, 50, 12);
    addLabel(0, "mm", kPanelX + 116, 41, 20, 8);
    addLabel(0, "Overall length", kPanelX + 6, 57, 52, 8);
    addEdit(IDC_CAR_LENGTH, kPanelX + 62, 55, 50, 12);
    addLabel(0, "mm", kPanelX + 116, 57, 20, 8);
    addLabel(0, "Vehicle Position", kPanelX + 6, 73, 56, 8);
    addEdit(IDC_VEHICLE_POSITION, kPanelX + 62, 71, 50, 12);
    addLabel(0, "pixel", kPanelX + 116, 73, 20, 8);

    addEdit(IDC_MARKER_LENGTH, kPanelX, 96, kPanelWidth, 12);

    addGroupBox(0, "Surround View Property", kPanelX, 114, kPanelWidth, 112);
    addLabel(0, "Mask Type", kPanelX + 6, 128, 52, 8);
    addDropDownList(IDC_MASK_TYPE, kPanelX + 62, 126, 72, 12);
    const struct {
        const char* label;
        int id;
        const char* unit;
    } edits[4] = {{"Front FOV", IDC_FRONT_FOV, "degrees"},
                  {"Rear FOV", IDC_REAR_FOV, "degrees"},
                  {"Blending Width", IDC_BLEND_WIDTH, "degrees"},
                  {"Line Width", IDC_LINE_WIDTH, "pixel"}};
    for (int i = 0; i < 4; ++i) {
        const int y = 144 + 16 * i;
        addLabel(0, edits[i].label, kPanelX + 6, y + 2, 52, 8);
        addEdit(edits[i].id, kPanelX + 62, y, 40, 12);
        addLabel(0, edits[i].unit, kPanelX + 106, y + 2, 30, 8);
        setDigitsOnly(edits[i].id);
    }
    addLabel(0, "Line Color", kPanelX + 6, 210, 52, 8);
    lineColorButton_ = new kxp::CColorButton("Color");
    addControl(IDC_LINE_COLOR, lineColorButton_, kPanelX + 62, 207, 50, 14);

    addCheckBox(IDC_SHOW_OVERLAY_BLEND, "Show Overlay Blend", kPanelX, 231, kPanelWidth, 10);
    addCheckBox(IDC_MANUAL_FITTING, "Manual Fitting", kPanelX, 243, kPanelWidth, 10);
    addCheckBox(IDC_PARKING_LINES, "Pakring Lines", kPanelX, 255, kPanelWidth, 10);
    addCheckBox(IDC_GUIDE_LINES, "Guide Lines", kPanelX, 267, kPanelWidth, 10);
    addButton(IDC_PARKING_ASSIST, "Parking Line Assistance", kPanelX, 281, kPanelWidth, 15);

    QGroupBox* carGroup = addGroupBox(0, "Vehicle Image", kPanelX, 300, 73, 32);
    QPushButton* carButton = addButton(IDC_LOAD_CAR_IMAGE, "Load Car Image", kPanelX + 4, 312, 65, 15);
    QGroupBox* overlayGroup = addGroupBox(0, "Overlay", kPanelX + 77, 300, 73, 32);
    QPushButton* overlayButton = addButton(IDC_LOAD_OVERLAY_IMAGE, "Load Overly Image", kPanelX + 81, 312, 65, 15);
    ShareRowByCaptions({carGroup, overlayGroup}, {carButton, overlayButton});
    addButton(IDC_APPLY_PICTURE, "Apply", kPanelX, 336, kPanelWidth, 15);

    lutVersion_ = addGroupBox(0, "LUT Version", kPanelX, 356, kPanelWidth, 32);
    addEdit(IDC_LUT_MAJOR, kPanelX + 6, 369, 40, 12);
    addLabel(0, ".", kPanelX + 50, 371, 6, 8);
    addEdit(IDC_LUT_MINOR, kPanelX + 58, 369, 40, 12);
    setDigitsOnly(IDC_LUT_MAJOR);
    setDigitsOnly(IDC_LUT_MINOR);
    for (int id : {IDC_CAR_WIDTH, IDC_CAR_LENGTH})
        setDigitsOnly(id);

    comboReset(IDC_MASK_TYPE);
    for (const char* item : {"Blending Auto", "Blending FOV", "Line"})
        comboAdd(IDC_MASK_TYPE, item);
}

void CAVMViewDlg::AddCanvasAndViewButtons()
{
    // The canvas and the eight buttons around it; ViewLaidOut places them
    // for each view.
    canvas_ = new CDrawDlg;
    addControl(IDC_PREVIEW_CANVAS, canvas_, 160, 40, 316, 183);
    for (int i = 0; i < 8; ++i) {
        icons_[i] = new QPushButton(QString::fromUtf8(kIconCaptions[i]));
        addControl(kPreviewIconButtons[i], icons_[i], 0, 0, 1, 1);
        icons_[i]->resize(kIconSize, kIconSize);
        icons_[i]->setAutoDefault(false);
        connect(icons_[i], &QPushButton::clicked, this, [this, i] { triggerCommand(kPreviewIconButtons[i]); });
    }
}

void CAVMViewDlg::BindControls()
{
    // Lengths, angles and widths are unsigned.
    PreviewControls& c = state_.controls;
    bindInt(IDC_CAR_WIDTH, &c.carWidthValue, 0);
    bindInt(IDC_CAR_LENGTH, &c.carLengthValue, 0);
    bindText(IDC_VEHICLE_POSITION, &c.vehiclePositionText);
    bindInt(IDC_MARKER_LENGTH, &c.markerLengthValue, 0);
    bindInt(IDC_FRONT_FOV, &c.frontFovValue, 0);
    bindInt(IDC_REAR_FOV, &c.rearFovValue, 0);
    bindInt(IDC_BLEND_WIDTH, &c.blendWidthValue, 0);
    bindInt(IDC_LINE_WIDTH, &c.lineWidthValue, 0);
    bindCheck(IDC_SHOW_OVERLAY_BLEND, &c.showOverlayBlendCheck);
    bindCheck(IDC_MANUAL_FITTING, &c.manualFittingCheck);
    bindCheck(IDC_PARKING_LINES, &c.parkingLinesCheck);
    bindCheck(IDC_GUIDE_LINES, &c.guideLinesCheck);
    bindComboIndex(IDC_MASK_TYPE, &c.maskTypeIndex);
}

void CAVMViewDlg::ConnectCommands()
{
    // Enter acts on the focused control (the tuning commands) and never
    // closes the Preview.
    onCommand(1, [] {});
    onEnterKey([this](int id) { OnEnterKey(id); });
    onSelChange(IDC_VIEW_LIST, [this] { OnViewListSelect(); });
    onCommand(IDC_PARKING_ASSIST, [this] { OnParkingAssist(); });
    for (int id : kPreviewIconButtons)
        onCommand(id, [this, id] { OnNudge(id); });
    onSelChange(IDC_MASK_TYPE, [this] {
        if (ReadControls())
            ApplySurroundViewProperties(state_);
    });
    for (int id : {IDC_SHOW_OVERLAY_BLEND, IDC_MANUAL_FITTING, IDC_PARKING_LINES, IDC_GUIDE_LINES})
        onCommand(id, [this, id] {
            if (ReadControls())
                ViewFlagChecked(state_, id);
        });
    for (int id : {IDC_LUT_MAJOR, IDC_LUT_MINOR})
        onTextChange(id, [this, id] { TakeLutVersion(state_, id, itemText(id)); });
}

void CAVMViewDlg::ConnectLineColorButton()
{
    lineColorButton_->setDefaultColour(0x010101);
    lineColorButton_->setDefaultText("Default color");
    lineColorButton_->setCustomText("More colors...");
    lineColorButton_->setTrackSelection(true);
    lineColorButton_->onNotice([this](int notice, uint32_t) {
        if (notice == kxp::SelChange) {
            // Shown on the button at once; the view is repainted as after a frame.
            state_.displayStale = 1;
            update();
        } else if (notice == kxp::SelEndOk && ReadControls()) {
            ApplySurroundViewProperties(state_);
        }
        return 1;
    });
}

void CAVMViewDlg::ConnectPictureCommands()
{
    onCommand(IDC_LOAD_CAR_IMAGE, [this] { OnLoadCarImage(); });
    onCommand(IDC_APPLY_PICTURE, [this] { OnApplyPicture(); });
    onCommand(IDC_LOAD_OVERLAY_IMAGE, [this] { OnLoadOverlayImage(); });
}

void CAVMViewDlg::ShowStartValues()
{
    state_.controls.lineColor = 0x010101;
    ShowLineColor();
    setItemText(IDC_MARKER_LENGTH, "Enter length of marker (mm)");
}

QPushButton* CAVMViewDlg::iconButton(int id) const
{
    for (int i = 0; i < 8; ++i)
        if (kPreviewIconButtons[i] == id)
            return icons_[i];
    return nullptr;
}

QRect CAVMViewDlg::panelRect() const
{
    return dimensions_->geometry();
}

namespace {

// The widths of a window's frame: left, top, right, bottom; zeros while the
// window manager has not framed it yet. Asked of the window system, since
// the widget's own record of them lags behind a frame that came without a
// move.
std::array<int, 4> frameWidths(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    if (!handle)
        return {};
    const QMargins frame = handle->frameMargins();
    return {frame.left(), frame.top(), frame.right(), frame.bottom()};
}

}  // namespace

void CAVMViewDlg::ShareRowByCaptions(const std::array<QWidget*, 2>& groups, const std::array<QWidget*, 2>& buttons)
{
    // Two groups side by side, each around one button: the row's width is
    // shared by what each button's caption needs, the rest alike, so that a
    // long caption beside a short one fits without widening the panel.
    const QRect first = groups[0]->geometry(), second = groups[1]->geometry();
    const int pad = buttons[0]->x() - first.x();
    const int gap = second.x() - (first.x() + first.width());
    const int row = second.x() + second.width() - first.x();
    const int spare = row - 4 * pad - gap - buttons[0]->sizeHint().width() - buttons[1]->sizeHint().width();
    if (spare < 0)
        return;   // the panel is widened as a whole
    const int widths[2] = {buttons[0]->sizeHint().width() + spare / 2,
                           buttons[1]->sizeHint().width() + spare - spare / 2};
    int x = first.x();
    for (int i = 0; i < 2; ++i) {
        groups[i]->setGeometry(x, groups[i]->y(), widths[i] + 2 * pad, groups[i]->height());
        buttons[i]->setGeometry(x + pad, buttons[i]->y(), widths[i], buttons[i]->height());
        x += widths[i] + 2 * pad + gap;
    }
}

void CAVMViewDlg::WidenPanelForCaptions()
{
    // The panel is drawn in dialog units, which follow the font's average
    // character; a font whose captions run wider than that (and the style's
    // padding around them) would cut them off. The whole panel is then
    // widened by the share the most cramped caption lacks, so its columns
    // and its common right edge stay as they are.
    const QList<QWidget*> panel = clientArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    double factor = 1.0;
    for (QWidget* control : panel) {
        if (control == gripper() || control->width() <= 0)
            continue;
        if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control))
            factor = std::max(factor, double(control->sizeHint().width()) / control->width());
    }
    if (factor <= 1.0)
        return;
    const int left = dimensions_->x();
    const auto scaled = [left, factor](int x) { return left + int(std::ceil((x - left) * factor)); };
    for (QWidget* control : panel) {
        if (control == gripper())
            continue;
        const QRect r = control->geometry();
        const int x0 = scaled(r.left()), x1 = scaled(r.left() + r.width());
        control->setGeometry(x0, r.top(), x1 - x0, r.height());
    }
}

void CAVMViewDlg::PlaceOnScreen()
{
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner && owner->isVisible() ? owner->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(1280, 900);
        return;
    }
    // Until this window has been framed, the owner's frame stands for its
    // own; it is placed again by its own once that is known (eventFilter).
    std::array<int, 4> frame = frameWidths(this);
    placedByOwnFrame_ = frame != std::array<int, 4>{};
    if (!placedByOwnFrame_ && owner && owner->isVisible())
        frame = frameWidths(owner);
    for (int& edge : frame)
        edge = std::max(edge, 0);
    const QRect area = screen->availableGeometry();
    const PreviewWindowPlace place =
        PlacePreviewWindow(area.left(), area.top(), area.width(), area.height(), frame.data());
    resize(place.clientWidth, place.clientHeight);
    move(place.frameLeft, place.frameTop);
}

void CAVMViewDlg::PlaceAgain()
{
    // The current view is laid out again for the new size, once the client
    // area has taken it (the area to scroll starts from it).
    const QSize before = size();
    PlaceOnScreen();
    if (size() != before) {
        layout()->activate();
        ViewLaidOut(canvas_->width(), canvas_->height());
    }
}

void CAVMViewDlg::showEvent(QShowEvent* event)
{
    // Placed again when first shown: by then the owner is on its screen and
    // framed. A window manager frames this window only once it is mapped,
    // and its frame may differ from the owner's it was placed by (a window
    // that can be sized has a handle along its foot): the window's own
    // events tell when the frame has come.
    if (!placed_) {
        placed_ = true;
        PlaceAgain();
        if (!placedByOwnFrame_ && windowHandle())
            windowHandle()->installEventFilter(this);
    }
    CScrollDialog::showEvent(event);
}

bool CAVMViewDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && !placedByOwnFrame_ &&
        (event->type() == QEvent::Expose || event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        frameWidths(this) != std::array<int, 4>{}) {
        // Placed again by its own frame, once, after the window system has
        // finished with this event, so that the whole frame is on the screen.
        watched->removeEventFilter(this);
        placedByOwnFrame_ = true;
        QMetaObject::invokeMethod(this, [this] { PlaceAgain(); }, Qt::QueuedConnection);
    }
    return CScrollDialog::eventFilter(watched, event);
}

void CAVMViewDlg::OnViewListSelect()
{
    const int item = comboSel(IDC_VIEW_LIST);
    if (item < 0 || item == state_.listIndex)
        return;
    // A view the engine cannot show is refused and the current one stays,
    // with whatever was placed on its canvas.
    if (state_.ListItemFits(item))
        canvas_->ClearItems();
    state_.ChooseListItem(item);
}

bool CAVMViewDlg::ReadControls()
{
    if (!updateData(true))
        return false;
    state_.controls.lineColor = lineColorButton_->colour();
    return true;
}

void CAVMViewDlg::OnNudge(int buttonId)
{
    NudgePreview(state_, buttonId);
}

void CAVMViewDlg::OnEnterKey(int focusedId)
{
    if (EnterActsOn(focusedId) && ReadControls())
        PreviewEnterKey(state_, focusedId);
}

void CAVMViewDlg::OnParkingAssist()
{
    if (!state_.PrepareParkingGuide())
        return;
    enableItem(IDC_PARKING_ASSIST, false);
    const KxCameraParam& rear = state_.config.cameraSet[CAMERA_REAR];
    const int stride = RearPictureStride(rear.ssize_width);
    const int result = RunParkingGuideDialog(&state_.config.pgs, &rear, state_.EngineRearPicture(),
                                             rear.ssize_width, rear.ssize_height, stride, this,
                                             &state_.pgsPointsCurrent);
    if (result == QDialog::Accepted)
        state_.TakeParkingGuide();
    state_.RenderCurrentView();
    enableItem(IDC_PARKING_ASSIST, true);
    activateWindow();
    update();
}

void CAVMViewDlg::ViewListChanged()
{
    // Without a current view (a configuration released or its views made
    // anew) nothing placed on the canvas belongs to any view any more.
    if (state_.listIndex < 0)
        canvas_->ClearItems();
    // Only the selection changes when a view is refused, which happens
    // while the list is still handling the operator's choice: the items are
    // then left alone.
    bool sameNames = comboCount(IDC_VIEW_LIST) == static_cast<int>(state_.viewNames.size());
    for (size_t i = 0; sameNames && i < state_.viewNames.size(); ++i)
        sameNames = comboItemText(IDC_VIEW_LIST, static_cast<int>(i)) == state_.viewNames[i];
    if (!sameNames) {
        comboReset(IDC_VIEW_LIST);
        for (const std::string& name : state_.viewNames)
            comboAdd(IDC_VIEW_LIST, name);
    }
    comboSetSel(IDC_VIEW_LIST, state_.listIndex);
}

void CAVMViewDlg::FrameRendered()
{
    update();
}

void CAVMViewDlg::ViewLaidOut(int width, int height)
{
    // The places are those of the contents at the origin, whatever the
    // scroll position: the panel is taken back from where scrolling moved
    // it. They are set where the contents sit now, since SetScrollSize
    // scrolls everything back to the origin, the new places along.
    const QPoint scrolled(hPos * SCROLL_UNIT_X, vPos * SCROLL_UNIT_Y);
    const QRect panel = panelRect().translated(scrolled);
    layout_ = ComputePreviewLayout(panel.left() + panel.width(), panel.top(), this->width(), width, height);
    canvas_->setGeometry(QRect(QPoint(layout_.canvasLeft, layout_.canvasTop) - scrolled, QSize(width, height)));
    for (int i = 0; i < 8; ++i)
        icons_[i]->move(QPoint(layout_.buttons[i][0], layout_.buttons[i][1]) - scrolled);
    // In a window smaller than the panel, the panel is scrolled to as well.
    const QRect margin = duToPixels(0, 0, kPanelX, kPanelX);
    const int panelBottom = lutVersion_->geometry().translated(scrolled).bottom() + 1 + margin.height();
    SetScrollSize(std::max(layout_.scrollWidth, panel.left() + panel.width() + margin.width()),
                  std::max(layout_.scrollHeight, panelBottom));
}

void CAVMViewDlg::ControlsChanged()
{
    updateData(false);
    for (const auto& [id, on] : state_.controls.enabled)
        enableItem(id, on);
    ShowLineColor();
    setItemText(IDC_LUT_MAJOR, std::to_string(state_.config.lutMajor));
    setItemText(IDC_LUT_MINOR, std::to_string(state_.config.lutMinor));
}

bool CAVMViewDlg::PicturePlaced() const
{
    for (const CanvasItem& placed : canvas_->items()) {
        if (placed.kind == CANVAS_ITEM_PICTURE)
            return true;
    }
    return false;
}

void CAVMViewDlg::ShowLineColor()
{
    lineColorButton_->setColour(state_.controls.lineColor);
}

void CAVMViewDlg::paintEvent(QPaintEvent*)
{
    // Black behind the view, the panel's colour behind the controls, put on
    // the screen in one step.
    QImage back(size(), QImage::Format_RGB32);
    back.fill(Qt::black);
    // The panel's colour reaches a margin beyond its controls, as wide as
    // the one on its left, so that their right edges do not run into the
    // black.
    const int panelRight = dimensions_->mapTo(this, QPoint(dimensions_->width(), 0)).x() +
                           duToPixels(0, 0, kPanelX, 0).width();
    QPainter painter(&back);
    painter.fillRect(QRect(0, 0, std::max(panelRight, 0), height()), QColor(0xF0, 0xF0, 0xF0));
    painter.end();
    QPainter(this).drawImage(0, 0, back);
    RefreshDisplay();
}

void CAVMViewDlg::RefreshDisplay()
{
    if (!initialised_)
        return;
    DibImage* picture = state_.TakeDisplayFrame();
    if (!picture)
        return;
    // The canvas keeps what it was given; it is handed a picture again only
    // when a new frame or view arrived or the guide lines were switched.
    if (state_.displayGeneration == shownGeneration_ && state_.pgsLinesShown == shownLines_)
        return;
    shownGeneration_ = state_.displayGeneration;
    shownLines_ = state_.pgsLinesShown;
    canvas_->SetBackground(picture->width, picture->height, picture->PixelBits());
    const std::vector<std::array<float, 2>> points = state_.GuideLinePoints();
    if (points.empty())
        return;
    const KxPgsParam& pgs = state_.config.pgs;
    uint32_t colours[KX_PGS_LINE_COUNT];
    int32_t widths[KX_PGS_LINE_COUNT];
    for (int i = 0; i < KX_PGS_LINE_COUNT; ++i) {
        colours[i] = pgs.lines[i].colour;
        widths[i] = pgs.lines[i].width;
    }
    canvas_->DrawPolylines(reinterpret_cast<const float(*)[2]>(points.data()), static_cast<int>(points.size()),
                           colours, widths, pgs.lineCount);
}

// The picture buttons: the work is preview_pictures.cpp's; the window only
// switches its buttons.

void CAVMViewDlg::OnLoadCarImage()
{
    if (LoadsCarPictureFromFile(state_.config.modelNumber)) {
        LoadCarPictureFromFile(state_);
        return;
    }
    if (LoadCarPictureOnCanvas(state_, *canvas_))
        enableItem(IDC_APPLY_PICTURE, true);
}

void CAVMViewDlg::OnApplyPicture()
{
    if (ApplyCanvasCarPicture(state_, *canvas_))
        enableItem(IDC_APPLY_PICTURE, false);
}

void CAVMViewDlg::OnLoadOverlayImage()
{
    // No second load can start while the file dialog or a message is open.
    // Switching the button off moves the focus on: it comes back after.
    QWidget* button = item(IDC_LOAD_OVERLAY_IMAGE);
    const bool focused = button && button->hasFocus();
    enableItem(IDC_LOAD_OVERLAY_IMAGE, false);
    LoadOverlayPicture(state_);
    enableItem(IDC_LOAD_OVERLAY_IMAGE, true);
    if (focused)
        button->setFocus();
}
