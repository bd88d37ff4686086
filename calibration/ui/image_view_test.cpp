// The camera image view under the offscreen platform: loading, hit-testing,
// dragging, nudging, the magnifier and enlarging, driven by mouse and key
// events as the operator gives them.
#include "image_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bmp_bytes.h"
#include "picture.h"
#include "scratch_folder.h"
#include "test_application.h"

namespace {

// A BMP file's bytes: rows stored bottom first, pixel (x, y) of a 24-bit
// picture is (B, G, R) = (x, y, 7), of an 8-bit one index (x + y) with a
// grey palette.
std::vector<uint8_t> bmpBytes(int width, int height, int bits)
{
    std::vector<uint8_t> b = kxtest::bmpBytes(width, height, bits);
    if (bits == 8)
        kxtest::putGreyPalette(b);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = kxtest::bmpPixel(b, x, y);
            if (bits == 24) {
                pixel[0] = static_cast<uint8_t>(x);
                pixel[1] = static_cast<uint8_t>(y);
                pixel[2] = 7;
            } else {
                pixel[0] = static_cast<uint8_t>(x + y);
            }
        }
    }
    return b;
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

QColor pixel(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// Four views of 400 x 225 in a 2 x 2 grid of a dialog, each showing a
// mid-grey 400 x 225 picture, so that client and image pixels are the same.
class ImageViewTest : public ::testing::Test {
protected:
    static constexpr int kW = 400;
    static constexpr int kH = 225;

    void SetUp() override
    {
        dialog_ = std::make_unique<QDialog>();
        dialog_->setGeometry(40, 30, 2 * kW + 40, 2 * kH + 80);
        for (int k = 0; k < 4; ++k) {
            views_[k] = new CImageViewDlg(k, dialog_.get());
            views_[k]->SetPlace(QRect(10 + (k % 2) * kW, 50 + (k / 2) * kH, kW, kH));
        }
        for (CImageViewDlg* view : views_)
            view->SetPeers(views_);
        DibImage grey;
        ASSERT_EQ(grey.Create24(kW, kH), 1);
        for (uint8_t* row : grey.rows24)
            std::fill(row, row + 3 * kW, uint8_t{128});
        for (CImageViewDlg* view : views_) {
            ASSERT_TRUE(view->SetCameraPicture(grey));
            view->show();
        }
        dialog_->show();
        QApplication::setActiveWindow(dialog_.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    void TearDown() override { dialog_.reset(); }

    CImageViewDlg& view(int k = 0) { return *views_[k]; }

    // The default triangles of a front camera: (200, 100) (100, 100) (150, 50)
    // and (250, 100) (300, 50) (350, 100).
    void addTriangles(CImageViewDlg& v)
    {
        v.ClearTriangles();
        v.AddTriangle(MarkerTriangle{200, 100, 100, 100, 150, 50});
        v.AddTriangle(MarkerTriangle{250, 100, 300, 50, 350, 100});
    }

    QApplication& app_ = kxp::testApplication();
    std::unique_ptr<QDialog> dialog_;
    std::array<CImageViewDlg*, 4> views_{};
};

}  // namespace

TEST_F(ImageViewTest, LoadCameraBitmapKeepsTheFileRowsTopFirst)
{
    kxtest::ScratchFolder folder;
    writeFile(folder / "front.bmp", bmpBytes(10, 3, 24));
    writeFile(folder / "grey.Bmp", bmpBytes(5, 2, 8));
    writeFile(folder / "front.png", bmpBytes(10, 3, 24));
    CImageViewDlg& v = view();
    addTriangles(v);
    QTest::mouseClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    ASSERT_EQ(v.SelectedVertex(), 1);
    ASSERT_TRUE(v.Magnifier()->isVisible());
    ASSERT_TRUE(v.LoadCameraBitmap((folder / "front.bmp").string()));
    EXPECT_TRUE(v.Loaded());
    EXPECT_TRUE(v.Triangles().empty());     // a new image drops the old triangles
    EXPECT_EQ(v.CurrentTriangle(), 0);
    EXPECT_EQ(v.SelectedVertex(), 0);       // and what was selected on them
    EXPECT_FALSE(v.Magnifier()->isVisible());
    EXPECT_EQ(v.ImageWidth(), 10);
    EXPECT_EQ(v.ImageHeight(), 3);
    EXPECT_EQ(v.RowBytes(), 32);
    ASSERT_EQ(v.ImageRows().size(), 96u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            const uint8_t* p = v.ImageRows().data() + y * 32 + 3 * x;
            EXPECT_EQ(p[0], x);
            EXPECT_EQ(p[1], y);
            EXPECT_EQ(p[2], 7);
        }
    // The picture the view draws is the same image: (x, y) has red 7,
    // green y, blue x.
    EXPECT_EQ(pixel(v.WorkingImage(), 4, 2), QColor(7, 2, 4));

    ASSERT_TRUE(v.LoadCameraBitmap((folder / "grey.Bmp").string()));
    EXPECT_EQ(v.RowBytes(), 8);
    EXPECT_EQ(v.ImageRows()[8 + 3], 4);     // row 1, pixel 3: index 1 + 3
    EXPECT_EQ(pixel(v.WorkingImage(), 3, 1), QColor(4, 4, 4));

    // Names without ".BMP", missing files: blank, and the mouse is ignored.
    addTriangles(v);
    EXPECT_FALSE(v.LoadCameraBitmap((folder / "front.png").string()));
    EXPECT_FALSE(v.Loaded());
    EXPECT_TRUE(v.Triangles().empty());
    EXPECT_TRUE(v.WorkingImage().isNull());
    EXPECT_TRUE(v.ImageRows().empty());
    EXPECT_FALSE(v.LoadCameraBitmap((folder / "none.bmp").string()));
    v.AddTriangle(MarkerTriangle{5, 5, 1, 1, 9, 1});
    QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(v.SelectedVertex(), 0);
    QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    const QImage shot = v.grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), v.palette().window().color());
}

// No camera of the tool takes pictures of more than 1280 x 720 = 921600
// pixels or with a side over 2048 (the views refuse such cameras): a file
// whose headers give such a size is refused by them, before its rows are
// read (a sparse file of 30000 x 30000 pixels is 2.7 GB long). 2048 x 450
// holds the most pixels exactly; 514 x 1793 (921602) is the fewest pixels
// past them that sides of at most 2048 make. The rows of the pictures taken
// are all there.
TEST_F(ImageViewTest, APictureLargerThanAnyCameraIsRefusedByItsHeaders)
{
    kxtest::ScratchFolder folder;
    const int32_t most = std::numeric_limits<int32_t>::max();
    const struct {
        int32_t width, height;
        bool sparse;    // the headers, then a hole as long as the rows
        bool taken;
    } cases[] = {
        {1280, 720, false, true},   {2048, 450, false, true},   {1, 2048, false, true},
        {2049, 1, false, false},    {1, 2049, false, false},    {2400, 384, false, false},
        {514, 1793, false, false},  {921600, 1, false, false},  {1, 921600, false, false},
        {1281, 720, false, false},  {921601, 1, false, false},  {1, 921601, false, false},
        {65536, 32768, true, false}, {30000, 30000, true, false}, {most, most, false, false},
    };
    CImageViewDlg& v = view();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::filesystem::path path = folder / "camera.bmp";
        if (c.sparse) {
            writeFile(path, kxtest::bmpHeaders(c.width, c.height, 24));
            std::filesystem::resize_file(path, kxtest::kBmpHeaderBytes +
                                                   kxtest::bmpStride(c.width, 24) * uintmax_t(c.height));
        } else if (c.taken || uint64_t(c.width) * uint64_t(c.height) < (uint64_t(1) << 22)) {
            writeFile(path, kxtest::bmpBytes(c.width, c.height, 24));
        } else {
            writeFile(path, kxtest::bmpHeaders(c.width, c.height, 24));
        }
        addTriangles(v);
        EXPECT_EQ(v.LoadCameraBitmap(path.string()), c.taken);
        EXPECT_EQ(v.Loaded(), c.taken);
        EXPECT_EQ(v.ImageWidth(), c.taken ? c.width : 0);
        EXPECT_TRUE(v.Triangles().empty());
    }
}

TEST_F(ImageViewTest, HitTestReach)
{
    CImageViewDlg& v = view();
    v.ClearTriangles();
    v.AddTriangle(MarkerTriangle{100, 100, 160, 100, 130, 60});
    struct Case {
        int x, y, vertex;
    };
    const Case cases[] = {
        {100, 100, 1}, {109, 100, 1}, {110, 100, 0},   // right: 9 hits, 10 does not
        {90, 100, 1}, {89, 100, 0},                    // left: 10 hits, 11 does not
        {100, 110, 1}, {100, 111, 0},                  // below: 10 hits
        {100, 91, 1}, {100, 90, 0},                    // above: 9 hits, 10 does not
        {160, 100, 2}, {130, 60, 3}, {130, 80, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(v.HitTestVertex(c.x, c.y), c.vertex) << c.x << ", " << c.y;
        EXPECT_EQ(v.CurrentTriangle(), c.vertex ? 1 : 0);
    }
    // Two vertices within reach: the earlier triangle, then the lower vertex
    // number wins.
    v.ClearTriangles();
    v.AddTriangle(MarkerTriangle{50, 50, 200, 200, 56, 50});
    v.AddTriangle(MarkerTriangle{53, 50, 300, 300, 310, 300});
    EXPECT_EQ(v.HitTestVertex(54, 50), 1);
    EXPECT_EQ(v.CurrentTriangle(), 1);
    EXPECT_EQ(v.HitTestVertex(305, 300), 2);
    EXPECT_EQ(v.CurrentTriangle(), 2);
}

TEST_F(ImageViewTest, AddAndClearTriangles)
{
    CImageViewDlg& v = view();
    addTriangles(v);
    ASSERT_EQ(v.Triangles().size(), 2u);
    EXPECT_EQ(v.CurrentTriangle(), 2);
    EXPECT_EQ(v.Triangles()[1], (MarkerTriangle{250, 100, 300, 50, 350, 100}));
    QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_EQ(v.SelectedVertex(), 1);
    v.AddTriangle(MarkerTriangle{});
    EXPECT_EQ(v.CurrentTriangle(), 3);
    EXPECT_EQ(v.SelectedVertex(), 0);
    v.ClearTriangles();
    EXPECT_TRUE(v.Triangles().empty());
    EXPECT_EQ(v.CurrentTriangle(), 0);
}

TEST_F(ImageViewTest, DragAVertexAndReleaseKeepsItSelected)
{
    CImageViewDlg& v = view();
    addTriangles(v);
    QSignalSpy edited(&v, &CImageViewDlg::trianglesEdited);
    // Press 4 pixels right of and 3 below vertex 2 of triangle 2.
    QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, QPoint(304, 53));
    EXPECT_EQ(v.CurrentTriangle(), 2);
    EXPECT_EQ(v.SelectedVertex(), 2);
    EXPECT_EQ(v.MouseModeNow(), CImageViewDlg::MouseDragging);
    QTest::mouseMove(&v, QPoint(320, 40));
    QTest::mouseMove(&v, QPoint(334, 23));
    // The vertex keeps its offset from the mouse.
    EXPECT_EQ(v.Triangles()[1], (MarkerTriangle{250, 100, 330, 20, 350, 100}));
    EXPECT_GE(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toInt(), 0);
    QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, QPoint(334, 23));
    EXPECT_EQ(v.MouseModeNow(), CImageViewDlg::MouseIdle);
    EXPECT_EQ(v.SelectedVertex(), 2);
    // Moving after the release moves nothing.
    QTest::mouseMove(&v, QPoint(380, 200));
    EXPECT_EQ(v.Triangles()[1], (MarkerTriangle{250, 100, 330, 20, 350, 100}));
    // The selected vertex is drawn red, the others yellow, the outline blue.
    const QImage& drawn = v.WorkingImage();
    EXPECT_EQ(pixel(drawn, 330 - 6, 20), QColor(255, 0, 0));
    EXPECT_EQ(pixel(drawn, 250 - 6, 100), QColor(255, 255, 0));
    EXPECT_EQ(pixel(drawn, 150, 100), QColor(0, 0, 255));   // triangle 1, edge from (200,100) to (100,100)
    // Labels: "1" beside (200, 100), box filled orange.
    EXPECT_EQ(pixel(drawn, 200 + 11, 100 - 29), QColor(255, 132, 0));
    EXPECT_EQ(pixel(drawn, 200 + 10, 100 - 30), QColor(180, 255, 0));

    // A click away from every vertex forgets the selection.
    QTest::mouseClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(20, 200));
    EXPECT_EQ(v.SelectedVertex(), 0);
    EXPECT_EQ(v.CurrentTriangle(), 0);
    // A right click does too.
    QTest::mouseClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(v.SelectedVertex(), 2);
    QTest::mouseClick(&v, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(v.SelectedVertex(), 0);
}

TEST_F(ImageViewTest, MousePressedAwayFromAVertexAndBetweenTheViews)
{
    CImageViewDlg& v = view();
    addTriangles(v);
    QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(v.MouseModeNow(), CImageViewDlg::MousePressed);
    QTest::mouseMove(&v, QPoint(200, 100));    // no drag without a vertex
    EXPECT_EQ(v.Triangles()[0], (MarkerTriangle{200, 100, 100, 100, 150, 50}));
    QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    EXPECT_EQ(v.MouseModeNow(), CImageViewDlg::MouseIdle);
}

TEST_F(ImageViewTest, ScaledViewConvertsByTruncation)
{
    // The rear view shows a 1280 x 720 picture in 400 x 225 pixels: 3.2
    // image pixels per client pixel.
    CImageViewDlg& v = view(1);
    DibImage big;
    ASSERT_EQ(big.Create24(1280, 720), 1);
    ASSERT_TRUE(v.SetCameraPicture(big));
    EXPECT_EQ(v.ClientToImage(QPoint(10, 10)), QPoint(32, 32));
    EXPECT_EQ(v.ClientToImage(QPoint(399, 224)), QPoint(1276, 716));    // 1276.8, 716.8
    EXPECT_EQ(v.ImageToClient(QPoint(1276, 716)), QPoint(398, 223));    // 398.75, 223.75
    v.AddTriangle(MarkerTriangle{640, 360, 700, 360, 670, 300});
    // Client (200, 112) is image (640, 358): vertex 1 within reach.
    QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, QPoint(200, 112));
    EXPECT_EQ(v.SelectedVertex(), 1);
    QTest::mouseMove(&v, QPoint(210, 112));   // image x 672: + 32
    QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, QPoint(210, 112));
    EXPECT_EQ(v.Triangles()[0].x0, 672);
    EXPECT_EQ(v.Triangles()[0].y0, 360);
}

TEST_F(ImageViewTest, ArrowKeysNudgeOnePixelInsideTheImage)
{
    CImageViewDlg& v = view();
    addTriangles(v);
    QTest::mouseClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(150, 50));   // vertex 3 of triangle 1
    ASSERT_EQ(v.SelectedVertex(), 3);
    QSignalSpy edited(&v, &CImageViewDlg::trianglesEdited);
    QTest::keyClick(&v, Qt::Key_Up);
    QTest::keyClick(&v, Qt::Key_Up);
    QTest::keyClick(&v, Qt::Key_Left);
    QTest::keyClick(&v, Qt::Key_Down);
    QTest::keyClick(&v, Qt::Key_Right);
    QTest::keyClick(&v, Qt::Key_Right);
    QTest::keyClick(&v, Qt::Key_A);     // no step
    EXPECT_EQ(v.Triangles()[0], (MarkerTriangle{200, 100, 100, 100, 151, 49}));
    EXPECT_EQ(edited.count(), 6);

    // A triangle touching the left edge does not go further left, even when
    // the selected vertex is not the one on the edge.
    v.ClearTriangles();
    v.AddTriangle(MarkerTriangle{0, 100, 40, 100, 20, 60});
    QTest::mouseClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(40, 100));
    ASSERT_EQ(v.SelectedVertex(), 2);
    QTest::keyClick(&v, Qt::Key_Left);
    EXPECT_EQ(v.Triangles()[0], (MarkerTriangle{0, 100, 40, 100, 20, 60}));
    QTest::keyClick(&v, Qt::Key_Right);
    EXPECT_EQ(v.Triangles()[0], (MarkerTriangle{0, 100, 41, 100, 20, 60}));
    // The right and bottom edges themselves still count as inside.
    v.ClearTriangles();
    v.AddTriangle(MarkerTriangle{kW - 1, kH - 1, kW - 30, kH - 1, kW - 15, kH - 20});
    QTest::mouseClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(kW - 1, kH - 1));
    ASSERT_EQ(v.SelectedVertex(), 1);
    QTest::keyClick(&v, Qt::Key_Right);
    QTest::keyClick(&v, Qt::Key_Down);
    EXPECT_EQ(v.Triangles()[0].x0, kW);
    EXPECT_EQ(v.Triangles()[0].y0, kH);
    QTest::keyClick(&v, Qt::Key_Right);
    EXPECT_EQ(v.Triangles()[0].x0, kW);
}

TEST_F(ImageViewTest, DraggedOutsideTheImageNudgingWaitsUntilItIsBack)
{
    CImageViewDlg& v = view();
    v.ClearTriangles();
    v.AddTriangle(MarkerTriangle{8, 100, 60, 100, 30, 60});
    // Grab vertex 1 nine pixels right of it and drag the mouse to x 2: the
    // vertex goes to -7.
    QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, QPoint(17, 100));
    ASSERT_EQ(v.SelectedVertex(), 1);
    QTest::mouseMove(&v, QPoint(2, 100));
    QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, QPoint(2, 100));
    EXPECT_EQ(v.Triangles()[0].x0, -7);
    QTest::keyClick(&v, Qt::Key_Right);
    EXPECT_EQ(v.Triangles()[0].x0, -7);     // refused: the triangle is outside
    // Dragged back inside, nudging works again.
    QTest::mousePress(&v, Qt::LeftButton, Qt::NoModifier, QPoint(0, 100));
    ASSERT_EQ(v.SelectedVertex(), 1);
    QTest::mouseMove(&v, QPoint(12, 100));
    QTest::mouseRelease(&v, Qt::LeftButton, Qt::NoModifier, QPoint(12, 100));
    EXPECT_EQ(v.Triangles()[0].x0, 5);
    QTest::keyClick(&v, Qt::Key_Right);
    EXPECT_EQ(v.Triangles()[0].x0, 6);
}

TEST_F(ImageViewTest, EnterAndEscapeDoNotCloseTheDialog)
{
    CImageViewDlg& v = view();
    addTriangles(v);
    QTest::mouseClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    ASSERT_TRUE(v.hasFocus());
    QTest::keyClick(&v, Qt::Key_Escape);
    QTest::keyClick(&v, Qt::Key_Return);
    QTest::keyClick(&v, Qt::Key_Enter);
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(dialog_->result(), 0);
    EXPECT_EQ(v.Triangles()[0], (MarkerTriangle{200, 100, 100, 100, 150, 50}));
}

TEST_F(ImageViewTest, MagnifierFollowsTheVertexAndSwapsSidesAtTheEdges)
{
    CImageViewDlg& v = view(3);     // the right view: bottom right of the grid
    v.ClearTriangles();
    v.AddTriangle(MarkerTriangle{100, 60, 390, 60, 100, 200});
    CZoomDlg* zoom = v.Magnifier();
    ASSERT_NE(zoom, nullptr);
    EXPECT_FALSE(zoom->isVisible());
    const QPoint origin = v.mapToGlobal(QPoint(0, 0));
    struct Case {
        QPoint mouse;
        QPoint vertex;
        int dx, dy;         // from the vertex's screen point to the magnifier
        QPoint probe;       // a magnifier pixel showing the cross, off the outline
    };
    const Case cases[] = {
        {QPoint(103, 62), QPoint(100, 60), 15, 15, QPoint(50, 12)},
        {QPoint(385, 62), QPoint(390, 60), 15 - 130, 15, QPoint(50, 12)},    // 390 + 15 + 100 > 400
        {QPoint(98, 195), QPoint(100, 200), 15, 15 - 130, QPoint(12, 50)},   // 200 + 15 + 100 > 225
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx * 1000 + c.dy);
        QTest::mouseMove(&v, c.mouse);
        ASSERT_NE(v.HoverVertex(), 0);
        EXPECT_TRUE(zoom->isVisible());
        EXPECT_EQ(zoom->geometry(), QRect(origin + c.vertex + QPoint(c.dx, c.dy), QSize(100, 100)));
        // 21 image pixels stretched over 100: the cross of the vertex is
        // yellow, a corner is the grey image.
        EXPECT_EQ(zoom->Picture().size(), QSize(100, 100));
        EXPECT_EQ(QColor(zoom->Picture().pixel(c.probe)), QColor(255, 255, 0));
        EXPECT_EQ(QColor(zoom->Picture().pixel(2, 2)), QColor(128, 128, 128));
    }
    // Away from every vertex it goes; selected, it stays and shows red.
    QTest::mouseMove(&v, QPoint(250, 150));
    EXPECT_EQ(v.HoverVertex(), 0);
    EXPECT_FALSE(zoom->isVisible());
    QTest::mouseClick(&v, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    EXPECT_TRUE(zoom->isVisible());
    EXPECT_EQ(QColor(zoom->Picture().pixel(50, 12)), QColor(255, 0, 0));
    QTest::mouseMove(&v, QPoint(250, 150));
    EXPECT_TRUE(zoom->isVisible());
    EXPECT_EQ(zoom->geometry().topLeft(), origin + QPoint(115, 75));
    // Arrows typed into the magnifier nudge in its view; Enter and Esc do
    // nothing there either.
    QTest::keyClick(zoom, Qt::Key_Down);
    QTest::keyClick(zoom, Qt::Key_Escape);
    QTest::keyClick(zoom, Qt::Key_Return);
    QCoreApplication::processEvents();     // the window system moves the popup
    EXPECT_EQ(v.Triangles()[0].y0, 61);
    // Image to client pixels in single precision, truncated: 61 / 225 x 225
    // comes out just below 61 here.
    const int clientY = static_cast<int>(61.0f / 225.0f * 225.0f);
    EXPECT_EQ(clientY, 60);
    EXPECT_EQ(zoom->geometry().topLeft(), origin + QPoint(115, 15 + clientY));
    EXPECT_TRUE(dialog_->isVisible());
    // Leaving the view hides it.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&v, &leave);
    EXPECT_FALSE(v.Hovering());
    EXPECT_FALSE(zoom->isVisible());
}

TEST_F(ImageViewTest, DoubleClickEnlargesOverTheGridAndBack)
{
    CImageViewDlg& left = view(2);
    const QRect place = left.Place();
    QTest::mouseDClick(&left, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_TRUE(left.Enlarged());
    EXPECT_EQ(left.geometry(), QRect(view(0).Place().topLeft(), QSize(2 * kW, 2 * kH)));
    EXPECT_TRUE(left.isVisible());
    EXPECT_FALSE(view(0).isVisible());
    EXPECT_FALSE(view(1).isVisible());
    EXPECT_FALSE(view(3).isVisible());
    // Still the same image pixels under the mouse, now at half the scale.
    EXPECT_EQ(left.ClientToImage(QPoint(100, 50)), QPoint(50, 25));
    QTest::mouseDClick(&left, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_FALSE(left.Enlarged());
    EXPECT_EQ(left.geometry(), place);
    for (CImageViewDlg* v : views_)
        EXPECT_TRUE(v->isVisible());
}

TEST_F(ImageViewTest, PaintsTheScaledImageWithItsMarks)
{
    CImageViewDlg& v = view();
    addTriangles(v);
    const QImage shot = v.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(kW, kH));
    EXPECT_EQ(shot.pixelColor(20, 200), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(150, 100), QColor(0, 0, 255));
    // The camera badge sits at the top centre.
    EXPECT_NE(shot.pixelColor(kW / 2, 10), QColor(128, 128, 128));
}
