/*
 * Shows a background image with placed pictures over it and lets the mouse and keys select, move
 * and size one of them. A press copies the selected item to dragCopy, moves change only that copy,
 * and the release writes it back if it is still reachable. items_ and pictures_ run in parallel,
 * so whatever adds or removes an item must change both. Each paint composes everything anew in
 * backBuffer_ and decodes a picture the first time it is needed. Guide polylines are painted into
 * background_ itself, so they must follow SetBackground, which replaces them along with the image.
 */
#include "draw_canvas.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

#include <algorithm>
#include <climits>
#include <cstring>

#include "bgr_colour.h"
#include "file_io.h"
#include "guides_dlg.h"
#include "messages.h"
#include "modal.h"

namespace {

// A placed picture is read whole; anything far beyond the largest picture
// the display unit takes is not a car picture.
constexpr size_t kPictureFileLimit = size_t(64) << 20;

CanvasKey canvasKey(int key)
{
    switch (key) {
    case Qt::Key_Left: return CanvasKey::Left;
    case Qt::Key_Right: return CanvasKey::Right;
    case Qt::Key_Up: return CanvasKey::Up;
    case Qt::Key_Down: return CanvasKey::Down;
    default: return CanvasKey::Other;
    }
}

// CanvasRect's right and bottom lie just outside it, while QRect takes a width and height: (0, 0,
// 40, 40) becomes 40 pixels wide, with 39 as the last column.
QRect toQRect(const CanvasRect& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

// ---------------------------------------------------------------------------

CDrawDlg::CDrawDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("canvas"));
    // Without tracking, moves would arrive only with a button held, and the cursor could not
    // change over a handle.
    setMouseTracking(true);
    // The arrow keys need the focus, which a click on the canvas gives.
    setFocusPolicy(Qt::ClickFocus);
    // paintEvent covers the whole widget from the back buffer, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CDrawDlg::~CDrawDlg() = default;

void CDrawDlg::SetBackground(int width, int height, const uint8_t* bottomUpRows)
{
    // Rows are padded to 4 bytes: 6 pixels take 18 bytes and a stride of 20. The 64-bit arithmetic
    // holds for the widest int.
    const int64_t stride = (int64_t(width) * 3 + 3) & ~int64_t(3);
    // Rows may total at most 2^28 bytes. Dividing the limit by the stride avoids a product that
    // could overflow; a stride of 2160 allows 124275 rows. A refused size clears the background
    // instead of keeping the old one.
    if (!bottomUpRows || width <= 0 || height <= 0 || height > (int64_t(1) << 28) / stride) {
        background_ = QImage();
        update();
        return;
    }
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // The last row in memory is the top of the picture, so y = 0 reads row height - 1; the
        // inner loop swaps blue and red for RGB888.
        const uint8_t* src = bottomUpRows + (height - 1 - y) * stride;
        uint8_t* dst = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    background_ = picture;
    update();
}

void CDrawDlg::DrawPolylines(const float (*points)[2], int count, const uint32_t* colours, const int32_t* widths,
                             int lineCount)
{
    if (background_.isNull() || !colours || !widths)
        return;
    // Each segment carries the index of its line, so colours and widths need an entry for every
    // line that occurs.
    const std::vector<PolylineSegment> segments = PolylineSegments(points, count, lineCount);
    if (segments.empty())
        return;
    QPainter painter(&background_);
    for (const PolylineSegment& s : segments) {
        QPen pen(kxp::qtColour(colours[s.line]));
        // Widths are held to 0..64; Qt draws a pen of width 0 one pixel wide.
        pen.setWidth(std::max(0, std::min(widths[s.line], 64)));
        pen.setStyle(Qt::SolidLine);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawLine(s.x0, s.y0, s.x1, s.y1);
    }
    painter.end();
    update();
}

int CDrawDlg::LoadPicture(int turn)
{
    kxp::FileDialogRequest request;
    request.kind = kxp::FileDialogKind::Open;
    request.filter = "BMP file (*.bmp)|*.bmp|All files(*.*)|*.*||";
    request.fileMustExist = true;
    const kxp::FileDialogAnswer answer = kxp::fileDialog(request, parentWidget() ? parentWidget() : this);
    // A cancelled dialog and a path of more than 256 bytes both end as 0, with the items
    // untouched.
    if (!answer.accepted || answer.path.size() > 256)
        return 0;
    return LoadPictureFile(answer.path, turn);
}

// Reads, checks and turns the file before touching items_, so a refused file leaves the earlier
// picture in place.
int CDrawDlg::LoadPictureFile(const std::string& path, int turn)
{
    std::vector<uint8_t> file;
    // The limit passed is one byte above the real one, so that a file over the limit can be told
    // from one of exactly that size.
    if (kxp::readWholeFile(path, file, kPictureFileLimit + 1) != 0 || file.size() > kPictureFileLimit)
        return 0;
    BmpFields fields;
    switch (CheckPictureFile(file, &fields)) {
    case PictureCheck::Usable:
        break;
    case PictureCheck::TooLarge:
        calibtool::ShowMessage("Image size is not correct. It must be below 2MB", kxp::MsgIcon::Error, false, this);
        return 0;
    case PictureCheck::NotMultipleOf4:
        calibtool::ShowMessage("Both the width and the height of image must each be a multiple of 4 !",
                               kxp::MsgIcon::Error, false, this);
        return 0;
    default:
        return 0;
    }
    int width = fields.width, height = fields.height;
    if (turn == PICTURE_TURN_CW || turn == PICTURE_TURN_CCW) {
        // Only 3-byte pixels can be turned; an unturned picture would lie
        // across a turned view.
        if (!TurnPicture(&file, turn))
            return 0;
        // fields was read before the turn, so the sides are swapped here: a 720 x 480 file is
        // placed as 480 x 720.
        std::swap(width, height);
    }
    items_.clear();
    pictures_.clear();
    CanvasItem item;
    item.kind = CANVAS_ITEM_PICTURE;
    item.rect = CanvasRect{0, 0, width, height};
    // The length is taken before the bytes are moved out of file on the next line.
    item.pictureLength = static_cast<int32_t>(file.size());
    item.picture = std::move(file);
    items_.push_back(std::move(item));
    // An empty image keeps pictures_ in step with items_; itemPicture fills it at the first paint.
    pictures_.emplace_back();
    selected = 0;
    modified = 1;
    update();
    return 1;
}

// Any of the output pointers may be null. On false nothing has been written.
bool CDrawDlg::GetPicturePlacement(int turn, int* x, int* y, int* w, int* h, int* pictureWidth,
                                   int* pictureHeight) const
{
    if (selected < 0 || selected >= itemCount() || items_[selected].kind != CANVAS_ITEM_PICTURE)
        return false;
    const CanvasItem& item = items_[selected];
    BmpFields fields;
    if (CheckPictureFile(item.picture, &fields) != PictureCheck::Usable)
        return false;
    // The stored bytes are already turned, so their header has the sides swapped; turn must be the
    // value used for loading to get the file's own size back. A 720 x 480 file loaded clockwise is
    // stored as 480 x 720 and reported as 720 x 480.
    const bool turned = turn == PICTURE_TURN_CW || turn == PICTURE_TURN_CCW;
    if (x)
        *x = item.rect.left;
    if (y)
        *y = item.rect.top;
    if (w)
        *w = item.rect.right - item.rect.left;
    if (h)
        *h = item.rect.bottom - item.rect.top;
    if (pictureWidth)
        *pictureWidth = turned ? fields.height : fields.width;
    if (pictureHeight)
        *pictureHeight = turned ? fields.width : fields.height;
    return true;
}

int CDrawDlg::GetPicturePixels(uint8_t* buffer, size_t length, int turn) const
{
    if (selected < 0 || selected >= itemCount() || items_[selected].kind != CANVAS_ITEM_PICTURE)
        return 0;
    return PicturePixels(items_[selected].picture, buffer, length, turn) ? 1 : 0;
}

void CDrawDlg::DeleteItem(int index)
{
    if (index < 0 || index >= itemCount())
        return;
    // Both vectors lose the same index, or later items would be shown with another item's picture.
    items_.erase(items_.begin() + index);
    pictures_.erase(pictures_.begin() + index);
    // The selection follows its item: with 3 selected, deleting 1 leaves 2 selected, and deleting
    // 3 leaves none.
    if (selected == index)
        selected = -1;
    else if (selected > index)
        --selected;
    // A drag still running would write dragCopy into whatever item is selected at the release.
    if (dragState != 0)
        dragState = 0;
    modified = 1;
    update();
}

void CDrawDlg::ClearItems()
{
    items_.clear();
    pictures_.clear();
    selected = -1;
    dragState = 0;
    // An emptied canvas counts as unmodified, whereas DeleteItem marks a change.
    modified = 0;
    update();
}

void CDrawDlg::OpenGuidesDialog()
{
    CGuidesDlg dialog(this);
    dialog.gridX = gridX;
    dialog.gridY = gridY;
    dialog.guidesEveryX = guidesEveryX;
    dialog.guidesEveryY = guidesEveryY;
    dialog.lockGuides = lockGuides == 1;
    dialog.showGuides = showGuides == 1;
    // Moves the values just set from the dialog's fields into its controls.
    dialog.updateData(false);
    // Anything but OK returns before the copying below, so all six settings change together or not
    // at all.
    if (kxp::runModal(dialog) != QDialog::Accepted)
        return;
    gridX = dialog.gridX;
    gridY = dialog.gridY;
    guidesEveryX = dialog.guidesEveryX;
    guidesEveryY = dialog.guidesEveryY;
    lockGuides = dialog.lockGuides ? 1 : 0;
    showGuides = dialog.showGuides ? 1 : 0;
    update();
}

QMenu* CDrawDlg::contextMenu()
{
    // The menu is built once and belongs to the canvas as its Qt parent; only the state of the
    // delete entry is refreshed on each call.
    if (!menu_) {
        menu_ = new QMenu(this);
        QAction* guides = menu_->addAction(QStringLiteral("Guide..."));
        connect(guides, &QAction::triggered, this, [this]() { OpenGuidesDialog(); });
        QAction* remove = menu_->addAction(QStringLiteral("Delete\tDel"));
        remove->setObjectName(QStringLiteral("delete"));
        // The lambda reads selected when the entry is triggered, not when the menu is built.
        connect(remove, &QAction::triggered, this, [this]() { DeleteItem(selected); });
    }
    for (QAction* action : menu_->actions())
        if (action->objectName() == QLatin1String("delete"))
            action->setEnabled(selected >= 0);
    return menu_;
}

QPoint CDrawDlg::snapped(const QPoint& p) const
{
    if (lockGuides != 1)
        return p;
    // With steps of 4 and 2, (63, 57) becomes (60, 56).
    return QPoint(SnapCoordinate(p.x(), gridX), SnapCoordinate(p.y(), gridY));
}

int CDrawDlg::itemAt(const QPoint& p) const
{
    // Searches from the end because later items are painted over earlier ones, so the topmost item
    // under the point wins.
    for (int i = itemCount() - 1; i >= 0; --i)
        if (RectContains(items_[i].rect, p.x(), p.y()))
            return i;
    return -1;
}

void CDrawDlg::selectAt(const QPoint& p)
{
    const int hit = itemAt(p);
    if (hit != selected) {
        // A miss stores -1 and so drops the selection. repaint() draws at once, which shows the
        // new selection before contextMenuEvent opens its menu.
        selected = hit;
        repaint();
    }
}

const QImage& CDrawDlg::itemPicture(size_t index)
{
    // The decoded picture is kept for later paints. Bytes that cannot be decoded leave it null,
    // which the caller skips.
    QImage& keyed = pictures_[index];
    if (keyed.isNull()) {
        const std::vector<uint8_t>& bytes = items_[index].picture;
        QImage decoded;
        decoded.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP");
        if (!decoded.isNull()) {
            // Black is the transparent colour of a placed picture.
            keyed = decoded.convertToFormat(QImage::Format_ARGB32);
            // The colour test ignores alpha; writing 0 clears alpha too, which lets the background
            // through. ARGB32 is needed to hold that.
            for (int y = 0; y < keyed.height(); ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
                for (int x = 0; x < keyed.width(); ++x)
                    if ((row[x] & 0xFFFFFF) == 0)
                        row[x] = 0;
            }
        }
    }
    return keyed;
}

// The order of drawing is the stacking order: base colour, background, items, handles, guides and
// the drag outline on top.
void CDrawDlg::renderBackBuffer()
{
    if (backBuffer_.isNull() || backBuffer_.size() != size())
        backBuffer_ = QImage(size(), QImage::Format_RGB32);
    // A widget without any area gives a null image, which cannot be painted on.
    if (backBuffer_.isNull())
        return;
    QPainter p(&backBuffer_);
    p.fillRect(backBuffer_.rect(), palette().color(QPalette::Base));
    if (!background_.isNull())
        p.drawImage(0, 0, background_);
    p.setRenderHint(QPainter::SmoothPixmapTransform, stretchMode != 0);
    for (size_t i = 0; i < items_.size(); ++i) {
        const QImage& picture = itemPicture(i);
        if (!picture.isNull())
            p.drawImage(toQRect(items_[i].rect), picture);
    }
    if (selected >= 0 && selected < itemCount()) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        // A one-pixel pen makes drawRect cover one pixel more than the rectangle each way, hence
        // the right and bottom edges pulled in by 1.
        for (int handle = 1; handle <= 8; ++handle)
            p.drawRect(toQRect(HandleRect(items_[selected].rect, handle)).adjusted(0, 0, -1, -1));
    }
    if (showGuides == 1) {
        p.setPen(QPen(kxp::qtColour(0xFFFF4A), 1, Qt::SolidLine));
        const int W = width(), H = height();
        for (int y : GuidePositions(H, int64_t(gridY) * guidesEveryY))
            p.drawLine(0, y, W, y);
        for (int x : GuidePositions(W, int64_t(gridX) * guidesEveryX))
            p.drawLine(x, 0, x, H);
    }
    if (dragState != 0) {
        // The outline of the item being moved or sized.
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // Only this copy is normalised. dragCopy may stay inside out during the drag so that the
        // grabbed handle keeps moving the same edge.
        CanvasRect outline = dragCopy.rect;
        NormaliseRect(&outline);
        p.drawRect(toQRect(outline).adjusted(0, 0, -1, -1));
    }
}

void CDrawDlg::paintEvent(QPaintEvent*)
{
    renderBackBuffer();
    QPainter painter(this);
    painter.drawImage(0, 0, backBuffer_);
}

void CDrawDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The old buffer no longer fits; the next paint allocates one of the new size.
    backBuffer_ = QImage();
}

void CDrawDlg::updateCursor(const QPoint& p)
{
    int handle = 0;
    if (selected >= 0 && selected < itemCount())
        handle = HandleAt(items_[selected].rect, p.x(), p.y());
    // Opposite handles share a cursor: 1 and 8 lie on the falling diagonal, 3 and 6 on the rising
    // one. 0 means no handle.
    switch (handle) {
    case 1:
    case 8: setCursor(Qt::SizeFDiagCursor); break;
    case 2:
    case 7: setCursor(Qt::SizeVerCursor); break;
    case 3:
    case 6: setCursor(Qt::SizeBDiagCursor); break;
    case 4:
    case 5: setCursor(Qt::SizeHorCursor); break;
    default: unsetCursor(); break;
    }
}

void CDrawDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Handles are tried before items because they reach beyond the item's rectangle, where itemAt
    // would find nothing and drop the selection.
    const int handle =
        selected >= 0 && selected < itemCount() ? HandleAt(items_[selected].rect, point.x(), point.y()) : 0;
    if (handle > 0) {
        lastPoint = snapped(point);
        dragCopy = items_[selected];
        grabbedHandle = handle;
        dragState = 3;
    } else {
        // selectAt has already repainted if the click missed, and dragState stays 0, so later
        // moves only update the cursor.
        selectAt(point);
        if (selected < 0)
            return;
        lastPoint = snapped(point);
        dragCopy = items_[selected];
        dragState = 2;
    }
    update();
}

void CDrawDlg::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint raw = event->position().toPoint();
    if (dragState == 0) {
        updateCursor(raw);
        return;
    }
    const QPoint point = snapped(raw);
    // The step is the difference of two snapped points, so an unaligned item moves by whole grid
    // steps but keeps its offset from the grid.
    const int dx = point.x() - lastPoint.x(), dy = point.y() - lastPoint.y();
    if (dragState == 2)
        OffsetRect(&dragCopy.rect, dx, dy);
    else
        MoveHandle(&dragCopy.rect, grabbedHandle, dx, dy);
    lastPoint = point;
    update();
}

void CDrawDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || dragState == 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int16_t toggled = NormaliseRect(&dragCopy.rect);
    // An edge dragged past its opposite flips the item; the exclusive or lets a second flip on the
    // same axis cancel the first.
    dragCopy.direction ^= toggled;
    // A drop that leaves nothing inside the inner client area is discarded, since such an item
    // would be hard to reach again; the item keeps its old place.
    if (selected >= 0 && selected < itemCount() &&
        RectsOverlap(dragCopy.rect, InnerClientRect(width(), height()))) {
        items_[selected].rect = dragCopy.rect;
        items_[selected].direction = dragCopy.direction;
        modified = 1;
    }
    dragState = 0;
    update();
}

void CDrawDlg::keyPressEvent(QKeyEvent* event)
{
    // Accepting the key stops it from travelling on to the parent widget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    if (selected < 0 || selected >= itemCount()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // With an item selected each key is taken, including those that do nothing here.
    event->accept();
    const CanvasKey key = canvasKey(event->key());
    if (key == CanvasKey::Other)
        return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Ctrl steps by one pixel, otherwise by the grid, whether or not snapping is locked. Shift
    // sizes instead of moving.
    const CanvasRect wanted =
        KeyedRect(items_[selected].rect, key, shift, ctrl ? 1 : gridX, ctrl ? 1 : gridY);
    if (RectsOverlap(wanted, InnerClientRect(width(), height()))) {
        items_[selected].rect = wanted;
        modified = 1;
        update();
    }
}

void CDrawDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // Selecting first makes Delete act on the item under the pointer and lets contextMenu() set
    // the entry's state to match.
    selectAt(event->pos());
    contextMenu()->exec(event->globalPos());
}
