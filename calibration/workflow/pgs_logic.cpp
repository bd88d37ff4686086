/*
 * Turns a parking-guide record into guide points for each steering step and draws them over a grid
 * or the mirrored rear picture. PgsGuideModel holds the entered fields; RecomputeGuide tries them,
 * writes what holds into the record and lets ComputeGuideSteps fill its points. DrawGuide then
 * maps one step's points to pixels, joins them into strokes and paints them. Field values must be
 * taken from the record before Start, or the model's own values overwrite it. SetRearPicture also
 * belongs before Start, since the grid's scale comes from the picture's size, and the grid must
 * match the mode before anything is drawn.
 */
#include "pgs_logic.h"

#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "bgr_colour.h"
#include "float_to_int.h"

namespace {

// Points placed this far outside the picture are not drawn: no picture is
// nearly as large, and the painter's coordinates stay small.
constexpr int64_t kFarAway = int64_t(1) << 20;

// The fallback picture when neither the rear picture nor the camera record
// gives a size.
constexpr int kFallbackWidth = 640;
constexpr int kFallbackHeight = 480;

bool isSeparator(float x, float y)
{
    // The comparison is exact on purpose: the marker is the pair (-1, -1) itself, and a point
    // merely close to it must stay a point.
    return x == -1.0f && y == -1.0f;
}

PgsPixel placed(int64_t x, int64_t y)
{
    // Coordinates arrive in 64 bits so that a caller can add an origin to any 32-bit value without
    // overflow. The range test comes before the narrowing to int, and a point outside it keeps (0,
    // 0) with `valid` off.
    PgsPixel p;
    p.valid = -kFarAway < x && x < kFarAway && -kFarAway < y && y < kFarAway;
    p.x = p.valid ? int(x) : 0;
    p.y = p.valid ? int(y) : 0;
    return p;
}

PgsPixel invalidPixel()
{
    PgsPixel p;
    p.valid = false;
    return p;
}

std::string trimmed(const std::string& text)
{
    // Only blanks and tabs are stripped. Text made of nothing else yields an empty string, which
    // both parsers below refuse.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool parseInt(const std::string& text, int32_t* value)
{
    // std::from_chars takes neither leading blanks nor a plus sign, so both are removed first.
    std::string t = trimmed(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be a number: "12 mm" stops before the end and is refused, as is a value
    // outside 32 bits. The target is written only on success, so a refused entry leaves the old
    // value.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return false;
    *value = v;
    return true;
}

bool parseFloat(const std::string& text, float* value)
{
    std::string t = trimmed(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // std::from_chars also reads "inf" and "nan", which no length may be, hence the finite test.
    // Exponents such as "1e3" are accepted.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

std::string floatText(float value)
{
    char buffer[32];
    // Without a precision, std::to_chars writes the shortest text that reads back as the same
    // float, so 2850 shows as "2850" and 0.1 as "0.1", and fixed notation keeps exponents out of
    // the field.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace

int32_t ClampPointsPerStep(int32_t wanted)
{
    return std::clamp(wanted, int32_t(PGS_MIN_POINTS_PER_STEP), int32_t(PGS_MAX_POINTS_PER_STEP));
}

bool PgsLengthFits(float value)
{
    // Written as two comparisons that must hold, so a NaN fails both and does not fit.
    return PGS_LENGTH_MIN_MM <= value && value <= PGS_LENGTH_MAX_MM;
}

bool PgsWheelBaseTurns(int32_t wheelBase)
{
    // Both signs are accepted and only the gap around zero is refused. Comparing with each bound
    // avoids taking an absolute value, which the lowest 32-bit number does not have.
    return wheelBase <= -PGS_MIN_WHEEL_BASE_MM || wheelBase >= PGS_MIN_WHEEL_BASE_MM;
}

// --- the guide points of every steering step ------------------------------------

PgsComputation ComputeGuideSteps(KxPgsParam* record, const KxCameraParam* rear)
{
    // A missing record or point buffer returns the blank result: nothing current, and no refusal
    // set here.
    PgsComputation result;
    if (!record || !record->worldPoints)
        return result;
    // The library writes into the record it is given, so it works on a copy. The caller's record
    // changes only after every step has its ground points.
    KxPgsParam work = *record;
    const int steps = std::clamp(work.steps, 0, PGS_DIALOG_MAX_STEPS);
    if (steps > 0 &&
        (work.pointsPerStep < PGS_LEAST_POINTS_PER_STEP || work.pointsPerStep > PGS_MAX_POINTS_PER_STEP)) {
        result.refusal = PgsRefusal::PointCount;
        // The angle reported is that of the first step: with 5 steps, -(4 / 2) = -2.
        result.steerAngle = -((work.steps - 1) / 2);
        return result;
    }
    // Every step is made in work buffers of the most the record's buffers
    // hold, so that a refused step leaves the caller's points as they were.
    struct Block {
        size_t offset;
        int count;
    };
    std::vector<Block> blocks;
    blocks.reserve(size_t(steps));
    // Two floats, x and y, for each point.
    std::vector<float> world(2 * size_t(steps) * PGS_MAX_POINTS_PER_STEP);
    for (int i = 0; i < steps; ++i) {
        // Angles run one degree per step around zero: 5 steps give -2 to 2, while an even count
        // such as 4 gives -1 to 2.
        work.steerAngle = i - (work.steps - 1) / 2;
        // The block starts where the points per step of the previous call
        // put it (the library writes back how many it made).
        const size_t offset = size_t(i) * size_t(work.pointsPerStep);
        if (kxGetPGSWorldPoints(&work, world.data() + 2 * offset) != 0) {
            // The library's result only says that the step failed; the reason is worked out here
            // from the wheel base. Returning at this point leaves the record and its points
            // untouched.
            result.refusal = !PgsWheelBaseTurns(work.wheelBase) ? PgsRefusal::WheelBase : PgsRefusal::RadiusAtLine;
            result.steerAngle = work.steerAngle;
            return result;
        }
        blocks.push_back({offset, work.pointsPerStep});
    }
    // Image points are made only when there is both a camera record to project with and a buffer
    // to receive them.
    bool placed = rear && record->imagePoints;
    std::vector<float> image(placed ? world.size() : 0);
    for (size_t b = 0; placed && b < blocks.size(); ++b) {
        // The projection only reads the camera record.
        const size_t at = 2 * blocks[b].offset;
        if (kxGetPGSWorldToImage(const_cast<KxCameraParam*>(rear), world.data() + at, image.data() + at,
                                 blocks[b].count) != 0) {
            // Clearing `placed` ends the loop but not the function: the ground points are still
            // handed over, so a failed projection costs only the rear view. The angle is rebuilt
            // from the block's index.
            placed = false;
            result.refusal = PgsRefusal::Projection;
            result.steerAngle = int32_t(b) - (work.steps - 1) / 2;
        }
    }
    *record = work;
    // The blocks are copied to the same offsets they had in the work buffers, which is where
    // MapPoints looks for them. Buffer contents outside the blocks stay as they were.
    for (const Block& block : blocks) {
        const size_t at = 2 * block.offset, floats = 2 * size_t(block.count);
        std::memcpy(record->worldPoints + at, world.data() + at, sizeof(float) * floats);
        if (placed)
            std::memcpy(record->imagePoints + at, image.data() + at, sizeof(float) * floats);
    }
    result.current.world = true;
    result.current.image = placed;
    return result;
}

namespace {

std::string lengthText(float value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", double(value));
    return buffer;
}

// "Wheel base must be from 1 to ... mm or from ... to -1 mm"
std::string wheelBaseRange()
{
    return "Wheel base must be from " + std::to_string(PGS_MIN_WHEEL_BASE_MM) + " to " +
           lengthText(PGS_LENGTH_MAX_MM) + " mm or from " + lengthText(PGS_LENGTH_MIN_MM) + " to " +
           std::to_string(-PGS_MIN_WHEEL_BASE_MM) + " mm";
}

}  // namespace

std::string PgsLengthRangeText(int field)
{
    if (field == IDC_PGS_WHEEL_BASE)
        return wheelBaseRange() + ".";
    return "Tread must be from " + lengthText(PGS_LENGTH_MIN_MM) + " to " + lengthText(PGS_LENGTH_MAX_MM) + " mm.";
}

std::string PgsRefusalText(const PgsComputation& refused, const KxPgsParam& tried, int field)
{
    // `tried` supplies the numbers quoted in the message, so it must hold the values of the
    // attempt that was refused. `field` picks whose fault the text names; any id other than tread
    // or wheel base, such as 0, blames neither alone.
    switch (refused.refusal) {
    case PgsRefusal::None: return {};
    case PgsRefusal::PointCount:
        return "The parking guide record holds " + std::to_string(tried.pointsPerStep) +
               " points per steering step; the guide lines take " + std::to_string(PGS_LEAST_POINTS_PER_STEP) +
               " to " + std::to_string(PGS_MAX_POINTS_PER_STEP) + ".";
    case PgsRefusal::WheelBase: return wheelBaseRange() + ": at 0 mm the turning guide lines have no arc.";
    case PgsRefusal::RadiusAtLine: {
        const std::string why = "with a tread of " + std::to_string(tried.tread) + " mm and a wheel base of " +
                                std::to_string(tried.wheelBase) + " mm, the turning radius at a steering angle of " +
                                std::to_string(refused.steerAngle) +
                                " degrees is half the tread and a guide line has no arc.";
        if (field == IDC_PGS_TREAD)
            return "Tread must not be twice a turning radius: " + why;
        if (field == IDC_PGS_WHEEL_BASE)
            return "Wheel base must not make a turning radius half the tread: " + why;
        return "Tread and wheel base: " + why;
    }
    case PgsRefusal::Projection:
        return "The rear camera record does not place the guide lines in its picture (steering angle " +
               std::to_string(refused.steerAngle) + " degrees).";
    }
    return {};
}

int32_t DecimalValue(const std::string& text)
{
    // Reads as far as the digits go and never refuses: "12px" gives 12, "-7" gives -7, and text
    // without a leading number gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t v = 0;
    // The running value is held at 2147483648, so a long row of digits cannot overflow 64 bits.
    // That is one above the largest int32, which lets a negative number reach INT32_MIN exactly;
    // the final clamp brings a positive one down to 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    v = negative ? -v : v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::vector<PgsStroke> GuidePolylineStrokes(const std::vector<PgsPixel>& points, const KxPgsLine* lines,
                                            int lineCount)
{
    std::vector<PgsStroke> strokes;
    if (!lines || lineCount < 1 || lineCount > KX_PGS_LINE_COUNT || points.empty())
        return strokes;
    // The list is walked from its end, so the last polyline gets the last line's colour and width.
    int pen = lineCount - 1;
    // This may itself be a separator or an invalid point, which is why both ends are tested before
    // a stroke is added.
    PgsPixel current = points.back();
    for (int i = int(points.size()) - 2; i >= 0; --i) {
        const PgsPixel& p = points[size_t(i)];
        if (p.separator) {
            // The next line, drawn with the line before, starts afresh at
            // the point after the separator.
            pen = (pen + lineCount - 1) % lineCount;
            if (i == 0)
                break;
            // The index moves here as well as in the loop header, so the point taken as the new
            // start is not visited again. Of two separators side by side the second becomes
            // `current`, does not step the pen and starts no stroke.
            current = points[size_t(--i)];
            continue;
        }
        if (p.valid && current.valid && !current.separator)
            strokes.push_back({current.x, current.y, p.x, p.y, lines[pen].colour, lines[pen].width});
        // An invalid point becomes `current` too, so it leaves a gap: with A, a bad point and B,
        // no stroke joins A to B.
        current = p;
    }
    return strokes;
}

bool ShowScrollBarShown(int pictureExtent, int viewExtent)
{
    // The bar appears once the view less 10 pixels is smaller than the picture: for a picture of
    // 480, a view of 490 needs none and one of 489 does.
    return viewExtent - 10 < pictureExtent;
}

int ShowScrollMaximum(int pictureExtent, int viewExtent)
{
    if (!ShowScrollBarShown(pictureExtent, viewExtent))
        return 0;
    // One page is the view less 20 pixels, counted as at least 1. A picture of 480 in a view of
    // 300 has a page of 280 and a maximum of 480 - 280 + 1 = 201.
    const int page = std::max(0, viewExtent - 20);
    return std::max(0, pictureExtent - std::max(page, 1) + 1);
}

// --- set-up ----------------------------------------------------------------

void PgsGuideModel::TakeRecordValues()
{
    if (!pgsRecord)
        return;
    treadValue = float(pgsRecord->tread);
    wheelBaseValue = float(pgsRecord->wheelBase);
    overallWidthValue = pgsRecord->carWidth;
    overallLengthValue = pgsRecord->carLength;
    overallHeightValue = pgsRecord->carHeight;
    rearOverhangValue = pgsRecord->rearOverhang;
    maxPointsValue = pgsRecord->pointsPerStep;
}

int RearPictureStride(int32_t width)
{
    // The width comes from the camera record: its row is counted in 64 bits.
    const int64_t stride = (int64_t{3} * width + 3) / 4 * 4;
    // Three bytes per pixel, rounded up to a multiple of 4: a width of 641 needs 1923 bytes and
    // gets 1924. A width of 0 or less, or a row too long for an int, gives 0.
    return width > 0 && stride <= std::numeric_limits<int>::max() ? static_cast<int>(stride) : 0;
}

bool PgsGuideModel::SetRearPicture(const uint8_t* pixels, int width, int height, int stride)
{
    // The previous picture is dropped first, so a call with unusable pixels cannot leave old rows
    // to be drawn.
    mirroredRear.clear();
    mirroredWidth = mirroredHeight = mirroredStride = 0;
    // Size and pixels are judged apart: a valid size with null pixels or a short stride still sets
    // the size of the canvas, while an invalid size falls back to the camera record and then to
    // the fixed size.
    const bool sized = 0 < width && width <= PGS_MAX_PICTURE_SIDE && 0 < height && height <= PGS_MAX_PICTURE_SIDE;
    const bool usable = sized && pixels && int64_t(stride) >= int64_t(width) * 3;
    if (usable) {
        // Mirrored with the size of the picture actually held, whatever the
        // camera record says.
        mirroredWidth = width;
        mirroredHeight = height;
        mirroredStride = (3 * width + 3) & ~3;
        mirroredRear.assign(size_t(mirroredStride) * size_t(height), 0);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = pixels + size_t(y) * size_t(stride);
            uint8_t* dst = &mirroredRear[size_t(y) * size_t(mirroredStride)];
            // Each pixel moves as a group of three bytes, so left and right swap while the colour
            // order stays: in a row of 640, pixel 0 comes from pixel 639.
            for (int j = 0; j < width; ++j)
                std::memcpy(dst + 3 * j, src + 3 * (width - 1 - j), 3);
        }
    } else if (!sized && rearCamera && 0 < rearCamera->ssize_width &&
               rearCamera->ssize_width <= PGS_MAX_PICTURE_SIDE && 0 < rearCamera->ssize_height &&
               rearCamera->ssize_height <= PGS_MAX_PICTURE_SIDE) {
        width = rearCamera->ssize_width;
        height = rearCamera->ssize_height;
    } else if (!sized) {
        width = kFallbackWidth;
        height = kFallbackHeight;
    }
    // The canvas is made in every case, black and with the size settled above; the result only
    // tells whether rear pixels were taken.
    picture = QImage(width, height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    return usable;
}

void PgsGuideModel::Start()
{
    sliderPos = 0;
    hScroll = vScroll = 0;
    // Recomputing comes before drawing, because GuideStrokes leaves out points that `current` does
    // not mark as made.
    RecomputeGuide();
    SetWorldGrid();
    // Drawn separately because DrawGuide returns at once without a record or a valid step; the
    // bare grid then still shows.
    DrawBackground();
    DrawGuide(displayMode, 0);
}

// --- recomputation -------------------------------------------------------------

PgsRecompute PgsGuideModel::RecomputeGuide()
{
    // Each run starts with a blank report. Only `toldRefusal_` outlives it, to recognise a record
    // refusal that was already reported.
    recomputed = PgsRecompute{};
    if (!pgsRecord)
        return recomputed;
    KxPgsParam& r = *pgsRecord;
    std::vector<std::string> told;
    // Keeps the first refused field and collects every text, so one run can report several
    // refusals.
    const auto refuse = [this, &told](int field, const std::string& text) {
        if (recomputed.refusedField == 0)
            recomputed.refusedField = field;
        told.push_back(text);
    };
    // A length the record cannot hold is refused, never replaced. (A record
    // value beyond the field's floats shows as one; it stays as it is.)
    for (int id : {int(IDC_PGS_TREAD), int(IDC_PGS_WHEEL_BASE)}) {
        // A reference, so putting the record's value back changes the field itself.
        float& value = id == IDC_PGS_TREAD ? treadValue : wheelBaseValue;
        const float own = float(id == IDC_PGS_TREAD ? r.tread : r.wheelBase);
        if (PgsLengthFits(value) || value == own)
            continue;
        value = own;
        refuse(id, PgsLengthRangeText(id));
    }
    const auto fieldsInto = [this, &r](KxPgsParam* p) {
        p->tread = kx::truncOr(treadValue, r.tread);
        p->wheelBase = kx::truncOr(wheelBaseValue, r.wheelBase);
        // The record gets the clamped count, while the field keeps the number that was entered.
        p->pointsPerStep = ClampPointsPerStep(maxPointsValue);
        p->rearOverhang = rearOverhangValue;
        p->carWidth = overallWidthValue;
        p->carLength = overallLengthValue;
        p->startOffset = 0;
    };
    // The fields' values are tried first: a tread or wheel base entered
    // that leaves a steering step without ground points is refused and
    // takes the record's value again. Each refused try takes back at least
    // one of the two, so two tries settle it; what is still refused then is
    // the record's own.
    std::vector<float> scratch(2 * size_t(PGS_DIALOG_MAX_STEPS) * PGS_MAX_POINTS_PER_STEP);
    for (int attempt = 0; attempt < 2; ++attempt) {
        KxPgsParam tried = r;
        fieldsInto(&tried);
        const KxPgsParam asTried = tried;
        // The trial writes its points into scratch memory and gets no camera, so the record's own
        // points survive a refused entry and no projection is done for it.
        tried.worldPoints = scratch.data();
        const PgsComputation trial = ComputeGuideSteps(&tried, nullptr);
        // Compared after conversion to whole millimetres: an entry that comes out equal to the
        // record's value does not count as entered.
        const bool treadEntered = asTried.tread != r.tread;
        const bool wheelBaseEntered = asTried.wheelBase != r.wheelBase;
        if (trial.refusal == PgsRefusal::WheelBase && wheelBaseEntered) {
            wheelBaseValue = float(r.wheelBase);
            refuse(IDC_PGS_WHEEL_BASE, PgsRefusalText(trial, asTried, IDC_PGS_WHEEL_BASE));
        } else if (trial.refusal == PgsRefusal::RadiusAtLine && (treadEntered || wheelBaseEntered)) {
            // When both values were changed, either may be the cause, so the text gets field 0 and
            // blames neither, and both are taken back. The field reported to the caller is then
            // the tread.
            const int field = treadEntered && wheelBaseEntered ? 0
                              : treadEntered                   ? int(IDC_PGS_TREAD)
                                                               : int(IDC_PGS_WHEEL_BASE);
            if (treadEntered)
                treadValue = float(r.tread);
            if (wheelBaseEntered)
                wheelBaseValue = float(r.wheelBase);
            refuse(treadEntered ? IDC_PGS_TREAD : IDC_PGS_WHEEL_BASE, PgsRefusalText(trial, asTried, field));
        } else {
            // Reached when the trial succeeded, or when its refusal does not come from an entered
            // tread or wheel base, so taking values back would not help.
            break;
        }
    }
    fieldsInto(&r);
    // Copied before the computation, which writes back into the record, so the refusal text quotes
    // the values that went in.
    const KxPgsParam asComputed = r;
    const PgsComputation computation = ComputeGuideSteps(&r, rearCamera);
    current = computation.current;
    // Only the ground points decide this. A refused projection leaves them current, and world mode
    // can still draw.
    recomputed.refused = !computation.current.world;
    if (computation.current.world) {
        // After a success the remembered text is cleared, so the same refusal counts as new if it
        // returns.
        toldRefusal_.clear();
    } else {
        // The record's own values are refused: its points stay as they were
        // and are not drawn.
        const std::string own = PgsRefusalText(computation, asComputed, 0);
        // True only when the record's refusal repeats word for word and no entered field was
        // refused in this run.
        recomputed.toldBefore = recomputed.refusedField == 0 && own == toldRefusal_;
        toldRefusal_ = own;
        told.push_back(own);
    }
    for (const std::string& text : told)
        recomputed.message += (recomputed.message.empty() ? "" : "\n") + text;
    return recomputed;
}

// --- drawing -------------------------------------------------------------------

void PgsGuideModel::SetWorldGrid()
{
    // The view reaches 7000 mm beyond half the car: a length of 4800 gives 9400 mm. A picture 480
    // high then has about 0.051 pixels per mm. A very negative length could bring the range to 0
    // or below, so the scale is set to 0 instead of dividing.
    const int32_t range = overallLengthValue / 2 + 7000;
    grid.gridRange = float(range);
    grid.originX = picture.width() / 2;
    grid.originY = 10;
    grid.pixelsPerMm = range > 0 ? float(picture.height()) / grid.gridRange : 0.0f;
    grid.gridStep = 500.0f;
}

void PgsGuideModel::SetRearImageGrid()
{
    grid.originX = 0;
    grid.originY = 0;
    grid.gridStep = 50.0f;
    grid.gridRange = float(picture.width());
    grid.pixelsPerMm = picture.width() > 0 ? float(picture.height()) / float(picture.width()) : 0.0f;
}

bool PgsGuideModel::RearCameraReady() const
{
    return rearCamera && rearCamera->f != 0.0f && rearCamera->pointCount != 0;
}

std::vector<PgsStroke> PgsGuideModel::GridStrokes() const
{
    std::vector<PgsStroke> strokes;
    const float R = grid.gridRange, S = grid.gridStep, k = grid.pixelsPerMm;
    const int gx = grid.originX, gy = grid.originY;
    // Half the grid's extent in pixels, used both ways from the origin.
    const int reach = kx::truncOr(R * k, 0);
    const int reachBack = kx::truncOr(-R * k, 0);
    if (S > 0.0f && std::isfinite(R)) {
        // A grid line every step; a step too small to move on stops it.
        int lines = 0;
        // Runs from minus to plus the range, adding a horizontal and a vertical line for each
        // value. Beyond a certain size a float no longer changes when the step is added, so the
        // loop also ends there, and at 100000 values at the latest.
        for (float a = -R; a <= R && lines < 100000; a += S, ++lines) {
            const int across = kx::truncOr(a * k, 0);
            strokes.push_back({reachBack + gx, gy - across, reach + gx, gy - across, PGS_GRID_COLOUR, 1});
            strokes.push_back({across + gx, gy + reach, across + gx, gy - reach, PGS_GRID_COLOUR, 1});
            if (a + S == a)
                break;
        }
    }
    // The axes go in last so that they are painted over the grid lines.
    strokes.push_back({gx, gy + reach, gx, gy - reach, PGS_AXIS_COLOUR, 1});
    strokes.push_back({reachBack + gx, gy, reach + gx, gy, PGS_AXIS_COLOUR, 1});
    return strokes;
}

void PgsGuideModel::MapPoints(int mode, int step, std::vector<PgsPixel>* out) const
{
    // The record is used without a test here, so the caller must have made sure that there is one,
    // as GuideStrokes does.
    const KxPgsParam& r = *pgsRecord;
    const int n = r.pointsPerStep;
    const float* buffer = mode == 0 ? r.worldPoints : r.imagePoints;
    if (!buffer || n < 1 || n > PGS_MAX_POINTS_PER_STEP)
        return;
    // The same layout ComputeGuideSteps fills: with 100 points per step, step 3 starts at point
    // 300, which is float 600.
    const float* p = buffer + 2 * size_t(step) * size_t(n);
    const float k = grid.pixelsPerMm;
    for (int j = 0; j < n; ++j) {
        const float x = p[2 * j], y = p[2 * j + 1];
        // Separators are recognised before any mapping; once scaled and shifted they would look
        // like ordinary points.
        if (isSeparator(x, y)) {
            PgsPixel s;
            s.separator = true;
            out->push_back(s);
            continue;
        }
        if (mode == 0) {
            // Whole millimetres first, then the scale.
            if (!kx::fitsInt32(x) || !kx::fitsInt32(y)) {
                out->push_back(invalidPixel());
                continue;
            }
            // The fraction of a millimetre is cut first: 1234.9 counts as 1234. Each cast follows
            // a range test, because converting a float that does not fit an int is undefined.
            const float xs = float(int32_t(x)) * k, ys = float(int32_t(y)) * k;
            if (!kx::fitsInt32(xs) || !kx::fitsInt32(ys)) {
                out->push_back(invalidPixel());
                continue;
            }
            // Picture rows count downwards, so y is subtracted from the origin.
            out->push_back(placed(int64_t(int32_t(xs)) + grid.originX, int64_t(grid.originY) - int32_t(ys)));
        } else {
            if (!rearCamera) {
                out->push_back(invalidPixel());
                continue;
            }
            // The camera's picture is shown mirrored: x turns about the
            // principal point into the middle of the picture.
            const float X = float(rearCamera->ssize_width / 2) - (x - rearCamera->cx);
            // Only x is mirrored. With a picture 640 wide and cx at 322, x = 330 lands at 320 - 8
            // = 312, whereas y merely shifts from the principal point to the middle.
            const float Y = (y - rearCamera->cy) + float(rearCamera->ssize_height / 2);
            if (!kx::fitsInt32(X) || !kx::fitsInt32(Y)) {
                out->push_back(invalidPixel());
                continue;
            }
            out->push_back(placed(int32_t(X), int32_t(Y)));
        }
    }
}

std::vector<PgsStroke> PgsGuideModel::GuideStrokes(int mode, int position) const
{
    std::vector<PgsStroke> strokes;
    if (!pgsRecord)
        return strokes;
    const KxPgsParam& r = *pgsRecord;
    const int step = position - PGS_SLIDER_MIN;
    // The step indexes the point buffers, so it must lie below both the record's step count and
    // the most that ComputeGuideSteps makes.
    if (step < 0 || step > std::min(r.steps, PGS_DIALOG_MAX_STEPS) - 1)
        return strokes;
    // Points a refused computation did not make are not drawn.
    if (mode == 0 ? current.world : current.image) {
        std::vector<PgsPixel> points;
        MapPoints(mode, step, &points);
        strokes = GuidePolylineStrokes(points, r.lines, r.lineCount);
    }
    // The car's outline depends only on the record's sizes, so it is drawn in world mode even when
    // the guide points were refused. It is centred on the grid's origin.
    if (mode == 0) {
        const int32_t hw = r.carWidth / 2, hl = r.carLength / 2;
        // The first corner is repeated at the end, so four strokes close the rectangle.
        const int32_t corners[5][2] = {{-hw, -hl}, {hw, -hl}, {hw, hl}, {-hw, hl}, {-hw, -hl}};
        const float k = grid.pixelsPerMm;
        PgsPixel previous;
        for (int c = 0; c < 5; ++c) {
            const float xs = float(corners[c][0]) * k, ys = float(corners[c][1]) * k;
            const PgsPixel p = kx::fitsInt32(xs) && kx::fitsInt32(ys)
                                   ? placed(int64_t(int32_t(xs)) + grid.originX, int64_t(grid.originY) - int32_t(ys))
                                   : invalidPixel();
            if (c > 0 && p.valid && previous.valid)
                strokes.push_back({previous.x, previous.y, p.x, p.y, 0xFFFFFF, 2});
            previous = p;
        }
    }
    return strokes;
}

namespace {

void paintStrokes(QImage* picture, const std::vector<PgsStroke>& strokes)
{
    // A QPainter cannot paint on a null image.
    if (picture->isNull())
        return;
    QPainter painter(picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const PgsStroke& s : strokes) {
        // Pens of 1 to 255 pixels: a width of 0 or less still draws a line,
        // and a huge one cannot stall the painter.
        const int width = std::clamp(s.width, 1, 255);
        painter.setPen(QPen(kxp::qtColour(s.colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(s.x0, s.y0, s.x1, s.y1);
    }
}

}  // namespace

void PgsGuideModel::DrawBackground()
{
    if (picture.isNull())
        return;
    picture.fill(Qt::black);
    paintStrokes(&picture, GridStrokes());
}

void PgsGuideModel::DrawGuide(int mode, int position)
{
    if (!pgsRecord)
        return;
    const int step = position - PGS_SLIDER_MIN;
    // For a step outside the range the picture is left exactly as it was.
    if (step < 0 || step > std::min(pgsRecord->steps, PGS_DIALOG_MAX_STEPS) - 1)
        return;
    DrawBackground();
    // The rear rows are copied only when their size equals the canvas's, since the loops run to
    // the rear picture's size and write straight into the canvas. They cover the grid just
    // painted; without them the grid remains as the background.
    if (mode == 1 && !mirroredRear.empty() && mirroredWidth == picture.width() &&
        mirroredHeight == picture.height()) {
        picture.fill(Qt::black);
        for (int y = 0; y < mirroredHeight; ++y) {
            const uint8_t* src = &mirroredRear[size_t(y) * size_t(mirroredStride)];
            // An RGB32 image holds one 32-bit QRgb per pixel, while the rear rows hold blue, green
            // and red bytes, hence the reversed indices.
            auto* dst = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < mirroredWidth; ++x)
                dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        }
    }
    paintStrokes(&picture, GuideStrokes(mode, position));
}

// --- handlers ------------------------------------------------------------------

void PgsGuideModel::OnSliderMoved(int position)
{
    sliderPos = position;
    DrawGuide(displayMode, sliderPos);
}

void PgsGuideModel::OnWorldMode()
{
    displayMode = 0;
    // The grid is set before drawing because scale and origin of the strokes come from it; with
    // the other mode's grid the points would land in the wrong place.
    SetWorldGrid();
    DrawBackground();
    DrawGuide(displayMode, sliderPos);
}

void PgsGuideModel::OnRearImageMode()
{
    displayMode = 1;
    SetRearImageGrid();
    DrawBackground();
    DrawGuide(displayMode, sliderPos);
}

void PgsGuideModel::OnFieldEntered()
{
    // Works on the values TakeField has stored, so the fields must be taken before this runs. The
    // redraw also happens after a refusal, when the points may no longer be current.
    RecomputeGuide();
    DrawGuide(displayMode, sliderPos);
}

bool PgsGuideModel::LineSelected() const
{
    // Bounded by the record's own count and by the size of its line table, so a count too large
    // cannot lead past the table.
    return pgsRecord && lineIndex >= 0 && lineIndex < std::min(pgsRecord->lineCount, int32_t(KX_PGS_LINE_COUNT));
}

bool PgsGuideModel::OnLineChosen(int index, std::string* widthText, std::string* distanceText, uint32_t* colour)
{
    // Stored even when it selects nothing, so later width, distance and colour changes are turned
    // away until a valid line is chosen. The outputs are then left untouched.
    lineIndex = index;
    if (!LineSelected())
        return false;
    const KxPgsLine& line = pgsRecord->lines[lineIndex];
    *widthText = std::to_string(line.width);
    *distanceText = std::to_string(line.distance);
    *colour = line.colour;
    return true;
}

bool PgsGuideModel::OnLineWidthText(const std::string& text)
{
    if (!LineSelected())
        return false;
    // Any text is taken: an empty one gives 0, which paintStrokes still draws one pixel wide.
    pgsRecord->lines[lineIndex].width = DecimalValue(text);
    lineWidthValue = pgsRecord->lines[lineIndex].width;
    DrawGuide(displayMode, sliderPos);
    return true;
}

bool PgsGuideModel::OnDistanceText(const std::string& text)
{
    if (!LineSelected())
        return false;
    pgsRecord->lines[lineIndex].distance = DecimalValue(text);
    // Unlike width and colour, which only affect the pen, a new distance goes through a full
    // recomputation before the redraw.
    RecomputeGuide();
    DrawGuide(displayMode, sliderPos);
    return true;
}

int PgsGuideModel::OnColourChosen(uint32_t colour)
{
    if (!LineSelected())
        return 0;
    // The top byte is cleared, leaving three 8-bit channels: 0x12345678 is stored as 0x345678.
    pgsRecord->lines[lineIndex].colour = colour & 0x00FFFFFFu;
    DrawGuide(displayMode, sliderPos);
    return 1;
}

// --- fields --------------------------------------------------------------------

const std::vector<int>& PgsGuideModel::FieldIds()
{
    static const std::vector<int> ids = {IDC_PGS_TREAD,          IDC_PGS_WHEEL_BASE,    IDC_PGS_OVERALL_WIDTH,
                                         IDC_PGS_OVERALL_LENGTH, IDC_PGS_OVERALL_HEIGHT, IDC_PGS_REAR_OVERHANG,
                                         IDC_PGS_MAX_POINTS,     IDC_PGS_LINE_WIDTH};
    return ids;
}

std::string PgsGuideModel::FieldText(int id) const
{
    switch (id) {
    case IDC_PGS_TREAD: return floatText(treadValue);
    case IDC_PGS_WHEEL_BASE: return floatText(wheelBaseValue);
    case IDC_PGS_OVERALL_WIDTH: return std::to_string(overallWidthValue);
    case IDC_PGS_OVERALL_LENGTH: return std::to_string(overallLengthValue);
    case IDC_PGS_OVERALL_HEIGHT: return std::to_string(overallHeightValue);
    case IDC_PGS_REAR_OVERHANG: return std::to_string(rearOverhangValue);
    case IDC_PGS_MAX_POINTS: return std::to_string(maxPointsValue);
    case IDC_PGS_LINE_WIDTH: return std::to_string(lineWidthValue);
    default: return {};
    }
}

bool PgsGuideModel::TakeField(int id, const std::string& text)
{
    // Only stores the value; the record changes later, in RecomputeGuide. False means the text was
    // refused and the old value kept, and an unknown id counts as accepted because there is
    // nothing to store.
    switch (id) {
    case IDC_PGS_TREAD: return parseFloat(text, &treadValue);
    case IDC_PGS_WHEEL_BASE: return parseFloat(text, &wheelBaseValue);
    case IDC_PGS_OVERALL_WIDTH: return parseInt(text, &overallWidthValue);
    case IDC_PGS_OVERALL_LENGTH: return parseInt(text, &overallLengthValue);
    case IDC_PGS_OVERALL_HEIGHT: return parseInt(text, &overallHeightValue);
    case IDC_PGS_REAR_OVERHANG: return parseInt(text, &rearOverhangValue);
    case IDC_PGS_MAX_POINTS: return parseInt(text, &maxPointsValue);
    case IDC_PGS_LINE_WIDTH: return parseInt(text, &lineWidthValue);
    default: return true;
    }
}
