/*
 * Drives the window through its public methods and checks the label, the bar and the stored place.
 * Each test creates a ScopedProfile before it touches the settings, and the kept place is checked
 * both through KeptPosition and as raw QSettings keys.
 */
#include "progress_wnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>

#include "scoped_profile.h"
#include "test_application.h"

namespace kxp {
namespace {

TEST(CProgressWnd, ShowsTextAndAPositionFrom0To100)
{
    testApplication();
    ScopedProfile profile;
    CProgressWnd wnd;
    wnd.Show();
    wnd.SetText("Saving CalibInfo files..");
    EXPECT_EQ(wnd.Text(), "Saving CalibInfo files..");
    EXPECT_EQ(wnd.findChild<QLabel*>()->text(), QStringLiteral("Saving CalibInfo files.."));
    // Values past either end are kept as 100 and 0. SetPos must return the kept value before it,
    // so after 150 the call with -5 returns 100, not 150.
    const struct {
        int set, kept;
    } cases[] = {{20, 20}, {100, 100}, {150, 100}, {-5, 0}, {0, 0}, {50, 50}};
    int previous = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(wnd.SetPos(c.set), previous) << c.set;
        EXPECT_EQ(wnd.GetPos(), c.kept) << c.set;
        EXPECT_EQ(wnd.findChild<QProgressBar*>()->value(), c.kept) << c.set;
        previous = c.kept;
    }
    wnd.Hide();
    EXPECT_FALSE(wnd.isVisible());
}

TEST(CProgressWnd, KeepsItsPlaceInTheProfile)
{
    testApplication();
    ScopedProfile profile;
    EXPECT_FALSE(CProgressWnd::KeptPosition(nullptr));
    QPoint placed;
    {
        CProgressWnd wnd;
        wnd.Show();
        wnd.move(123, 45);
        // Read back rather than assumed, since a window manager may adjust the requested place.
        placed = wnd.pos();
        wnd.Hide();
    }
    QSettings settings;
    // Writes pending changes to storage, so that the folder check below sees them.
    settings.sync();
    EXPECT_FALSE(profile.folder().names().empty()) << "the profile stays in the scratch folder";
    EXPECT_EQ(settings.value("Settings/X").toInt(), placed.x());
    EXPECT_EQ(settings.value("Settings/Y").toInt(), placed.y());
    QPoint kept;
    ASSERT_TRUE(CProgressWnd::KeptPosition(&kept));
    EXPECT_EQ(kept, placed);

    // A new window comes back there.
    CProgressWnd again;
    again.Show();
    EXPECT_EQ(again.pos(), placed);
    again.Hide();
}

TEST(CProgressWnd, AKeptPlaceOffEveryScreenStartsOverTheMiddle)
{
    testApplication();
    ScopedProfile profile;
    {
        QSettings settings;
        // Both values are valid integers, so KeptPosition accepts them and Show itself must reject
        // the place.
        settings.setValue("Settings/X", -50000);
        settings.setValue("Settings/Y", 70000);
    }
    CProgressWnd wnd;
    wnd.Show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(wnd.frameGeometry().center())) << wnd.pos().x() << " " << wnd.pos().y();
    wnd.Hide();
}

}  // namespace
}  // namespace kxp
