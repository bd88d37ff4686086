// QuelZumPlansmith: edits which views the display unit shows in which
// situation and writes them as a TLV file and as a bin file for the unit.
#include <QApplication>
#include <QDir>

#include "plansmith_dialog.h"

namespace {

// The application: one modal dialog, run as the main window. It reads no
// command line and stores no settings.
class CQuelZumPlansmithApp {
public:
    int InitInstance(int& argc, char** argv)
    {
        QApplication app(argc, argv);
        plansmith::PrepareApplication();
        plansmith::CQuelZumPlansmithDlg dialog(QDir::currentPath().toStdString());
        dialog.exec();
        return 0;
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    CQuelZumPlansmithApp app;
    return app.InitInstance(argc, argv);
}
