// The canvas as a window: background and guide polylines, the placed car
// picture, dragging and sizing it, keys, guides and the context menu.
#include "draw_canvas.h"
#include "guides_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QCheckBox>
#include <QMenu>
#include <QMouseEvent>

#include <cstring>
#include <limits>

#include "canvas_test_util.h"
#include "file_io.h"
#include "scratch_folder.h"
#include "scripted_modal.h"
#include "test_application.h"

namespace {

using canvastest::makeBmp;
using canvastest::pixelOf;

// Runs each test on a fresh, shown 720 x 480 canvas, with dialogs answered by a scripted hook and
// files kept in a scratch folder. Input is sent as Qt events through the helpers, so the real
// handlers run.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas_ = std::make_unique<CDrawDlg>();
        canvas_->resize(720, 480);
        canvas_->show();
        // Delivers the pending show and resize events so that the size is settled before a test
        // relies on it.
        QApplication::processEvents();
    }

    std::string writeBmp(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (folder_.path() / name).string();
        EXPECT_EQ(kxp::replaceFile(path, bytes), 0);
        return path;
    }
    // sendEvent delivers at once, so the canvas state can be checked on the next line.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), QPointF(canvas_->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas_.get(), &event);
    }
    // Sends a single move between press and release, so the whole distance arrives as one step.
    void drag(QPoint from, QPoint to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    bool key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, k, modifiers);
        // A new key event counts as accepted; clearing that first means true can only come from a
        // handler that took the key.
        event.ignore();
        QApplication::sendEvent(canvas_.get(), &event);
        return event.isAccepted();
    }
    // A w x h picture placed at (0, 0) and moved to `at` with the arrow keys.
    void place(int w, int h, QPoint at = QPoint(0, 0))
    {
        // A failed ASSERT_EQ leaves only this helper, not the test that called it.
        ASSERT_EQ(canvas_->LoadPictureFile(writeBmp("car.bmp", makeBmp(w, h)), 0), 1);
        // Shifts the stored rectangle itself, so neither grid nor border rule takes part and the
        // offset is exact.
        CanvasItem& dummy = const_cast<CanvasItem&>(canvas_->items()[0]);
        OffsetRect(&dummy.rect, at.x(), at.y());
    }
    CanvasRect rect() const { return canvas_->items().at(0).rect; }

    // Members are built in this order and destroyed in reverse: the application exists before any
    // widget, and the canvas goes before the hook and the folder.
    QApplication& app_ = kxp::testApplication();
    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    kxtest::ScratchFolder folder_;
    std::unique_ptr<CDrawDlg> canvas_;
};

TEST_F(CanvasTest, StartsEmptyWithTheDefaultGrid)
{
    EXPECT_EQ(canvas_->itemCount(), 0);
    EXPECT_EQ(canvas_->selected, -1);
    EXPECT_EQ(canvas_->dragState, 0);
    EXPECT_EQ(canvas_->gridX, 4);
    EXPECT_EQ(canvas_->gridY, 2);
    EXPECT_EQ(canvas_->guidesEveryX, 16);
    EXPECT_EQ(canvas_->guidesEveryY, 32);
    EXPECT_EQ(canvas_->lockGuides, 0);
    EXPECT_EQ(canvas_->showGuides, 0);
    EXPECT_FALSE(key(Qt::Key_Left));   // without an item keys go their normal way
    EXPECT_TRUE(key(Qt::Key_Return));  // Enter never reaches the dialog
}

TEST_F(CanvasTest, BackgroundFromBottomUpRowsAndPolylinesDrawnIntoIt)
{
    // 6 x 3 pixels: rows of 20 bytes (18 padded), bottom row first.
    std::vector<uint8_t> rows(20 * 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            // Row y of the picture lies at index 2 - y in memory. Pixel (4, 1) gets blue 40, green
            // 10 and red 200, which the check below reads back as qRgb(200, 10, 40).
            uint8_t* p = &rows[(2 - y) * 20 + x * 3];
            p[0] = uint8_t(10 * x), p[1] = uint8_t(10 * y), p[2] = 200;   // blue, green, red
        }
    canvas_->SetBackground(6, 3, rows.data());
    ASSERT_EQ(canvas_->background().size(), QSize(6, 3));
    EXPECT_EQ(canvas_->background().pixel(4, 1), qRgb(200, 10, 40));
    EXPECT_EQ(canvas_->background().pixel(0, 2), qRgb(200, 20, 0));

    // Sizes without a pixel or of more than 2^28 bytes of rows leave no
    // background, whatever the product of the sides; nothing is read.
    const int most = std::numeric_limits<int>::max();
    // Just past the limit: a width of 1 has a stride of 4, so 2^26 rows would fit and one more
    // does not. 22369622 pixels give a stride of 67108868, of which only 3 rows fit. 65536 x 65536
    // would wrap to 0 as a 32-bit product.
    const int sizes[][2] = {{0, 3}, {6, 0}, {-6, -3}, {1, (1 << 26) + 1}, {(1 << 26) / 3 + 1, 4},
                            {65536, 32768}, {65536, 65536}, {most, 1}, {1, most}, {most, most}};
    for (const auto& size : sizes) {
        // A good background is set before each refused one, so a null image afterwards can only
        // come from the second call.
        canvas_->SetBackground(6, 3, rows.data());
        canvas_->SetBackground(size[0], size[1], rows.data());
        EXPECT_TRUE(canvas_->background().isNull()) << size[0] << " x " << size[1];
    }

    // 720 pixels make 2160 bytes, already a multiple of 4, so these rows have no padding.
    std::vector<uint8_t> black(size_t(720 * 3) * 480, 0);
    canvas_->SetBackground(720, 480, black.data());
    const uint32_t colours[3] = {0x0000FF, 0x00FFFF, 0x00FF00};   // red, yellow, green
    const int32_t widths[3] = {1, 3, 5};
    // The point (-1, -1) separates two polylines of two points each.
    const float points[][2] = {{100, 100}, {300, 100}, {-1, -1}, {100, 300}, {300, 300}};
    // QImage shares its data until one side is changed, so this copy keeps the state before
    // drawing.
    const QImage untouched = canvas_->background();
    // A count of 0 or 4 must draw nothing at all.
    for (int lineCount : {0, 4}) {
        canvas_->DrawPolylines(points, 5, colours, widths, lineCount);
        EXPECT_EQ(canvas_->background(), untouched) << lineCount;
    }
    canvas_->DrawPolylines(points, 5, colours, widths, 3);
    EXPECT_EQ(canvas_->background().pixel(200, 300), qRgb(0, 255, 0));    // the last polyline: line 2
    EXPECT_EQ(canvas_->background().pixel(200, 302), qRgb(0, 255, 0));    // 5 wide
    EXPECT_EQ(canvas_->background().pixel(200, 100), qRgb(255, 255, 0));  // the one before: line 1
    EXPECT_EQ(canvas_->background().pixel(200, 103), qRgb(0, 0, 0));      // 3 wide
    EXPECT_EQ(canvas_->background().pixel(100, 200), qRgb(0, 0, 0));      // nothing across the separator

    // Points that are not finite are skipped, the line runs past them.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float skipped[][2] = {{400, 400}, {nan, 420}, {std::numeric_limits<float>::infinity(), 5}, {600, 400}};
    canvas_->DrawPolylines(skipped, 4, colours, widths, 1);
    // The finite points (400, 400) and (600, 400) are joined directly in the first colour, so the
    // middle at x = 500 is red.
    EXPECT_EQ(canvas_->background().pixel(500, 400), qRgb(255, 0, 0));
}

TEST_F(CanvasTest, APictureLoadedForAClockwiseViewIsPlacedTurned)
{
    const std::vector<uint8_t> file = makeBmp(720, 480);
    hook_.chooseFile(writeBmp("car.bmp", file));
    ASSERT_EQ(canvas_->LoadPicture(PICTURE_TURN_CW), 1);
    ASSERT_EQ(hook_.files().size(), 1u);
    EXPECT_EQ(hook_.files()[0].request.filter, "BMP file (*.bmp)|*.bmp|All files(*.*)|*.*||");
    ASSERT_EQ(canvas_->itemCount(), 1);
    EXPECT_EQ(canvas_->selected, 0);
    EXPECT_EQ(canvas_->items()[0].kind, CANVAS_ITEM_PICTURE);
    // The 720 x 480 file is placed with its sides swapped.
    EXPECT_EQ(rect(), (CanvasRect{0, 0, 480, 720}));

    int x, y, w, h, pw, ph;
    ASSERT_TRUE(canvas_->GetPicturePlacement(PICTURE_TURN_CW, &x, &y, &w, &h, &pw, &ph));
    // The placed rectangle is 480 x 720, while the last two values give the size in the file, 720
    // x 480.
    EXPECT_EQ(std::vector<int>({x, y, w, h, pw, ph}), std::vector<int>({0, 0, 480, 720, 720, 480}));
    std::vector<uint8_t> rows(720 * 3 * 480);
    ASSERT_EQ(canvas_->GetPicturePixels(rows.data(), rows.size(), PICTURE_TURN_CW), 1);
    // Samples rows 0, 97, 194, 291 and 388. The file holds the bottom row first after 54 header
    // bytes, so output row 0 must equal file row 479.
    for (int row = 0; row < 480; row += 97)
        EXPECT_EQ(0, std::memcmp(&rows[size_t(row) * 2160], &file[54 + size_t(479 - row) * 2160], 2160)) << row;
    // The length must match exactly; one byte less is refused.
    EXPECT_EQ(canvas_->GetPicturePixels(rows.data(), rows.size() - 1, PICTURE_TURN_CW), 0);

    // Drawn turned: canvas pixel (2, 10) is the file's (10, 479 - 2).
    canvas_->repaint();
    uint8_t bgr[3];
    pixelOf(10, 477, bgr);
    // The masks drop the alpha byte, leaving only the colours to compare.
    EXPECT_EQ(canvas_->backBuffer().pixel(2, 10) & 0xFFFFFF, qRgb(bgr[2], bgr[1], bgr[0]) & 0xFFFFFF);

    // Cancelling returns 0 and keeps the picture placed before.
    hook_.cancelFile();
    EXPECT_EQ(canvas_->LoadPicture(0), 0);
    EXPECT_EQ(canvas_->itemCount(), 1);
}

TEST_F(CanvasTest, PicturesThatCannotBePlaced)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    std::vector<uint8_t> notBmp = makeBmp(16, 8);
    // Spoils the first byte of the BMP signature.
    notBmp[0] = 'X';
    std::vector<uint8_t> oddWidth = makeBmp(16, 8);
    // Offset 18 is the width in the BMP header; 15 is not a multiple of 4.
    kxtest::putLe32(oddWidth, 18, 15);
    const Row rows[] = {
        {"not a BMP", notBmp, nullptr},
        {"too large", makeBmp(16, 8, 0x2A4001), "Image size is not correct. It must be below 2MB"},
        {"odd width", oddWidth, "Both the width and the height of image must each be a multiple of 4 !"},
        {"cut short", std::vector<uint8_t>(notBmp.begin(), notBmp.begin() + 30), nullptr},
    };
    for (const Row& r : rows) {
        // Clears the recorded messages so that each row counts only its own.
        hook_.clear();
        EXPECT_EQ(canvas_->LoadPictureFile(writeBmp("bad.bmp", r.file), 0), 0) << r.name;
        EXPECT_EQ(canvas_->itemCount(), 0);
        // A null message means that the file is refused without a message box.
        if (!r.message) {
            EXPECT_TRUE(hook_.messages().empty()) << r.name;
            continue;
        }
        ASSERT_EQ(hook_.messages().size(), 1u) << r.name;
        EXPECT_EQ(hook_.messages()[0].request.text, r.message);
        EXPECT_EQ(hook_.messages()[0].request.caption, "360 Tarvik");
        EXPECT_EQ(hook_.messages()[0].request.icon, kxp::MsgIcon::Error);
    }
    EXPECT_EQ(canvas_->LoadPictureFile((folder_.path() / "missing.bmp").string(), 0), 0);
}

TEST_F(CanvasTest, DraggingSnapsToTheGridWhenLocked)
{
    // The item covers (40, 40) to (140, 100), so the press at (50, 50) hits its inside and not a
    // handle.
    place(100, 60, QPoint(40, 40));
    canvas_->lockGuides = 1;
    mouse(QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(canvas_->dragState, 2);
    EXPECT_EQ(canvas_->lastPoint, QPoint(48, 50));
    mouse(QEvent::MouseMove, QPoint(63, 57), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(canvas_->lastPoint, QPoint(60, 56));
    mouse(QEvent::MouseButtonRelease, QPoint(63, 57), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(canvas_->dragState, 0);
    // The snapped pointer went from (48, 50) to (60, 56). That step of 12 and 6 is added to all
    // edges, although the raw pointer moved by 13 and 7.
    EXPECT_EQ(rect(), (CanvasRect{52, 46, 152, 106}));
    EXPECT_EQ(canvas_->modified, 1);

    // The default steps take a drag to (13, 7) as (12, 6).
    mouse(QEvent::MouseButtonPress, QPoint(100, 80), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(13, 7), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(canvas_->lastPoint, QPoint(12, 6));
    mouse(QEvent::MouseButtonRelease, QPoint(13, 7), Qt::LeftButton, Qt::NoButton);
}

TEST_F(CanvasTest, AHandleSizesTheItemAndADragIntoTheBorderIsUndone)
{
    place(100, 60, QPoint(200, 100));
    // Handle 8, bottom-right, dragged 30 right and 20 down.
    drag(QPoint(300, 160), QPoint(330, 180));
    EXPECT_EQ(rect(), (CanvasRect{200, 100, 330, 180}));
    // Handle 4, middle-left, dragged past the right edge: made proper, flipped.
    drag(QPoint(200, 140), QPoint(400, 140));
    // The left edge moves by 200 from 200 to 400, past the right edge at 330. The release swaps
    // the two, giving 330..400, and records the flip.
    EXPECT_EQ(rect(), (CanvasRect{330, 100, 400, 180}));
    EXPECT_EQ(canvas_->items()[0].direction, ITEM_FLIPPED_X);
    // Wholly into the outer 10 pixels: not taken.
    drag(QPoint(350, 150), QPoint(350 - 330 - 65, 150));
    // The move by -395 would put the item at -65..5, wholly left of the inner area that starts at
    // 10, so the release discards it.
    EXPECT_EQ(rect(), (CanvasRect{330, 100, 400, 180}));
    // A click beside the item drops the selection.
    drag(QPoint(600, 400), QPoint(600, 400));
    EXPECT_EQ(canvas_->selected, -1);
    // The press hit nothing, so no drag began, and the move and release that follow change
    // nothing.
    EXPECT_EQ(canvas_->dragState, 0);
}

TEST_F(CanvasTest, ArrowKeysMoveAndSizeTheSelectedItem)
{
    place(12, 12, QPoint(100, 100));   // rectangle (100, 100, 112, 112)
    EXPECT_TRUE(key(Qt::Key_Left, Qt::ShiftModifier));
    // Shift with Left takes one grid step of 4 off the width, from 12 to 8.
    EXPECT_EQ(rect().right - rect().left, 8);
    EXPECT_TRUE(key(Qt::Key_Left, Qt::ShiftModifier));
    // Another step would leave a width of 4, which is refused; the key still counts as taken.
    EXPECT_EQ(rect().right - rect().left, 8);
    EXPECT_TRUE(key(Qt::Key_Right, Qt::ControlModifier));
    // Ctrl moves by one pixel instead of the grid step of 4.
    EXPECT_EQ(rect().left, 101);
    EXPECT_TRUE(key(Qt::Key_Down));
    // Without Ctrl the vertical step is gridY, here 2.
    EXPECT_EQ(rect().top, 102);
    EXPECT_TRUE(key(Qt::Key_Down, Qt::ShiftModifier));
    // The move before left the bottom at 114; Shift adds 2 and leaves the top where it is.
    EXPECT_EQ(rect().bottom, 116);
    EXPECT_TRUE(key(Qt::Key_A));        // taken, and nothing happens
    EXPECT_EQ(rect(), (CanvasRect{101, 102, 109, 116}));
    // A move that would leave the reachable area is not taken.
    CanvasItem& item = const_cast<CanvasItem&>(canvas_->items()[0]);
    item.rect = CanvasRect{0, 0, 12, 12};
    EXPECT_TRUE(key(Qt::Key_Left));
    EXPECT_TRUE(key(Qt::Key_Up));
    // Left would put the right edge at 8 and Up the bottom edge at 10. Neither overlaps the inner
    // area, which starts at 10, so both keys leave the item alone.
    EXPECT_EQ(rect(), (CanvasRect{0, 0, 12, 12}));
}

TEST_F(CanvasTest, HandlesGuidesAndTransparentBlack)
{
    // Black pixels of a placed picture let the background through.
    std::vector<uint8_t> file = makeBmp(40, 40);
    // BMP rows start at the bottom, so clearing the first 20 rows of 120 bytes blackens the lower
    // half of the picture.
    std::memset(&file[54], 0, 40 * 3 * 20);   // the bottom half black
    ASSERT_EQ(canvas_->LoadPictureFile(writeBmp("half.bmp", file), 0), 1);
    std::vector<uint8_t> grey(size_t(720 * 3) * 480, 0x60);
    canvas_->SetBackground(720, 480, grey.data());
    canvas_->repaint();
    const QImage& shown = canvas_->backBuffer();
    // Row 30 lies in the black half and shows the grey background; row 10 lies in the coloured
    // half and does not.
    EXPECT_EQ(shown.pixel(20, 30) & 0xFFFFFF, 0x606060u);
    EXPECT_NE(shown.pixel(20, 10) & 0xFFFFFF, 0x606060u);
    // The selected item's handles: white squares with a black edge.
    EXPECT_EQ(shown.pixel(40, 40) & 0xFFFFFF, 0xFFFFFFu);
    // The bottom-right handle starts at (36, 36) and is centred near the item's corner at (40,
    // 40), so it reaches outside the item.
    EXPECT_EQ(shown.pixel(36, 36) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(shown.pixel(20, 0) & 0xFFFFFF, 0xFFFFFFu);

    // Guides through the middle every 4 x 16 pixels across, 2 x 32 down.
    canvas_->showGuides = 1;
    canvas_->repaint();
    // The canvas gives the guide colour as 0xFFFF4A with blue first, hence red 0x4A here.
    const uint32_t guide = qRgb(0x4A, 0xFF, 0xFF) & 0xFFFFFF;
    // The first guide down the canvas is at 720 / 2 = 360 and the next 4 * 16 = 64 further, at
    // 424. Across it, 480 / 2 = 240 plus 2 * 32 gives 304, so row 300 stays clear.
    EXPECT_EQ(canvas_->backBuffer().pixel(360, 300) & 0xFFFFFF, guide);
    EXPECT_EQ(canvas_->backBuffer().pixel(424, 300) & 0xFFFFFF, guide);
    EXPECT_EQ(canvas_->backBuffer().pixel(500, 304) & 0xFFFFFF, guide);
    EXPECT_EQ(canvas_->backBuffer().pixel(500, 300) & 0xFFFFFF, 0x606060u);
    // Spacings of 0 draw no guides (and snapping leaves points as they are).
    canvas_->gridX = 0;
    canvas_->gridY = 0;
    canvas_->lockGuides = 1;
    canvas_->repaint();
    EXPECT_EQ(canvas_->backBuffer().pixel(360, 300) & 0xFFFFFF, 0x606060u);
    drag(QPoint(5, 5), QPoint(13, 7));
    // With steps of 0 the points are used unchanged, so the item moves by the full 8 and 2.
    EXPECT_EQ(rect(), (CanvasRect{8, 2, 48, 42}));
}

TEST_F(CanvasTest, TheGuidesDialogSetsTheGridOnOk)
{
    // The hook runs this function in place of the modal loop, so the dialog is checked and filled
    // in while OpenGuidesDialog waits for its result.
    hook_.answerDialog([](QDialog& d) {
        auto& guides = static_cast<CGuidesDlg&>(d);
        EXPECT_EQ(guides.windowTitle().toStdString(), "Guides");
        EXPECT_EQ(guides.itemText(IDC_GUIDES_GRID_X), "4");
        EXPECT_EQ(guides.itemText(IDC_GUIDES_GRID_Y), "2");
        EXPECT_EQ(guides.itemText(IDC_GUIDES_EVERY_X), "16");
        EXPECT_EQ(guides.itemText(IDC_GUIDES_EVERY_Y), "32");
        guides.setItemText(IDC_GUIDES_GRID_X, "8");
        guides.setItemText(IDC_GUIDES_GRID_Y, "6");
        guides.setItemText(IDC_GUIDES_EVERY_X, "10");
        guides.setItemText(IDC_GUIDES_EVERY_Y, "12");
        guides.itemAs<QCheckBox>(IDC_GUIDES_LOCK)->setChecked(true);
        guides.itemAs<QCheckBox>(IDC_GUIDES_SHOW)->setChecked(true);
        // Command 1 is OK: it takes the typed values and accepts the dialog.
        guides.triggerCommand(1);
        return guides.result();
    });
    canvas_->OpenGuidesDialog();
    EXPECT_EQ(canvas_->gridX, 8);
    EXPECT_EQ(canvas_->gridY, 6);
    EXPECT_EQ(canvas_->guidesEveryX, 10);
    EXPECT_EQ(canvas_->guidesEveryY, 12);
    EXPECT_EQ(canvas_->lockGuides, 1);
    EXPECT_EQ(canvas_->showGuides, 1);

    hook_.answerDialog([](QDialog& d) {
        auto& guides = static_cast<CGuidesDlg&>(d);
        guides.setItemText(IDC_GUIDES_GRID_X, "99");
        // Command 2 cancels, so the 99 typed above must not reach the canvas.
        guides.triggerCommand(2);
        return guides.result();
    });
    canvas_->OpenGuidesDialog();
    EXPECT_EQ(canvas_->gridX, 8);
}

// Snapping divides by the grid steps and the guides advance by the
// spacings: each is kept within 1..1000. A refused value keeps the dialog
// open with a message; the canvas keeps what it had.
TEST_F(CanvasTest, TheGuidesDialogKeepsStepsWithin1To1000)
{
    // Each case types one value into one field and leaves the others at their defaults, so only
    // that value decides whether OK is taken. 1 and 1000 are the ends that are still allowed.
    const struct {
        int id;
        const char* text;
        bool taken;
    } cases[] = {{IDC_GUIDES_GRID_X, "0", false},     {IDC_GUIDES_GRID_Y, "0", false},
                 {IDC_GUIDES_EVERY_X, "0", false},    {IDC_GUIDES_EVERY_Y, "0", false},
                 {IDC_GUIDES_GRID_X, "1001", false},  {IDC_GUIDES_EVERY_Y, "1001", false},
                 {IDC_GUIDES_GRID_X, "1", true},      {IDC_GUIDES_GRID_Y, "1000", true},
                 {IDC_GUIDES_EVERY_X, "1000", true},  {IDC_GUIDES_EVERY_Y, "1", true}};
    for (const auto& c : cases) {
        // An accepted case changes the canvas, so every round starts again from the defaults.
        canvas_->gridX = 4;
        canvas_->gridY = 2;
        canvas_->guidesEveryX = 16;
        canvas_->guidesEveryY = 32;
        hook_.clear();
        bool stillOpen = false;
        hook_.answerDialog([&](QDialog& d) {
            auto& guides = static_cast<CGuidesDlg&>(d);
            guides.setItemText(c.id, c.text);
            guides.triggerCommand(1);
            // A refused value leaves the result short of Accepted, which is also what makes the
            // canvas ignore the dialog.
            stillOpen = guides.result() != QDialog::Accepted;
            return guides.result();
        });
        canvas_->OpenGuidesDialog();
        EXPECT_EQ(stillOpen, !c.taken) << c.id << " " << c.text;
        // Picks the canvas setting that belongs to the control under test; before holds its
        // default.
        const int32_t* field = c.id == IDC_GUIDES_GRID_X    ? &canvas_->gridX
                               : c.id == IDC_GUIDES_GRID_Y  ? &canvas_->gridY
                               : c.id == IDC_GUIDES_EVERY_X ? &canvas_->guidesEveryX
                                                            : &canvas_->guidesEveryY;
        const int32_t before = c.id == IDC_GUIDES_GRID_X    ? 4
                               : c.id == IDC_GUIDES_GRID_Y  ? 2
                               : c.id == IDC_GUIDES_EVERY_X ? 16
                                                            : 32;
        EXPECT_EQ(*field, c.taken ? std::atoi(c.text) : before) << c.id << " " << c.text;
        // Exactly one message for a refused value and none for one that is taken.
        ASSERT_EQ(hook_.messages().size(), c.taken ? 0u : 1u) << c.id << " " << c.text;
        if (!c.taken) {
            EXPECT_EQ(hook_.messages()[0].request.text, "Please enter an integer between 1 and 1000.");
        }
    }
}

TEST_F(CanvasTest, TheContextMenuDeletesTheSelectedItem)
{
    place(40, 40, QPoint(100, 100));
    QMenu* menu = canvas_->contextMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Guide...");
    EXPECT_EQ(menu->actions()[1]->text().toStdString(), "Delete\tDel");
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    // Triggering the action runs its handler directly, without opening the menu.
    menu->actions()[1]->trigger();
    EXPECT_EQ(canvas_->itemCount(), 0);
    EXPECT_EQ(canvas_->selected, -1);
    // contextMenu() must be called again here, because the entry's state is refreshed only in that
    // call.
    EXPECT_FALSE(canvas_->contextMenu()->actions()[1]->isEnabled());
    int x;
    // One variable can serve for all outputs because nothing is written when no picture is
    // selected.
    EXPECT_FALSE(canvas_->GetPicturePlacement(0, &x, &x, &x, &x, &x, &x));
    std::vector<uint8_t> rows(16);
    EXPECT_EQ(canvas_->GetPicturePixels(rows.data(), rows.size(), 0), 0);

    place(40, 40);
    canvas_->ClearItems();
    EXPECT_EQ(canvas_->itemCount(), 0);
    // Placing the picture set modified to 1; ClearItems takes it back to 0.
    EXPECT_EQ(canvas_->modified, 0);
}

}  // namespace
