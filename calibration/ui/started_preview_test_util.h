// The Preview window opened on its own, shown, as Apply AVM would leave it:
// a configuration taken, its views made and the synthetic rig's four
// pictures given, the engine's debug lines dropped. Held like a pointer to
// the window; declared after the modal hook it should use, so that the
// window goes first.
#ifndef CALIBRATION_STARTED_PREVIEW_TEST_UTIL_H
#define CALIBRATION_STARTED_PREVIEW_TEST_UTIL_H

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "avm_view_dlg.h"
#include "sample_fixture_test_util.h"
#include "test_application.h"

namespace calibtest {

// How far the Preview is taken before it is shown.
enum class PreviewStart {
    Loaded,      // no list item chosen yet
    ViewShown,   // the first list item shown
    Calibrated,  // calibrated from the configuration's control points and
                 // the parking guide points computed, then the first list
                 // item shown
};

class StartedPreview {
public:
    ~StartedPreview() { reset(); }

    void start(const KxVehicleConfig& config, PreviewStart how = PreviewStart::ViewShown)
    {
        kxp::testApplication();
        // A fresh state for each dialog, as the main dialog's controller
        // would lend it, its engine running while the dialog is there.
        reset();
        state_ = std::make_unique<PreviewState>();
        dialog_ = std::make_unique<CAVMViewDlg>(*state_);
        ASSERT_EQ(state_->StartEngine(), 0);
        PreviewState& s = dialog_->state();
        s.debugSink = [](const char*) {};
        s.TakeConfiguration(config);
        dialog_->CreateViews();
        ASSERT_EQ(setRigImages(*dialog_), 1);
        if (how == PreviewStart::Calibrated) {
            s.InitCalibration();
            ASSERT_EQ(s.RunCalibration(false), 1);
            s.ComputeParkingGuidePoints();
        }
        if (how != PreviewStart::Loaded) {
            s.SelectFirstItemWhenNone();
            s.SelectView(s.listIndex);
            s.UpdateViewControls();
        }
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    CAVMViewDlg* get() const { return dialog_.get(); }
    CAVMViewDlg* operator->() const { return dialog_.get(); }
    CAVMViewDlg& operator*() const { return *dialog_; }
    PreviewState& state() const { return dialog_->state(); }
    // Closes the window, stopping its engine first.
    void reset()
    {
        if (!dialog_)
            return;
        state_->ReleaseViews();
        state_->DestroyEngine();
        dialog_.reset();
    }

private:
    std::unique_ptr<PreviewState> state_;  // outlives the dialog
    std::unique_ptr<CAVMViewDlg> dialog_;
};

}  // namespace calibtest

#endif
