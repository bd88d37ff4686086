// The canvas inside the scrolling dialog on a real screen, for a person or a
// script to try by hand: runs only when KX_SCREEN_SECONDS is set (and a real
// display is used), shows the two for that many seconds, then prints what
// the drags and scrolls left behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "canvas_test_util.h"
#include "draw_canvas.h"
#include "file_io.h"
#include "scroll_dialog.h"
#include "test_application.h"

namespace {

TEST(PreviewPartsOnScreen, ShowForAWhile)
{
    const char* seconds = std::getenv("KX_SCREEN_SECONDS");
    if (!seconds)
        GTEST_SKIP() << "set KX_SCREEN_SECONDS to show the canvas in the scrolling dialog";
    QApplication& app = kxp::testApplication();

    CScrollDialog dialog("Preview", 200, 120);
    auto* canvas = new CDrawDlg;
    dialog.addControl(129, canvas, 0, 0, 10, 10);
    canvas->setGeometry(300, 60, 720, 480);

    // A ground-like background with a road and a car-sized dark box.
    std::vector<uint8_t> rows(size_t(720 * 3) * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x) {
            uint8_t* p = &rows[size_t(479 - y) * 2160 + size_t(x) * 3];
            const bool road = x > 200 && x < 520;
            p[0] = uint8_t(road ? 90 : 40 + (x * 7 + y * 3) % 30);
            p[1] = uint8_t(road ? 95 : 90 + (x * 3 + y * 5) % 30);
            p[2] = uint8_t(road ? 100 : 50);
        }
    canvas->SetBackground(720, 480, rows.data());
    const float points[][2] = {{300, 470}, {310, 300}, {330, 150}, {-1, -1}, {420, 470}, {410, 300}, {390, 150}};
    const uint32_t colours[3] = {0x0000FF, 0x00FFFF, 0x00FF00};
    const int32_t widths[3] = {4, 4, 4};
    canvas->DrawPolylines(points, 7, colours, widths, 3);
    const std::string car = "/tmp/kx_screen_car.bmp";
    kxp::replaceFile(car, canvastest::makeBmp(80, 160));
    EXPECT_EQ(canvas->LoadPictureFile(car, 0), 1);
    canvas->showGuides = 1;

    dialog.show();
    dialog.move(0, 0);
    dialog.resize(900, 600);
    dialog.SetScrollSize(300 + 720 + 60, 60 + 480 + 60);
    QTimer::singleShot(std::atoi(seconds) * 1000, &app, &QApplication::quit);
    app.exec();

    const CanvasRect r = canvas->items().at(0).rect;
    std::printf("window %d x %d, client %d x %d\n", dialog.width(), dialog.height(), dialog.clientRect().width(),
                dialog.clientRect().height());
    std::printf("scroll: hPos %d of %d, vPos %d of %d, bars %d %d, gripper %d\n", dialog.hPos, dialog.hMax,
                dialog.vPos, dialog.vMax, !dialog.horizontalBar()->isHidden(), !dialog.verticalBar()->isHidden(),
                !dialog.gripper()->isHidden());
    std::printf("item (%d, %d, %d, %d), canvas at (%d, %d)\n", r.left, r.top, r.right, r.bottom, canvas->x(),
                canvas->y());
}

}  // namespace
