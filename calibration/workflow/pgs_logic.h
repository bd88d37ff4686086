// What the parking guide dialog does, apart from its window: the values its
// fields hold, the recomputation of the guide points of every steering step
// into the parking-guide record, and the preview picture: a metric ground
// grid with the guide lines and the car's outline, or the rear camera's
// picture (mirrored, as the driver sees it in the display) with the lines
// over it.
//
// CPGSDlg shows this state and forwards its controls here; tests drive it
// directly, without a window.
#ifndef CALIBRATION_PGS_LOGIC_H
#define CALIBRATION_PGS_LOGIC_H

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "kxview.h"

// Controls of the parking guide dialog (dialog 161).
enum : int {
    IDD_PGS = 161,
    IDD_PGS_SHOW = 130,
    IDC_PGS_STEER_SLIDER = 1000,
    IDC_PGS_TREAD = 1001,
    IDC_PGS_WHEEL_BASE = 1002,
    IDC_PGS_PREVIEW_FRAME = 1003,
    IDC_PGS_LINE_COLOR = 1090,
    IDC_PGS_REAR_IMAGE_MODE = 1100,
    IDC_PGS_WORLD_MODE = 1101,
    IDC_PGS_OVERALL_WIDTH = 1115,
    IDC_PGS_OVERALL_LENGTH = 1117,
    IDC_PGS_MAX_POINTS = 1118,
    IDC_PGS_REAR_OVERHANG = 1119,
    IDC_PGS_DISTANCE = 1120,
    IDC_PGS_LINE_WIDTH = 1121,
    IDC_PGS_OVERALL_HEIGHT = 1122,
    IDC_PGS_LINE_LIST = 1139
};

// Steering positions of the slider: the steps of 81, angle -40..40.
constexpr int PGS_SLIDER_MIN = -40;
constexpr int PGS_SLIDER_MAX = 40;

// Points per steering step the recomputation asks for. Below 16 a segment
// gets a single point per side (or none), which has no spacing; above 100
// the step would not fit the buffers.
constexpr int PGS_MIN_POINTS_PER_STEP = 16;
constexpr int PGS_MAX_POINTS_PER_STEP = 100;
int32_t ClampPointsPerStep(int32_t wanted);

// The steps the record's buffers hold at most: 81 of 100 points.
constexpr int PGS_DIALOG_MAX_STEPS = 81;

// Largest picture side the preview takes.
constexpr int PGS_MAX_PICTURE_SIDE = 8192;

// Bytes of a row of a rear picture `width` pixels wide as the Preview holds
// it (3 bytes a pixel, padded to a multiple of 4); 0 for a width below 1 or
// one whose row an int cannot count, which the dialog takes for no picture.
int RearPictureStride(int32_t width);

// Grid colours (0x00BBGGRR).
constexpr uint32_t PGS_GRID_COLOUR = 0x646464;
constexpr uint32_t PGS_AXIS_COLOUR = 0xFFFFFF;

// The preview's grid: range and step in millimetres (or picture pixels in
// the rear-image mode), origin in picture pixels, scale in pixels per unit.
struct PgsGrid {
    float gridRange = 8000.0f;
    float gridStep = 500.0f;
    int32_t originX = 0;
    int32_t originY = 0;
    float pixelsPerMm = 0.0f;
};

// One straight line drawn into the preview picture, picture pixels.
struct PgsStroke {
    int x0, y0, x1, y1;
    uint32_t colour;     // 0x00BBGGRR
    int width;
    bool operator==(const PgsStroke& o) const
    {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && colour == o.colour && width == o.width;
    }
};

// A point of a guide polyline in picture pixels; `separator` ends a line,
// `valid` is false for a point that cannot be placed (not finite, or far
// outside any picture).
struct PgsPixel {
    int x = 0, y = 0;
    bool separator = false;
    bool valid = true;
};

// The polylines of one steering step, walked from its last point to its
// first: the last polyline takes line lineCount - 1, every separator steps
// to the line before (cyclically) and the point after it starts anew.
// Nothing for a lineCount outside 1..3.
std::vector<PgsStroke> GuidePolylineStrokes(const std::vector<PgsPixel>& points, const KxPgsLine* lines,
                                            int lineCount);

// The scroll maximum of one axis of the preview child: the bar shows
// 0..extent with a page of view - 20, so the position goes up to
// extent - page + 1; 0 when the bar is hidden (view - 10 >= extent).
int ShowScrollMaximum(int pictureExtent, int viewExtent);
bool ShowScrollBarShown(int pictureExtent, int viewExtent);

class PgsGuideModel {
public:
    // The caller's records; the dialog edits the guide record in place.
    KxPgsParam* pgsRecord = nullptr;
    const KxCameraParam* rearCamera = nullptr;

    int32_t sliderPos = 0;
    int32_t displayMode = 0;        // 0 world, 1 rear image

    // The rear picture mirrored left to right, top row first.
    std::vector<uint8_t> mirroredRear;
    int32_t mirroredStride = 0, mirroredHeight = 0, mirroredWidth = 0;

    // What the fields hold.
    float treadValue = 0.0f, wheelBaseValue = 0.0f;
    int32_t overallWidthValue = 0, overallLengthValue = 0, maxPointsValue = 0, rearOverhangValue = 0;
    int32_t lineWidthValue = 0, overallHeightValue = 0;
    int lineIndex = -1;             // item of the line list, -1 none

    // The preview child's picture and grid.
    QImage picture;
    PgsGrid grid;
    int hScroll = 0, vScroll = 0;

    // The fields take the record's vehicle values (what the caller sets
    // before the dialog runs).
    void TakeRecordValues();
    // The preview picture of width x height and the mirrored rear picture
    // from `pixels` (3 bytes a pixel, blue-green-red, rows of `stride` bytes
    // top row first) of exactly that size. A picture that cannot be one
    // (size outside 1..8192, stride too short, no pixels) is not taken: the
    // preview then has the rear camera's image size (or 640 x 480) and the
    // rear-image mode shows the grid only. Returns whether it was taken.
    bool SetRearPicture(const uint8_t* pixels, int width, int height, int stride);

    // The dialog can run only with both records.
    bool CanStart() const { return pgsRecord && rearCamera; }
    // What the dialog does when it starts: slider at 0, recomputation, the
    // world grid and the lines of step 40.
    void Start();

    // The fields into the record, then the guide points of every steering
    // step into the record's buffers (which hold at least
    // min(steps, 81) x 100 pairs each).
    void RecomputeGuide();

    // The picture: the grid, then the guide lines of slider position
    // `position` in mode 0 (world) or 1 (rear image).
    void DrawBackground();
    void DrawGuide(int mode, int position);
    // What DrawGuide draws over the background, without drawing it.
    std::vector<PgsStroke> GuideStrokes(int mode, int position) const;
    std::vector<PgsStroke> GridStrokes() const;

    // The grids of the two modes (the world one from the overall length).
    void SetWorldGrid();
    void SetRearImageGrid();
    // The rear camera record has a focal length and control points.
    bool RearCameraReady() const;

    // --- handlers -------------------------------------------------------
    void OnSliderMoved(int position);
    void OnWorldMode();
    // The caller warns first when RearCameraReady() is false.
    void OnRearImageMode();
    // Enter in a vehicle field (after the fields were read).
    void OnFieldEntered();
    // A line chosen: false without a valid line; else the texts of the width
    // and distance edits and the colour for the colour button.
    bool OnLineChosen(int index, std::string* widthText, std::string* distanceText, uint32_t* colour);
    // The width and distance edits changed; nothing without a valid line.
    bool OnLineWidthText(const std::string& text);
    bool OnDistanceText(const std::string& text);
    // The final colour choice: 1 when a line took it, 0 without a valid line.
    int OnColourChosen(uint32_t colour);
    bool LineSelected() const;

    // --- fields ---------------------------------------------------------
    // The text a field shows for its member.
    std::string FieldText(int id) const;
    // A field's text into its member; false (member kept) when the text is
    // not a number of the field's kind. Unknown ids are taken as read.
    bool TakeField(int id, const std::string& text);
    // The fields read when the controls are read, in their order.
    static const std::vector<int>& FieldIds();

private:
    void MapPoints(int mode, int step, std::vector<PgsPixel>* out) const;
};

// "%d" of a decimal integer typed into an edit: leading blanks, a sign and
// digits, as far as they go (0 without digits), within the int32 range.
int32_t DecimalValue(const std::string& text);

#endif
