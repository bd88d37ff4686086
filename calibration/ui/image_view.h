// image_view.h - one camera's image view in the main dialog and its
// magnifier.
//
// The view shows the camera image scaled to its size with the camera's two
// marker triangles: a cross on every vertex, the outline, and a numbered
// label beside every vertex (1..3 for the first triangle, 4..6 for the
// second). The operator corrects the corners here: drag a vertex, or select
// it and nudge it one image pixel per arrow key. While a vertex is selected or
// under the mouse, the magnifier shows the 21 x 21 image pixels around it. A
// double click enlarges the view to twice its size over the grid of views.
//
// Everything is drawn in image pixels on a working copy of the image, which
// is then scaled to the view; coordinates of the mouse are converted to image
// pixels by truncation.
#ifndef KX_IMAGE_VIEW_H
#define KX_IMAGE_VIEW_H

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "control_points.h"
#include "vertex_edit.h"
#include "zoom_dlg.h"

class DibImage;

class CImageViewDlg : public QWidget {
    Q_OBJECT
public:
    // Half the reach of a vertex and of its cross, image pixels.
    static constexpr int kVertexReach = VERTEX_REACH;
    // Offset of the magnifier from the vertex, client pixels.
    static constexpr int kMagnifierOffset = 15;
    // Image pixels the magnifier shows around a vertex (kMagnifierSpan^2).
    static constexpr int kMagnifierSpan = 21;

    enum MouseMode { MouseIdle = 0, MousePressed = 1, MouseDragging = 3 };

    // A hidden view of camera `cameraIndex` (0 front, 1 rear, 2 left,
    // 3 right), a child of `mainDialog`.
    CImageViewDlg(int cameraIndex, QWidget* mainDialog);
    ~CImageViewDlg() override;

    int CameraIndex() const { return cameraIndex_; }

    // --- place in the main dialog ------------------------------------------
    // Puts the view onto its place (parent coordinates) and remembers it with
    // its size as the initial client size.
    void SetPlace(const QRect& place);
    const QRect& Place() const { return place_; }
    // The four views of the main dialog in camera order: the enlarged view
    // takes the front view's place position and hides the others.
    void SetPeers(const std::array<CImageViewDlg*, kViewCameras>& views);

    // --- image -------------------------------------------------------------
    // Replaces the image with a BMP file (read through DibImage, so only names
    // ending in ".BMP" in any case). The triangles and the old image are
    // dropped first; false when the file cannot be read or its headers give
    // a size no camera of the tool takes (CameraPictureFits; the view is
    // then blank and ignores the mouse).
    bool LoadCameraBitmap(const std::string& path);
    // The same from a picture already read and checked (8 or 24 bits).
    bool SetCameraPicture(const DibImage& picture);
    // Drops the image with its triangles and any selection: the view paints
    // blank.
    void DropImage();
    bool Loaded() const { return loaded_; }
    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return imageHeight_; }
    // Bytes per image row as in the file (24 bits: 3 x width rounded up to
    // a multiple of 4).
    int RowBytes() const { return rowBytes_; }
    // The image's pixel rows, top row first, RowBytes() each: the layout the
    // libraries take.
    const std::vector<uint8_t>& ImageRows() const { return rows_; }

    // --- triangles ---------------------------------------------------------
    // Empties the triangle list; no current triangle.
    void ClearTriangles();
    // Appends a triangle and makes it the current one; no vertex selected.
    void AddTriangle(const MarkerTriangle& triangle);
    const std::vector<MarkerTriangle>& Triangles() const { return triangles_; }

    // 1-based index of the current triangle (0 none), selected and hovered
    // vertex (1..3, 0 none), mouse mode.
    int CurrentTriangle() const { return currentTriangle_; }
    int SelectedVertex() const { return selectedVertex_; }
    int HoverVertex() const { return hoverVertex_; }
    int MouseModeNow() const { return mouseMode_; }
    bool Enlarged() const { return enlarged_; }
    bool Hovering() const { return hovering_; }

    // The vertex (1..3) of the first triangle in list order that lies within
    // reach of image point (x, y) (vertex_edit.h); that triangle becomes the
    // current one. 0 and no current triangle without a hit.
    int HitTestVertex(int x, int y);
    // Moves the selected vertex of the current triangle by (dx, dy) image
    // pixels unless the triangle moved as a whole would leave the image
    // (vertex_edit.h).
    void NudgeVertex(int dx, int dy);
    // Enlarges the view to twice its place size at the front view's place,
    // hiding the other views; a second call restores all four.
    void ToggleEnlarge();
    // Forgets the selected vertex (the View Mode menu does this when it hides
    // the view).
    void ClearSelection();

    // --- coordinates -------------------------------------------------------
    // Client pixel -> image pixel and back, truncated.
    QPoint ClientToImage(const QPoint& client) const;
    QPoint ImageToClient(const QPoint& image) const;

    // --- magnifier and drawing -----------------------------------------------
    CZoomDlg* Magnifier() const { return magnifier_.data(); }
    void HideMagnifier();
    // The image with crosses, outlines, labels and badge, in image pixels
    // (what is scaled onto the view); null without an image.
    const QImage& WorkingImage() const { return display_; }
    // Redraws the working image, places the magnifier and repaints.
    void Refresh();

signals:
    // A vertex was moved by the operator (dragged or nudged).
    void trianglesEdited(int cameraIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void RenderWorkingImage();
    void UpdateMagnifier();
    MarkerTriangle* Current();

    int cameraIndex_;
    QWidget* mainDialog_;
    std::array<CImageViewDlg*, kViewCameras> peers_{};

    bool loaded_ = false;
    QImage picture_;            // the image as read, for drawing
    std::vector<uint8_t> rows_;
    int imageWidth_ = 0;
    int imageHeight_ = 0;
    int rowBytes_ = 0;

    std::vector<MarkerTriangle> triangles_;
    int currentTriangle_ = 0;
    int selectedVertex_ = 0;
    int hoverVertex_ = 0;
    int mouseMode_ = MouseIdle;
    bool buttonDown_ = false;
    QPoint dragOffset_;         // image pixels
    QPoint lastPress_;          // client pixels

    QRect place_;
    QSize initialClientSize_;
    bool enlarged_ = false;
    bool hovering_ = false;

    QImage overlay_;            // image + crosses + outlines (the magnifier's source)
    QImage display_;            // overlay + labels + badge
    QPointer<CZoomDlg> magnifier_;     // owned by the main window
};

#endif
