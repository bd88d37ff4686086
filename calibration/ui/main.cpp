// The calibration tool: loads a vehicle configuration and the four camera
// images, finds the markers, and goes on to calibrate and write the device
// files.
#include <QApplication>

#include "calibration_dialog.h"

namespace {

// The application: the main dialog, run modally; the program ends with it.
class CAVM_CalibrationApp {
public:
    int InitInstance(int& argc, char** argv)
    {
        QApplication app(argc, argv);
        calibtool::PrepareApplication();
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
