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

// The fewest points per steering step the guide computation takes: room for
// the separators after the first two segments.
constexpr int PGS_LEAST_POINTS_PER_STEP = 2;

// The lengths the tread and wheel base fields take: the record holds them as
// whole millimetres in 32 bits, cut toward zero from the field's float, so
// the field holds at most the largest float below 2^31.
constexpr float PGS_LENGTH_MIN_MM = -2147483648.0f;
constexpr float PGS_LENGTH_MAX_MM = 2147483520.0f;
bool PgsLengthFits(float value);

// The guide lines turn about a point at the turning radius, the wheel base
// over the tangent of the steering angle: a wheel base that is cut to 0 mm
// has radius 0, and the turning lines have no arc. Its size must be at least
// this many millimetres.
constexpr int32_t PGS_MIN_WHEEL_BASE_MM = 1;
bool PgsWheelBaseTurns(int32_t wheelBase);

// Which of the guide record's point buffers hold the points of the record
// as it stands: the ground points once every steering step was made, the
// picture points once every step was also placed in the rear camera's
// picture (with that camera record). Points that are not current are
// neither drawn nor saved.
struct PgsPointsCurrent {
    bool world = false;
    bool image = false;
};

// Why the guide points of a record cannot be made.
enum class PgsRefusal {
    None,
    PointCount,     // points per step outside PGS_LEAST_POINTS_PER_STEP..PGS_MAX_POINTS_PER_STEP
    WheelBase,      // a wheel base that cut to whole millimetres gives no turn
    RadiusAtLine,   // a turning radius at half the tread: that line has no arc
    Projection      // the rear camera record does not place the points in its picture
};

// What a computation of every steering step did.
struct PgsComputation {
    PgsRefusal refusal = PgsRefusal::None;
    int32_t steerAngle = 0;         // the first steering angle refused
    PgsPointsCurrent current;
};

// The guide points of every steering step of `record`: min(steps, 81)
// steps, step i at the steering angle i - (steps - 1) / 2, its block where
// the points per step of the previous step put it (the library writes back
// how many it made), on the ground and, with `rear` and an image buffer, in
// the rear camera's picture. Everything is made on copies first: when the
// library refuses a step's ground points, neither the record nor a buffer
// changes (current: none); when it refuses a step's projection, the record
// and the ground points take the computation and the picture points stay as
// they were (current: the ground points only). Without a world buffer
// nothing is computed.
PgsComputation ComputeGuideSteps(KxPgsParam* record, const KxCameraParam* rear);

// What the operator is told of a refusal, from the record as it was to be
// computed: the field at fault and the values it takes. `field` names the
// field entered (IDC_PGS_TREAD or IDC_PGS_WHEEL_BASE) when a turning radius
// at half the tread is refused, 0 for the two together.
std::string PgsRefusalText(const PgsComputation& refused, const KxPgsParam& tried, int field);
// The range of a tread or wheel base field whose value the record cannot
// hold.
std::string PgsLengthRangeText(int field);

// What a recomputation of the dialog did.
struct PgsRecompute {
    // The library refused the ground points of the fields' values.
    bool refused = false;
    // A field whose entry was refused: it holds the record's value again.
    int refusedField = 0;
    // What the operator is told; empty when nothing was refused (also when
    // only the projection was: the rear-image mode says so).
    std::string message;
    // The same refusal of the record's own values was told before, with no
    // good computation since.
    bool toldBefore = false;
};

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
    // Which of the record's buffers the last computation made; the guide
    // lines of a buffer that is not current are not drawn.
    PgsPointsCurrent current;
    // What the last recomputation did.
    PgsRecompute recomputed;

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
    // min(steps, 81) x 100 pairs each). A tread or wheel base that the
    // record cannot hold, or that leaves a steering step without ground
    // points where the record's own value does not, is refused: the field
    // takes the record's value again and the others go on. The record takes
    // the fields' values; its points change only with a computation the
    // library answered in full. Also in `recomputed`.
    PgsRecompute RecomputeGuide();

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

    // The refusal of the record's own values last told, until a good
    // computation.
    std::string toldRefusal_;
};

// "%d" of a decimal integer typed into an edit: leading blanks, a sign and
// digits, as far as they go (0 without digits), within the int32 range.
int32_t DecimalValue(const std::string& text);

#endif
