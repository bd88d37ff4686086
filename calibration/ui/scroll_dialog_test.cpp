// The scrolling dialog as a window: bars and grip by the needed area, the
// contents moved by whole units, back to the origin on every resize.
#include "scroll_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QStyle>

#include "scripted_modal.h"
#include "test_application.h"

namespace {

class ScrollDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog_ = std::make_unique<CScrollDialog>("Preview", 200, 120);
        probe_ = new QWidget;
        dialog_->addControl(500, probe_, 8, 16, 20, 10);
        home_ = probe_->pos();
        dialog_->show();
        dialog_->resize(600, 400);
        QApplication::processEvents();
        extent_ = dialog_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }

    QApplication& app_ = kxp::testApplication();
    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    std::unique_ptr<CScrollDialog> dialog_;
    QWidget* probe_ = nullptr;
    QPoint home_;
    int extent_ = 0;
};

TEST_F(ScrollDialogTest, StartsReadyWithTheGripperInTheCorner)
{
    EXPECT_EQ(dialog_->ready, 1);
    EXPECT_EQ(dialog_->hPos, 0);
    EXPECT_EQ(dialog_->vPos, 0);
    EXPECT_TRUE(dialog_->windowFlags() & Qt::WindowMinMaxButtonsHint);
    EXPECT_EQ(dialog_->item(IDC_GRIPPER), dialog_->gripper());
    EXPECT_TRUE(dialog_->gripper()->isVisible());
    EXPECT_FALSE(dialog_->horizontalBar()->isVisible());
    EXPECT_FALSE(dialog_->verticalBar()->isVisible());
    const QRect client = dialog_->clientRect();
    EXPECT_EQ(dialog_->gripper()->size(), QSize(extent_, extent_));
    EXPECT_EQ(dialog_->gripper()->geometry().bottomRight(), client.bottomRight());
}

TEST_F(ScrollDialogTest, ANeededAreaBeyondTheWindowShowsBothBars)
{
    dialog_->SetScrollSize(900, 700);
    const QRect client = dialog_->clientRect();
    EXPECT_TRUE(dialog_->horizontalBar()->isVisible());
    EXPECT_TRUE(dialog_->verticalBar()->isVisible());
    EXPECT_FALSE(dialog_->gripper()->isVisible());
    // The needed area is widened by the arrow sizes; the client lost the bars.
    EXPECT_EQ(dialog_->neededArea.width(), 900 + extent_);
    EXPECT_EQ(dialog_->neededArea.height(), 700 + extent_);
    EXPECT_EQ(client.width(), 600 - extent_);
    EXPECT_EQ(client.height(), 400 - extent_);
    EXPECT_EQ(dialog_->hExcess, (900 + extent_ - client.width()) / 8);
    EXPECT_EQ(dialog_->vExcess, (700 + extent_ - client.height()) / 4);
    EXPECT_EQ(dialog_->hMax, dialog_->hExcess);
    EXPECT_EQ(dialog_->horizontalBar()->maximum(), dialog_->hMax);
    EXPECT_EQ(dialog_->verticalBar()->maximum(), dialog_->vMax);

    // A line right moves the contents 8 pixels left; a page down the whole
    // excess of 4-pixel units.
    dialog_->horizontalBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(dialog_->hPos, 1);
    EXPECT_EQ(dialog_->horizontalBar()->value(), 1);
    EXPECT_EQ(probe_->pos(), home_ - QPoint(8, 0));
    dialog_->verticalBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(dialog_->vPos, dialog_->vMax);
    EXPECT_EQ(probe_->pos(), home_ - QPoint(8, 4 * dialog_->vMax));
    dialog_->horizontalBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(dialog_->hPos, std::min(9, dialog_->hMax));
    // Dragging the thumb scrolls; releasing it somewhere does not.
    dialog_->OnHScroll(ScrollRequest::ThumbTrack, 3);
    EXPECT_EQ(dialog_->hPos, 3);
    EXPECT_EQ(probe_->pos().x(), home_.x() - 24);
    dialog_->OnHScroll(ScrollRequest::ThumbPosition, 30);
    EXPECT_EQ(dialog_->hPos, 3);
    EXPECT_EQ(probe_->pos().x(), home_.x() - 24);
    dialog_->horizontalBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(dialog_->hPos, dialog_->hMax);
    EXPECT_EQ(dialog_->horizontalBar()->value(), dialog_->hMax);

    // A resize scrolls back to the origin first.
    dialog_->resize(620, 420);
    QApplication::processEvents();
    EXPECT_EQ(dialog_->hPos, 0);
    EXPECT_EQ(dialog_->vPos, 0);
    EXPECT_EQ(probe_->pos(), home_);
    EXPECT_EQ(dialog_->horizontalBar()->value(), 0);
}

// Closed while scrolled, the contents go back to the origin with the
// positions when the area is set again, and stay there when it is shown.
TEST_F(ScrollDialogTest, AHiddenWindowScrollsItsContentsBackToo)
{
    dialog_->SetScrollSize(900, 700);
    dialog_->OnHScroll(ScrollRequest::ThumbTrack, 3);
    dialog_->OnVScroll(ScrollRequest::ThumbTrack, 7);
    ASSERT_EQ(probe_->pos(), home_ - QPoint(24, 28));
    dialog_->hide();
    dialog_->SetScrollSize(900, 700);
    EXPECT_EQ(dialog_->hPos, 0);
    EXPECT_EQ(dialog_->vPos, 0);
    EXPECT_EQ(probe_->pos(), home_);
    dialog_->show();
    QApplication::processEvents();
    EXPECT_EQ(probe_->pos(), home_);
    EXPECT_EQ(dialog_->horizontalBar()->value(), 0);
}

TEST_F(ScrollDialogTest, TheHandExampleOfAWideAndTallView)
{
    // A client of 1280 x 860 once the bars show, and 1400 x 1000 needed.
    dialog_->resize(1280 + extent_, 860 + extent_);
    QApplication::processEvents();
    dialog_->SetScrollSize(1400 - extent_, 1000 - extent_);
    EXPECT_EQ(dialog_->clientRect().size(), QSize(1280, 860));
    EXPECT_EQ(dialog_->hExcess, 15);
    EXPECT_EQ(dialog_->vExcess, 35);
    EXPECT_TRUE(dialog_->horizontalBar()->isVisible());
    EXPECT_TRUE(dialog_->verticalBar()->isVisible());
    EXPECT_FALSE(dialog_->gripper()->isVisible());
}

TEST_F(ScrollDialogTest, ContentsThatFitHideTheBarsOnceTheWindowHoldsTheNeededArea)
{
    // The needed area keeps room for the bars beyond the client as it was,
    // so small contents still ask for a few units at the present size ...
    dialog_->SetScrollSize(100, 100);
    EXPECT_EQ(dialog_->neededArea.size(), QSize(600 + extent_, 400 + extent_));
    EXPECT_EQ(dialog_->hExcess, (600 + extent_ - dialog_->clientRect().width()) / 8);
    // ... and none once the window holds it with the bars shown.
    dialog_->resize(600 + 2 * extent_, 400 + 2 * extent_);
    QApplication::processEvents();
    EXPECT_FALSE(dialog_->horizontalBar()->isVisible());
    EXPECT_FALSE(dialog_->verticalBar()->isVisible());
    EXPECT_TRUE(dialog_->gripper()->isVisible());
    EXPECT_EQ(dialog_->hExcess, -extent_ / 8);
    EXPECT_EQ(dialog_->vExcess, -extent_ / 4);
    EXPECT_EQ(dialog_->gripper()->geometry().bottomRight(), dialog_->clientRect().bottomRight());
    // Only wider: the horizontal bar alone, and nothing to page down.
    dialog_->SetScrollSize(1000, 100);
    EXPECT_TRUE(dialog_->horizontalBar()->isVisible());
    EXPECT_FALSE(dialog_->gripper()->isVisible());
    EXPECT_EQ(dialog_->vExcess, (400 + 3 * extent_ - dialog_->clientRect().height()) / 4);
    dialog_->resize(1000 + 2 * extent_, 400 + 4 * extent_);
    QApplication::processEvents();
    EXPECT_FALSE(dialog_->verticalBar()->isVisible());
    EXPECT_EQ(dialog_->vMax, 0);
    dialog_->OnVScroll(ScrollRequest::PageForward, 0);
    EXPECT_EQ(dialog_->vPos, 0);
    EXPECT_EQ(probe_->pos(), home_);
}

TEST_F(ScrollDialogTest, MaximisingHidesTheGripperWhereItIs)
{
    ASSERT_TRUE(dialog_->gripper()->isVisible());
    const QPoint where = dialog_->gripper()->pos();
    dialog_->showMaximized();
    QApplication::processEvents();
    if (!dialog_->isMaximized())
        GTEST_SKIP() << "this platform does not maximise";
    EXPECT_FALSE(dialog_->gripper()->isVisible());
    EXPECT_EQ(dialog_->gripper()->pos(), where);
}

}  // namespace
