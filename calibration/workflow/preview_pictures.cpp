#include "preview_pictures.h"

#include <cstring>
#include <exception>
#include <vector>

#include "canvas_logic.h"
#include "kxview.h"
#include "messages.h"
#include "modal.h"
#include "vehicle_models.h"

namespace {

constexpr const char* kUnreadableText = "This mage can't be load !!";
constexpr const char* kCarFormatText = "Image format is not correct. It must be 24 bit bitmap.";
constexpr const char* kCarSizeText = "Image size is not correct. It must be below 1MB";
constexpr const char* kMultipleOf4Text = "Both the width and the height of image must each be a multiple of 4 !";
constexpr const char* kPlacedSizeText = "Image size is not correct. It must be below 2MB";
constexpr const char* kOverlayFormatText = "This image format is not supported.";
constexpr const char* kViewRefusedPictureText =
    "The car picture could not be laid into the top view: the view library could not build the view. The "
    "picture stays on the canvas.";

// Bytes of rows a car picture read from a file may have (models 610, 830).
constexpr uint64_t kCarRowsLimit = 1000000;

// The key colour of the overlay picture: magenta stays transparent.
constexpr uint32_t kOverlayKeyColour = 0x00FF00FF;

void refuse(const PreviewState& state, const char* text, bool topmost = true)
{
    calibtool::ShowMessage(text, kxp::MsgIcon::Error, topmost, state.messageOwner);
}

uint64_t rowBytes(const DibImage& picture)
{
    return static_cast<uint64_t>(picture.stride) * static_cast<uint64_t>(picture.height);
}

// The rows a picture's headers give are more than `limit` bytes; a side of
// more than 2^24 pixels always makes them so.
bool rowsAbove(const BmpFields& header, uint64_t limit)
{
    const int64_t rows = PictureRowsBytes(header.width, header.height, header.bitCount);
    return rows < 0 || static_cast<uint64_t>(rows) > limit;
}

// The picture's rows top row first, as the view objects take them; empty
// when memory runs out.
std::vector<uint8_t> topDownRows(const DibImage& picture)
{
    std::vector<uint8_t> rows;
    try {
        rows.resize(static_cast<size_t>(rowBytes(picture)));
    } catch (const std::exception&) {
        return {};
    }
    if (!picture.CopyTopDown(rows.data(), rows.size()))
        return {};
    return rows;
}

kxp::FileDialogAnswer askForPicture(const PreviewState& state, const char* filter, const char* defaultExt,
                                    bool mustExist)
{
    kxp::FileDialogRequest request;
    request.kind = kxp::FileDialogKind::Open;
    request.filter = filter;
    request.defaultExt = defaultExt ? defaultExt : "";
    request.fileMustExist = mustExist;
    return kxp::fileDialog(request, state.messageOwner);
}

bool overlayViewCurrent(const PreviewState& state)
{
    return state.currentKind == 0 && state.currentSingle && (state.currentSingle->flags & VIEW_FLAG_OVERLAY) &&
           state.currentIndex >= 0 && state.currentIndex < KX_SINGLE_VIEW_COUNT;
}

}  // namespace

bool LoadsCarPictureFromFile(int32_t modelNumber)
{
    const VehicleModel* row = FindVehicleModel(modelNumber);
    return row && row->carPictureFromFile;
}

int CarPictureTurn(uint32_t viewFlags)
{
    if (viewFlags & VIEW_FLAG_ROTATE_CCW)
        return PICTURE_TURN_CCW;
    if (viewFlags & VIEW_FLAG_ROTATE_CW)
        return PICTURE_TURN_CW;
    return 0;
}

int LoadCarPictureFromFile(PreviewState& state)
{
    const kxp::FileDialogAnswer answer =
        askForPicture(state, "Car Image File(*.bmp)|*.bmp|All Files(*.*)|*.*||", ".BMP", false);
    if (!answer.accepted)
        return 0;
    return LoadCarPictureFile(state, answer.path);
}

int LoadCarPictureFile(PreviewState& state, const std::string& path)
{
    // The headers first: a picture of another depth or too large is refused
    // before its rows, which its header may make gigabytes long, are read.
    // The picture read is checked again: the file may have changed since.
    BmpFields header;
    if (!DibImage::ReadBmpFileHeader(path, &header)) {
        refuse(state, kUnreadableText);
        return 0;
    }
    if (header.bitCount != 24) {
        refuse(state, kCarFormatText);
        return 0;
    }
    if (rowsAbove(header, kCarRowsLimit)) {
        refuse(state, kCarSizeText);
        return 0;
    }
    DibImage picture;
    if (!picture.LoadBmpFile(path)) {
        refuse(state, kUnreadableText);
        return 0;
    }
    if (picture.bitCount != 24) {
        refuse(state, kCarFormatText);
        return 0;
    }
    if (rowBytes(picture) > kCarRowsLimit) {
        refuse(state, kCarSizeText);
        return 0;
    }
    if (picture.width % 4 != 0 || picture.height % 4 != 0) {
        refuse(state, kMultipleOf4Text, false);
        return 0;
    }
    // Both forms are made before the held picture changes: running out of
    // memory leaves the old one.
    const std::vector<uint8_t> rows = topDownRows(picture);
    if (rows.empty())
        return 0;
    const int32_t width = picture.width, height = picture.height;
    const VehicleModel* model = FindVehicleModel(state.config.modelNumber);
    const bool fourBytes = model && model->carPictureFormat == PICTURE_FORMAT_RGBA;
    std::vector<uint8_t> held;
    try {
        if (fourBytes) {
            held.resize(size_t(4) * size_t(width) * size_t(height));
            kxRGB24toRGB32(rows.data(), held.data(), width, height);
        } else {
            held = rows;
        }
    } catch (const std::exception&) {
        return 0;
    }

    KxPicture& car = state.config.carPicture;
    car.loaded = 0;
    car.keyColour = 0;
    car.width = width;
    car.height = height;
    car.format = fourBytes ? PICTURE_FORMAT_RGBA : PICTURE_FORMAT_BGR;
    car.pixels.swap(held);

    // The view objects always take 3-byte pixels, placed by the view itself.
    for (int i = 0; i < KX_TOP_VIEW_COUNT; ++i) {
        KxHandle* handle = state.topHandles[i];
        if (!handle)
            continue;
        KxMultiviewParam* record = &state.config.topViews[i];
        kxMultiviewSetImage(handle, record, 0, 0, nullptr, 5, 0, 0, 0, 0);
        kxMultiviewInit(handle, record);
        kxMultiviewSetImage(handle, record, width, height, rows.data(), 0, 0, 0, 0, 0);
    }
    state.RenderCurrentView();
    car.loaded = 1;
    return 1;
}

int LoadCarPictureOnCanvas(PreviewState& state, PictureCanvas& canvas)
{
    if (state.currentKind != 1 || !state.currentTop)
        return 0;
    // The canvas's own request: the picture lands on the canvas.
    const kxp::FileDialogAnswer answer =
        askForPicture(state, "BMP file (*.bmp)|*.bmp|All files(*.*)|*.*||", nullptr, true);
    if (!answer.accepted || answer.path.size() > 256)
        return 0;
    return LoadCarPictureFileOnCanvas(state, canvas, answer.path);
}

int LoadCarPictureFileOnCanvas(PreviewState& state, PictureCanvas& canvas, const std::string& path)
{
    if (state.currentKind != 1 || !state.currentTop)
        return 0;
    // The canvas shows what its own reader finds; what "Apply" can make of
    // it is settled here first: 3-byte rows that lie wholly in the file, and
    // no more of them than the placed picture's limit (the header's size
    // field alone may be 0 or wrong). The headers come first, as for a car
    // picture read from a file.
    BmpFields header;
    if (!DibImage::ReadBmpHeader(path, &header)) {
        refuse(state, kUnreadableText);
        return 0;
    }
    if (header.bitCount != 24) {
        refuse(state, kCarFormatText);
        return 0;
    }
    if (rowsAbove(header, PICTURE_MAX_IMAGE_BYTES)) {
        refuse(state, kPlacedSizeText, false);
        return 0;
    }
    DibImage picture;
    if (!picture.ReadBmp(path)) {
        refuse(state, kUnreadableText);
        return 0;
    }
    if (picture.bitCount != 24) {
        refuse(state, kCarFormatText);
        return 0;
    }
    if (rowBytes(picture) > PICTURE_MAX_IMAGE_BYTES) {
        refuse(state, kPlacedSizeText, false);
        return 0;
    }
    if (!canvas.LoadPictureFile(path, CarPictureTurn(state.currentTop->flags)))
        return 0;
    state.config.carPicture.loaded = 1;
    // The bound view shows the camera pictures under the placed picture
    // until it is applied.
    ViewEngine* engine = state.engine;
    if (engine && engine->topHandle)
        kxMultiviewSetImage(engine->topHandle, engine->topRecord, 0, 0, nullptr, 5, 0, 0, 0, 0);
    state.RenderCurrentView();
    state.controls.enabled[IDC_APPLY_PICTURE] = true;
    return 1;
}

int ApplyCanvasCarPicture(PreviewState& state, PictureCanvas& canvas)
{
    if (!state.engine || state.currentKind != 1 || !state.currentTop)
        return 0;
    const int turn = CarPictureTurn(state.currentTop->flags);
    int x = 0, y = 0, w = 0, h = 0, width = 0, height = 0;
    if (!canvas.GetPicturePlacement(turn, &x, &y, &w, &h, &width, &height))
        return 0;
    const int64_t bytes = EngineFrameBytes(width, height);
    std::vector<uint8_t> rows;
    try {
        if (bytes > 0)
            rows.resize(static_cast<size_t>(bytes));
    } catch (const std::exception&) {
        return 0;
    }
    if (rows.empty() || !canvas.GetPicturePixels(rows.data(), rows.size(), turn)) {
        refuse(state, kCarFormatText);
        return 0;
    }

    // The view lays the picture into its own layer. A view that cannot take
    // it (its Init was refused, which the operator heard of when it was
    // shown) keeps the placed picture on the canvas and the held one as
    // they are.
    ViewEngine* engine = state.engine;
    if (engine->topHandle &&
        kxMultiviewSetImage(engine->topHandle, engine->topRecord, width, height, rows.data(), 0, x, y, w, h) != 0) {
        refuse(state, kViewRefusedPictureText);
        return 0;
    }
    KxPicture& car = state.config.carPicture;
    car.loaded = 0;
    car.width = width;
    car.height = height;
    car.format = PICTURE_FORMAT_BGR;
    car.keyColour = 0;
    car.pixels.swap(rows);
    state.RenderCurrentView();
    car.loaded = 1;
    canvas.DeleteSelectedItem();
    state.controls.enabled[IDC_APPLY_PICTURE] = false;
    return 1;
}

int LoadOverlayPicture(PreviewState& state)
{
    if (!overlayViewCurrent(state))
        return 0;
    const kxp::FileDialogAnswer answer =
        askForPicture(state, "bmp Files (*.bmp)|*.bmp|All Files (*.*)|*.*||", ".bmp", true);
    if (!answer.accepted)
        return 0;
    return LoadOverlayPictureFile(state, answer.path);
}

int LoadOverlayPictureFile(PreviewState& state, const std::string& path)
{
    if (!overlayViewCurrent(state))
        return 0;
    // The overlay has no size limit, but a picture of another depth is
    // refused by its headers before its rows are read.
    BmpFields header;
    if (!DibImage::ReadBmpFileHeader(path, &header)) {
        refuse(state, kUnreadableText);
        return 0;
    }
    if (header.bitCount != 24) {
        refuse(state, kOverlayFormatText);
        return 0;
    }
    DibImage picture;
    if (!picture.LoadBmpFile(path)) {
        refuse(state, kUnreadableText);
        return 0;
    }
    if (picture.bitCount != 24) {
        refuse(state, kOverlayFormatText);
        return 0;
    }
    // Held with each row padded to 4 bytes, as every 3-byte picture is held
    // (PictureRowBytes); the overlay file is written from that with rows of
    // exactly 3 x width bytes, whatever the width.
    std::vector<uint8_t> rows = topDownRows(picture);
    if (rows.empty())
        return 0;
    KxPicture& overlay = state.config.overlayPicture;
    overlay.format = PICTURE_FORMAT_BGR;
    overlay.keyColour = kOverlayKeyColour;
    overlay.width = picture.width;
    overlay.height = picture.height;
    overlay.loaded = 0;
    overlay.pixels.swap(rows);
    if (KxHandle* handle = state.singleHandles[state.currentIndex])
        kxSingleviewSetImage(handle, overlay.width, overlay.height, overlay.pixels.data(), 0);
    state.RenderCurrentView();
    overlay.loaded = 1;
    return 1;
}
