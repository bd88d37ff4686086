// image_view.cpp - the camera image view and its magnifier.
#include "image_view.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

#include "camera_images.h"
#include "picture.h"
#include "vertex_edit.h"

namespace {

// Colours of the marks drawn on the image.
const QColor kCrossColour(255, 255, 0);
const QColor kSelectedCrossColour(255, 0, 0);
const QColor kOutlineColour(0, 0, 255);
const QColor kLabelFill(255, 132, 0);
const QColor kLabelEdge(180, 255, 0);

// Indexed by cameraIndex_, so the order must follow the camera numbering.
const char* const kCameraNames[kViewCameras] = {"FRONT", "REAR", "LEFT", "RIGHT"};

// The vertex numbers' font: Arial, bold, with a character cell (ascent plus
// descent) of 20 pixels, so that the digits fit their 19 x 24 label box.
QFont labelFont()
{
    // Built on the first call and then shared; a font made at static initialisation would precede
    // the QApplication it needs.
    static const QFont font = [] {
        QFont f(QStringLiteral("Arial"));
        f.setBold(true);
        f.setPixelSize(20);
        const int cell = QFontMetrics(f).height();
        // Shrinks in proportion when the cell is too tall: a cell of 23 gives 400 / 23 = 17
        // pixels. The size never goes below 8.
        if (cell > 20)
            f.setPixelSize(std::max(8, 20 * 20 / cell));
        return f;
    }();
    return font;
}

}  // namespace

// ---------------------------------------------------------------------------
// CImageViewDlg

CImageViewDlg::CImageViewDlg(int cameraIndex, QWidget* mainDialog)
    : QWidget(mainDialog), cameraIndex_(cameraIndex), mainDialog_(mainDialog)
{
    // paintEvent() covers the whole widget in both of its branches, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only with a button held, and hovering over a vertex
    // would go unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    hide();
    magnifier_ = new CZoomDlg(this, mainDialog != nullptr ? mainDialog->window() : nullptr);
    magnifier_->hide();
}

CImageViewDlg::~CImageViewDlg()
{
    triangles_.clear();
    DropImage();
    // Must follow DropImage(), which still hides the magnifier through this pointer.
    delete magnifier_.data();
}

void CImageViewDlg::SetPlace(const QRect& place)
{
    // Kept apart from the widget's geometry so that ToggleEnlarge() can find the way back.
    place_ = place;
    initialClientSize_ = place.size();
    setGeometry(place);
}

void CImageViewDlg::SetPeers(const std::array<CImageViewDlg*, kViewCameras>& views)
{
    peers_ = views;
}

bool CImageViewDlg::LoadCameraBitmap(const std::string& path)
{
    // The old image and its triangles go first, so a failed load leaves an empty view and not the
    // former picture.
    DropImage();
    // The headers first: a picture of a size no camera of the tool takes is
    // refused before its rows, which its header may make gigabytes long,
    // are read.
    BmpFields header;
    DibImage picture;
    if (!DibImage::ReadBmpFileHeader(path, &header) || !CameraPictureFits(header.width, header.height) ||
        !picture.LoadBmpFile(path)) {
        Refresh();
        return false;
    }
    return SetCameraPicture(picture);
}

// Accepts 8-bit and 24-bit pictures and converts them to 32-bit. The result is built in locals and
// moved into the members only when complete, so a failure on the way leaves the view empty, never
// half filled.
bool CImageViewDlg::SetCameraPicture(const DibImage& picture)
{
    DropImage();
    if ((picture.bitCount != 24 && picture.bitCount != 8) || picture.width < 1 || picture.height < 1) {
        Refresh();
        return false;
    }
    // Widened before multiplying, so the product is not computed in 32 bits.
    const size_t bytes = static_cast<size_t>(picture.stride) * static_cast<size_t>(picture.height);
    std::vector<uint8_t> rows(bytes);
    QImage shown(picture.width, picture.height, QImage::Format_RGB32);
    // QImage is null when its pixel buffer could not be allocated.
    if (shown.isNull() || !picture.CopyTopDown(rows.data(), rows.size())) {
        Refresh();
        return false;
    }
    // The held palette has every colour an 8-bit pixel indexes.
    QRgb palette[256] = {};
    if (picture.bitCount == 8) {
        // The palette follows the info header, and its entries are stored blue, green, red; hence
        // the reversed indices.
        const uint8_t* entries = picture.dib.data() + BMP_INFO_HEADER_BYTES;
        for (uint32_t i = 0; i < BmpIndexedColours(picture.bitCount); ++i, entries += BMP_PALETTE_ENTRY_BYTES)
            palette[i] = qRgb(entries[2], entries[1], entries[0]);
    }
    for (int y = 0; y < picture.height; ++y) {
        // Steps by stride, not by pixel bytes, because BMP rows are padded to four bytes: 5 pixels
        // of 24 bits take 15 bytes in a row of 16.
        const uint8_t* src = rows.data() + static_cast<size_t>(y) * picture.stride;
        QRgb* dst = reinterpret_cast<QRgb*>(shown.scanLine(y));
        if (picture.bitCount == 24) {
            for (int x = 0; x < picture.width; ++x)
                dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        } else {
            for (int x = 0; x < picture.width; ++x)
                dst[x] = palette[src[x]];
        }
    }
    rows_ = std::move(rows);
    picture_ = std::move(shown);
    imageWidth_ = picture.width;
    imageHeight_ = picture.height;
    rowBytes_ = picture.stride;
    loaded_ = true;
    Refresh();
    return true;
}

// Returns the view to its empty state, triangles included, since their coordinates belong to the
// dropped image. It does not redraw; callers that stay on screen call Refresh() afterwards.
void CImageViewDlg::DropImage()
{
    triangles_.clear();
    currentTriangle_ = 0;
    // Nothing of the old image stays selected, hovered or dragged.
    selectedVertex_ = 0;
    hoverVertex_ = 0;
    mouseMode_ = MouseIdle;
    dragOffset_ = QPoint();
    HideMagnifier();
    loaded_ = false;
    picture_ = QImage();
    rows_.clear();
    // clear() alone keeps the capacity; this asks for the memory back.
    rows_.shrink_to_fit();
    imageWidth_ = imageHeight_ = rowBytes_ = 0;
    overlay_ = QImage();
    display_ = QImage();
}

// Does not redraw: the old marks stay on screen until the next Refresh().
void CImageViewDlg::ClearTriangles()
{
    triangles_.clear();
    currentTriangle_ = 0;
}

void CImageViewDlg::AddTriangle(const MarkerTriangle& triangle)
{
    triangles_.push_back(triangle);
    // Triangle and vertex numbers count from 1, with 0 for none, so the new size is the number of
    // the triangle just added.
    currentTriangle_ = static_cast<int>(triangles_.size());
    selectedVertex_ = 0;
    Refresh();
}

MarkerTriangle* CImageViewDlg::Current()
{
    return ::CurrentTriangle(triangles_, currentTriangle_);
}

// The hit test gets a pointer to currentTriangle_, so a mere hover can change which triangle is
// current. A result of 0 means no vertex was hit.
int CImageViewDlg::HitTestVertex(int x, int y)
{
    return ::HitTestVertex(triangles_, x, y, &currentTriangle_);
}

void CImageViewDlg::NudgeVertex(int dx, int dy)
{
    // The signal goes out only when the nudge reports success; the redraw happens either way.
    if (::NudgeVertex(Current(), selectedVertex_, dx, dy, imageWidth_, imageHeight_))
        emit trianglesEdited(cameraIndex_);
    Refresh();
}

void CImageViewDlg::ToggleEnlarge()
{
    const bool withPeers = peers_[0] != nullptr;
    if (!enlarged_) {
        // The enlarged view starts at the first peer's corner, whichever view it is: a place of
        // 320 x 240 becomes 640 x 480 there. Without peers it grows from its own corner.
        const QPoint origin = withPeers ? peers_[0]->Place().topLeft() : place_.topLeft();
        setGeometry(QRect(origin, place_.size() * 2));
        raise();
        for (CImageViewDlg* peer : peers_)
            if (peer != nullptr && peer != this)
                peer->hide();
    } else {
        setGeometry(QRect(place_.topLeft(), initialClientSize_));
        // Shows every peer again, as enlarging hid all the others.
        for (CImageViewDlg* peer : peers_)
            if (peer != nullptr)
                peer->show();
    }
    Refresh();
    enlarged_ = !enlarged_;
}

void CImageViewDlg::ClearSelection()
{
    selectedVertex_ = 0;
    mouseMode_ = MouseIdle;
}

QPoint CImageViewDlg::ClientToImage(const QPoint& client) const
{
    // Each axis scales on its own, since the image is stretched to the widget without keeping its
    // aspect. In a view 320 wide on an image 1280 wide, client x 100 is image x 400.
    return QPoint(ScaleCoordinate(client.x(), width(), imageWidth_),
                  ScaleCoordinate(client.y(), height(), imageHeight_));
}

QPoint CImageViewDlg::ImageToClient(const QPoint& image) const
{
    // Scales from the image size, which is 0 with nothing loaded; UpdateMagnifier() calls this
    // only after finding overlay_ filled.
    return QPoint(ScaleCoordinate(image.x(), imageWidth_, width()),
                  ScaleCoordinate(image.y(), imageHeight_, height()));
}

void CImageViewDlg::HideMagnifier()
{
    if (magnifier_ != nullptr)
        magnifier_->hide();
}

// ---------------------------------------------------------------------------
// Drawing

void CImageViewDlg::RenderWorkingImage()
{
    // A null display_ makes paintEvent() fill the widget with the plain window colour.
    if (!loaded_) {
        overlay_ = QImage();
        display_ = QImage();
        return;
    }
    // Two layers grow from the untouched picture_: overlay_ gets the crosses and outlines, and
    // display_ adds the number labels and the badge. The magnifier reads overlay_, so labels never
    // cover the vertex it enlarges.
    overlay_ = picture_.copy();
    {
        // The enclosing block ends this painter before overlay_ is copied below.
        QPainter painter(&overlay_);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (size_t t = 0; t < triangles_.size(); ++t) {
            const MarkerTriangle& triangle = triangles_[t];
            for (int j = 0; j < 3; ++j) {
                // The loop counters start at 0 and the selection at 1, hence the + 1 on both.
                const bool selected = static_cast<int>(t) + 1 == currentTriangle_ && j + 1 == selectedVertex_;
                painter.setPen(QPen(selected ? kSelectedCrossColour : kCrossColour, 1));
                const int x = triangle.X(j);
                const int y = triangle.Y(j);
                painter.drawLine(x - kVertexReach, y, x + kVertexReach, y);
                painter.drawLine(x, y - kVertexReach, x, y + kVertexReach);
            }
        }
        painter.setPen(QPen(kOutlineColour, 1));
        painter.setBrush(Qt::NoBrush);
        for (const MarkerTriangle& triangle : triangles_) {
            const QPolygon outline({QPoint(triangle.x0, triangle.y0), QPoint(triangle.x1, triangle.y1),
                                    QPoint(triangle.x2, triangle.y2)});
            painter.drawPolygon(outline);
        }
    }

    display_ = overlay_.copy();
    QPainter painter(&display_);
    painter.setFont(labelFont());
    for (size_t t = 0; t < triangles_.size(); ++t) {
        const MarkerTriangle& triangle = triangles_[t];
        for (int j = 0; j < 3; ++j) {
            const int x = triangle.X(j);
            const int y = triangle.Y(j);
            // Up and to the right of the vertex, clear of its centre: for a vertex at (100, 100)
            // the box covers x 110 to 128 and y 70 to 93.
            const QRect box(x + 10, y - 30, 19, 24);
            painter.fillRect(box, kLabelFill);
            painter.setPen(kLabelEdge);
            // drawRect() with a one-pixel pen reaches one pixel past the rectangle's width and
            // height; shrinking it keeps the edge inside the filled box.
            painter.drawRect(box.adjusted(0, 0, -1, -1));
            painter.setPen(Qt::black);
            // Numbers run on across triangles: the third vertex of the second one is 1 * 3 + 2 + 1
            // = 6.
            const int number = static_cast<int>(t) * 3 + j + 1;
            painter.drawText(QRect(x + 14, y - 27, 40, 28), Qt::AlignLeft | Qt::AlignTop, QString::number(number));
        }
    }

    // The camera's badge at the top centre, sized with the image.
    const int badgeHeight = std::max(12, imageHeight_ / 18);
    const int badgeWidth = badgeHeight * 4;
    // A 1280 x 720 image gives a badge 40 high and 160 wide at (560, 13). Images lower than 216
    // pixels get the minimum height of 12.
    const QRect badge(imageWidth_ / 2 - badgeWidth / 2, badgeHeight / 3, badgeWidth, badgeHeight);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(255, 255, 255, 200), std::max(1, badgeHeight / 16)));
    painter.setBrush(QColor(20, 40, 70, 200));
    painter.drawRoundedRect(badge, badgeHeight / 4.0, badgeHeight / 4.0);
    QFont badgeFont(QStringLiteral("Arial"));
    badgeFont.setPixelSize(badgeHeight * 6 / 10);
    badgeFont.setBold(true);
    painter.setFont(badgeFont);
    painter.setPen(Qt::white);
    // An index outside the names still gets its badge, but without text.
    if (cameraIndex_ >= 0 && cameraIndex_ < kViewCameras)
        painter.drawText(badge, Qt::AlignCenter, QString::fromLatin1(kCameraNames[cameraIndex_]));
}

void CImageViewDlg::UpdateMagnifier()
{
    if (magnifier_ == nullptr)
        return;
    // With no vertex selected or hovered there is nothing to enlarge.
    if (selectedVertex_ == 0 && hoverVertex_ == 0) {
        magnifier_->hide();
        return;
    }
    const MarkerTriangle* triangle = Current();
    if (triangle == nullptr || overlay_.isNull() || !isVisible())
        return;
    // A selected vertex wins over a hovered one; the - 1 turns its number into the index that X()
    // and Y() take.
    const int vertex = (selectedVertex_ != 0 ? selectedVertex_ : hoverVertex_) - 1;
    if (vertex < 0 || vertex > 2)
        return;
    const QPoint inImage(triangle->X(vertex), triangle->Y(vertex));
    const QPoint inClient = ImageToClient(inImage);
    // The magnifier is a window of its own, so it is placed in screen coordinates.
    const QPoint viewOrigin = mapToGlobal(QPoint(0, 0));
    int x = viewOrigin.x() + kMagnifierOffset + inClient.x();
    int y = viewOrigin.y() + kMagnifierOffset + inClient.y();
    // Where the magnifier would pass the view's right edge it moves 130 pixels back; the bottom
    // edge is handled the same way, independently.
    if (x + CZoomDlg::kSize > viewOrigin.x() + width())
        x -= 130;
    if (y + CZoomDlg::kSize > viewOrigin.y() + height())
        y -= 130;
    const int half = kMagnifierSpan / 2;
    // copy() fills the part outside the image with black, so a vertex near the border still sits
    // in the middle of the magnifier.
    const QImage around =
        overlay_.copy(inImage.x() - half, inImage.y() - half, kMagnifierSpan, kMagnifierSpan);
    // The fast transformation keeps each pixel a hard-edged block; smoothing would blur the exact
    // vertex position.
    magnifier_->SetPicture(around.scaled(CZoomDlg::kSize, CZoomDlg::kSize, Qt::IgnoreAspectRatio,
                                         Qt::FastTransformation));
    magnifier_->setGeometry(x, y, CZoomDlg::kSize, CZoomDlg::kSize);
    // A tool window of the main window: shown, it is above its owner.
    magnifier_->show();
}

// The order matters: the magnifier copies from the overlay_ just rendered. update() only schedules
// the paint, which then shows the new display_. Call this after any change to the triangles, the
// selection or the hover.
void CImageViewDlg::Refresh()
{
    RenderWorkingImage();
    UpdateMagnifier();
    update();
}

void CImageViewDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (display_.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    // display_ stays in image size and is scaled at each paint, so a resize needs only a repaint
    // and no new rendering.
    painter.drawImage(0, 0, display_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void CImageViewDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

// ---------------------------------------------------------------------------
// Mouse and keys

void CImageViewDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // A right press drops the selection.
        if (selectedVertex_ != 0) {
            selectedVertex_ = 0;
            mouseMode_ = MouseIdle;
            Refresh();
        }
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    mouseMode_ = MouseIdle;
    buttonDown_ = true;
    const QPoint client = event->position().toPoint();
    if (!triangles_.empty() && loaded_) {
        const QPoint at = ClientToImage(client);
        // A press away from every vertex stores 0 and so deselects.
        selectedVertex_ = HitTestVertex(at.x(), at.y());
        const MarkerTriangle* triangle = Current();
        if (selectedVertex_ != 0 && triangle != nullptr) {
            int offsetX = 0, offsetY = 0;
            // The offset of the grab is handed to DragVertex() on each move until the button is
            // released.
            DragOffset(*triangle, selectedVertex_, at.x(), at.y(), &offsetX, &offsetY);
            dragOffset_ = QPoint(offsetX, offsetY);
            mouseMode_ = MouseDragging;
        }
    }
    if (mouseMode_ == MouseIdle)
        mouseMode_ = MousePressed;
    lastPress_ = client;
    // The arrow keys reach keyPressEvent() only while the view has the focus.
    setFocus(Qt::MouseFocusReason);
    Refresh();
    event->accept();
}

void CImageViewDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // A right click reaches the main dialog, which offers its View Mode
        // menu there.
        QWidget::mouseReleaseEvent(event);
        return;
    }
    buttonDown_ = false;
    // selectedVertex_ is kept, so the arrow keys can go on moving the vertex after the drag. The
    // offset is cleared because the hover test subtracts it too.
    dragOffset_ = QPoint();
    mouseMode_ = MouseIdle;
    Refresh();
    event->accept();
}

void CImageViewDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint client = event->position().toPoint();
    // Qt keeps sending moves to the pressed widget when the cursor leaves it; ignoring them leaves
    // a dragged vertex at its last place inside the view.
    if (!loaded_ || !rect().contains(client)) {
        event->accept();
        return;
    }
    const QPoint at = ClientToImage(client);
    MarkerTriangle* triangle = Current();
    if (mouseMode_ == MouseDragging && selectedVertex_ != 0) {
        if (triangle != nullptr) {
            DragVertex(triangle, selectedVertex_, at.x(), at.y(), dragOffset_.x(), dragOffset_.y());
            emit trianglesEdited(cameraIndex_);
        }
        Refresh();
    } else if (!triangles_.empty() && selectedVertex_ == 0) {
        // Reached only with nothing selected. A hit test during a selection could switch
        // currentTriangle_, and selectedVertex_ would then name a vertex of another triangle.
        const QPoint probe = at - dragOffset_;
        hoverVertex_ = HitTestVertex(probe.x(), probe.y());
        Refresh();
    }
    hovering_ = true;
    event->accept();
}

void CImageViewDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Qt sends the double click in place of the second press, so no new drag starts here; the
        // first press has already set or cleared the selection.
        ToggleEnlarge();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CImageViewDlg::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (CZoomDlg::IsEnterOrEscape(key)) {
        // The view is a page of the main dialog: these keys must not close it.
        event->accept();
        return;
    }
    int dx = 0;
    int dy = 0;
    switch (key) {
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    default: break;
    }
    // Keys other than the arrows come here with a step of (0, 0).
    if (Current() != nullptr && selectedVertex_ != 0)
        NudgeVertex(dx, dy);
    else
        Refresh();
    // Arrows are consumed even with no vertex selected; other keys go on to the base class.
    if (CZoomDlg::IsArrow(key)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CImageViewDlg::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    QWidget::enterEvent(event);
}

void CImageViewDlg::leaveEvent(QEvent* event)
{
    hovering_ = false;
    // Hides it even while a vertex is selected; the next Refresh(), such as after an arrow key,
    // brings it back.
    HideMagnifier();
    QWidget::leaveEvent(event);
}

bool CImageViewDlg::event(QEvent* event)
{
    // Keys the view handles itself are not taken by shortcuts or the
    // dialog's default button first.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (CZoomDlg::IsEnterOrEscape(key) || CZoomDlg::IsArrow(key)) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which
            // keyPressEvent() then handles.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}
