// The calibration tool: loads a vehicle configuration and the four camera
// images, finds the markers, and goes on to calibrate and write the device
// files.
#include <QApplication>
#include <QSettings>

#include "calibration_dialog.h"
#include "modal.h"

namespace {

// The application: the main dialog, run modally; the program ends with it.
class CAVM_CalibrationApp {
public:
    int InitInstance(int& argc, char** argv)
    {
        QApplication app(argc, argv);
        calibtool::KeepCNumbers();
        // Where the profile settings live (the progress window keeps its
        // place there).
        QApplication::setOrganizationName(
            QStringLiteral("로컬 응용 프로그램 마법사에서 생성된 응용 프로그램"));
        QApplication::setApplicationName(QStringLiteral("calibration"));
        kxp::setApplicationCaption(calibtool::kCaption);
        calibtool::CAVM_CalibrationDlg dialog;
        dialog.show();
        dialog.exec();
        return 0;
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    CAVM_CalibrationApp app;
    return app.InitInstance(argc, argv);
}
