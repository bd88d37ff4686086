/*
 * Drives a CRoundSliderCtrl both as a program would, through its setters, and as a user would,
 * through simulated mouse and keys. Each test starts from a fresh 120 x 120 slider over -40..40
 * with the zero at the bottom and the direction inverted, so one position spans 360 / 80 = 4.5
 * degrees. pointAt turns an angle into a widget point for positionAt and the mouse events, and the
 * handler set in SetUp collects the notices in `moves`.
 */
#include "round_slider.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

#include "test_application.h"

namespace kxp {
namespace {

// A point on the dial at a screen angle (clockwise from 12 o'clock).
QPoint pointAt(const CRoundSliderCtrl& s, double degrees)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    // Radius 40 on the 120 pixel widget. Rounding to whole pixels turns the point by about one
    // degree at most, well under half of a 4.5 degree position, so it still maps to the intended
    // one.
    const double r = s.width() / 3.0;
    // Screen y grows downwards, hence the minus before the cosine: 0 degrees gives (60, 20) and 90
    // degrees gives (100, 60).
    return QPoint(int(std::lround(s.width() / 2.0 + std::sin(a) * r)),
                  int(std::lround(s.height() / 2.0 - std::cos(a) * r)));
}

class RoundSliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A QWidget needs a QApplication first, which is why the slider is made here through a
        // pointer and not as a plain member.
        testApplication();
        owned = std::make_unique<CRoundSliderCtrl>();
        CRoundSliderCtrl& slider = *owned;
        slider.resize(120, 120);
        slider.setRange(-40, 40);
        slider.setZero(180);
        slider.setInverted(true);
        slider.onMoved([this](int p) { moves.push_back(p); });
    }
    std::unique_ptr<CRoundSliderCtrl> owned;
    std::vector<int> moves;
};

TEST_F(RoundSliderTest, RangePositionAndTextSetByTheProgramSendNoNotice)
{
    CRoundSliderCtrl& slider = *owned;
    slider.setPos(55);
    EXPECT_EQ(slider.pos(), 40) << "clamped to the range";
    slider.setPos(-7);
    EXPECT_EQ(slider.pos(), -7);
    EXPECT_EQ(slider.shownText(), "-7");
    slider.setTextFormat("%d deg");
    EXPECT_EQ(slider.shownText(), "-7 deg");
    // The swapped range -10..10 still holds -7, so the position must survive the change.
    slider.setRange(10, -10);
    EXPECT_EQ(slider.rangeMin(), -10);
    EXPECT_EQ(slider.rangeMax(), 10);
    EXPECT_EQ(slider.pos(), -7);
    // The modulo has to come out non-negative: -90 becomes 270, where C++ % alone would leave -90.
    slider.setZero(-90);
    EXPECT_EQ(slider.zero(), 270);
    EXPECT_TRUE(moves.empty());
}

TEST_F(RoundSliderTest, AnglesFollowZeroAndDirection)
{
    CRoundSliderCtrl& slider = *owned;
    // Zero 180: the lowest at the bottom and the middle at the top; inverted,
    // the positions grow counter-clockwise (angle 180 - turn).
    struct Case {
        bool inverted;
        int position;
        double angle;
    };
    // Position -20 is 20 of 80 steps up, a turn of 90 degrees: 180 - 90 = 90 inverted, 180 + 90 =
    // 270 otherwise.
    const Case cases[] = {{true, -40, 180}, {true, 0, 0}, {true, -20, 90}, {true, 20, 270}, {true, 40, 180},
                          {false, -20, 270}, {false, 20, 90}, {false, 0, 0}};
    for (const Case& c : cases) {
        slider.setInverted(c.inverted);
        EXPECT_NEAR(slider.angleOf(c.position), c.angle, 1e-9) << c.inverted << " " << c.position;
        // And back: the point at that angle gives the position (the lowest
        // and highest meet at the zero angle).
        const int back = slider.positionAt(pointAt(slider, c.angle));
        // Positions -40 and 40 share this angle, and positionAt is expected to settle on the
        // lowest.
        if (c.angle == 180)
            EXPECT_EQ(back, -40);
        else
            EXPECT_EQ(back, c.position) << c.inverted << " " << c.angle;
    }
}

TEST_F(RoundSliderTest, MouseAndKeysMoveItAndNotify)
{
    CRoundSliderCtrl& slider = *owned;
    slider.show();
    slider.setPos(-40);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, pointAt(slider, 0));
    EXPECT_EQ(slider.pos(), 0);
    // A drag to 3 o'clock: inverted from the bottom, that is a quarter turn
    // back from the top.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, pointAt(slider, 45));
    // The press at 45 degrees is a turn of 135, so 30 steps up to -10; this move to 90 degrees
    // gives -20. The event names no button as its cause but the left one as held, which is how Qt
    // describes a drag.
    QMouseEvent move(QEvent::MouseMove, pointAt(slider, 90), slider.mapToGlobal(pointAt(slider, 90)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slider, &move);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, pointAt(slider, 90));
    EXPECT_EQ(slider.pos(), -20);
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(slider.pos(), -19);
    // Page Down lowers the position by the default page of 10.
    QTest::keyClick(&slider, Qt::Key_PageDown);
    EXPECT_EQ(slider.pos(), -29);
    QTest::keyClick(&slider, Qt::Key_End);
    QTest::keyClick(&slider, Qt::Key_Up);
    EXPECT_EQ(slider.pos(), 40) << "the highest stays the highest";
    const std::vector<int> expected = {0, -10, -20, -19, -29, 40};
    EXPECT_EQ(moves, expected) << "one notice per new position, none for a key that changes nothing";
}

}  // namespace
}  // namespace kxp
