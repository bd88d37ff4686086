// The main dialog on the synthetic sample, shown: the sample configuration
// ("sample.bin") and one of a model without views ("model700.bin") in a
// scratch folder, the rig's four pictures on a hard disk listed after a
// removable one that is not there, every modal box and dialog answered by a
// script, F1's help opener recording, the progress window's place kept in a
// scratch profile. Config Load, Image Load and Apply AVM through the buttons.
#ifndef CALIBRATION_MAIN_DIALOG_FIXTURE_TEST_UTIL_H
#define CALIBRATION_MAIN_DIALOG_FIXTURE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

#include "calibration_dialog.h"
#include "drives.h"
#include "sample_fixture_test_util.h"
#include "scoped_profile.h"
#include "scratch_folder.h"
#include "scripted_modal.h"
#include "test_application.h"

namespace calibtool {

class MainDialogFixture : public ::testing::Test {
protected:
    // Where the drive list puts the sample's drive.
    static constexpr int kSampleDrive = 1;

    void SetUp() override
    {
        kxp::setApplicationCaption(kCaption);
        ASSERT_TRUE(calibtest::writeConfig(folder_ / "sample.bin", kxtools::SampleConfig()));
        ASSERT_TRUE(calibtest::writeConfig(folder_ / "model700.bin", calibtest::configOfModel("SVM 7.0")));
        drive_ = (folder_ / "drive").string() + "/";
        ASSERT_TRUE(calibtest::writeRigImages(drive_));
        drives_.list = {{"/nowhere/usb/", kxp::DriveKind::Removable}, {drive_, kxp::DriveKind::Fixed}};
        dialog_ = std::make_unique<CAVM_CalibrationDlg>();
        dialog_->helpOpener = [this](const QUrl& url) {
            helpUrls_.push_back(url);
            return true;
        };
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    // Scripts the Config Load dialog: browse to `file`, then Load.
    void scriptConfigLoad(const calibtest::fs::path& file)
    {
        hook_.chooseFile(file.string());
        hook_.answerDialog([](QDialog& dialog) {
            auto& load = dynamic_cast<CConfigLoadDlg&>(dialog);
            load.triggerCommand(IDC_CONFIG_BROWSE);
            load.triggerCommand(IDC_CONFIG_LOAD_OK);
            return load.result();
        });
    }
    // Scripts the Image Load dialog: the sample drive, the given types.
    void scriptImageLoad(int calibrationType = FULL_TOPVIEW, bool controlPoints = false)
    {
        hook_.answerDialog([calibrationType, controlPoints](QDialog& dialog) {
            auto& load = dynamic_cast<CImageLoadDlg&>(dialog);
            load.comboPick(IDC_DRIVE_LIST, kSampleDrive);
            load.comboPick(IDC_CALIBRATION_TYPE, calibrationType);
            if (load.itemAs<QAbstractButton>(IDC_CONTROL_POINTS_CHECK)->isChecked() != controlPoints)
                QTest::mouseClick(load.item(IDC_CONTROL_POINTS_CHECK), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            load.triggerCommand(IDC_IMAGE_LOAD_OK);
            return load.result();
        });
    }
    void click(int buttonId) { QTest::mouseClick(dialog_->button(buttonId), Qt::LeftButton); }

    // Waits, running the event loop, until the latest detection run has
    // handed over its summary.
    bool waitForDetection(int milliseconds = 60000)
    {
        CalibrationController& controller = dialog_->controller();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!controller.state().workerRunning &&
                controller.lastRun().generation == controller.worker().CurrentGeneration())
                return true;
        }
        return false;
    }

    // Config Load of `file` through the button.
    void configLoad(const calibtest::fs::path& file)
    {
        scriptConfigLoad(file);
        click(IDC_CONFIG_LOAD);
    }
    // Image Load of the sample drive through the button, its detection run
    // to the end: the markers found in all four pictures.
    void imageLoad()
    {
        scriptImageLoad();
        click(IDC_IMAGE_LOAD);
        waitForDetection();
        ASSERT_EQ(dialog_->controller().lastRun().found, 4);
    }
    // Config Load and Image Load of the sample, then Apply AVM: the Preview
    // shows the calibrated sample.
    void applyAvm()
    {
        configLoad(folder_ / "sample.bin");
        imageLoad();
        click(IDC_APPLY_AVM);
    }

    CAVMViewDlg& preview() { return dialog_->preview(); }
    PreviewState& state() { return dialog_->preview().state(); }

    QApplication& app_ = kxp::testApplication();
    kxp::ScopedProfile profile_;
    kxtest::ScratchFolder folder_;
    std::string drive_;
    kxp::FakeDriveProvider drives_;
    kxp::ScopedDriveProvider driveScope_{drives_};
    kxp::ScriptedModalHook hook_;
    kxp::ScopedModalHook scope_{hook_};
    std::vector<QUrl> helpUrls_;
    std::unique_ptr<CAVM_CalibrationDlg> dialog_;
};

}  // namespace calibtool

#endif
