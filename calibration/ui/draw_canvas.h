/*
 * draw_canvas.h - the Preview's canvas: shows the rendered view as its
 * background, takes the parking-guide polylines into that background, and
 * holds the car picture the operator places by hand (select, move and size
 * it with the mouse or the arrow keys, optionally snapped to a grid, with
 * guide lines to align it). Canvas pixels are output pixels of the view.
 */
#ifndef KX_DRAW_CANVAS_H
#define KX_DRAW_CANVAS_H

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "canvas_logic.h"
#include "picture_canvas.h"

class QMenu;

class CDrawDlg : public QWidget, public PictureCanvas {
    Q_OBJECT
public:
    explicit CDrawDlg(QWidget* parent = nullptr);
    ~CDrawDlg() override;

    /* A 24-bit background of width x height from bottom-up rows of
     * (3 x width + 3) & ~3 bytes; repaints. */
    void SetBackground(int width, int height, const uint8_t* bottomUpRows);
    /* Parking-guide polylines drawn into the background (see PolylineSegments);
     * colours are 0x00BBGGRR, one colour and width per line. */
    void DrawPolylines(const float (*points)[2], int count, const uint32_t* colours, const int32_t* widths,
                       int lineCount);
    /* Asks for a BMP file and places it as the only item; 1 on success. */
    int LoadPicture(int turn);
    /* The same for a chosen file. */
    int LoadPictureFile(const std::string& path, int turn) override;
    /* The selected picture's rectangle and its size as it was in the file. */
    bool GetPicturePlacement(int turn, int* x, int* y, int* w, int* h, int* pictureWidth,
                             int* pictureHeight) const override;
    /* The selected picture's rows top row first, in the file's orientation;
     * 0 without a selected picture or when length is not the rows' size. */
    int GetPicturePixels(uint8_t* buffer, size_t length, int turn) const override;
    void DeleteItem(int index);
    void DeleteSelectedItem() override { DeleteItem(selected); }
    void ClearItems();
    /* The Guides dialog; OK takes its values and repaints. */
    void OpenGuidesDialog();
    /* The context menu: "Guide..." and "Delete\tDel". */
    QMenu* contextMenu();

    const QImage& background() const { return background_; }
    /* What the last paint showed (client size). */
    const QImage& backBuffer() const { return backBuffer_; }
    const std::vector<CanvasItem>& items() const { return items_; }
    int itemCount() const { return static_cast<int>(items_.size()); }

    int dragState = 0;          /* 0 none, 2 moving, 3 sizing */
    QPoint lastPoint;
    int selected = -1;
    CanvasItem dragCopy;
    int grabbedHandle = 0;
    int32_t gridX = 4, gridY = 2;
    int32_t lockGuides = 0;
    int32_t guidesEveryX = 16, guidesEveryY = 32;
    int32_t showGuides = 0;
    int32_t stretchMode = 1;    /* half-tone stretching */
    int32_t modified = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPoint snapped(const QPoint& p) const;
    int itemAt(const QPoint& p) const;
    void selectAt(const QPoint& p);
    void renderBackBuffer();
    void updateCursor(const QPoint& p);
    const QImage& itemPicture(size_t index);

    std::vector<CanvasItem> items_;
    std::vector<QImage> pictures_;     /* each item's picture with black made transparent */
    QImage background_;
    QImage backBuffer_;
    QMenu* menu_ = nullptr;
};

#endif
