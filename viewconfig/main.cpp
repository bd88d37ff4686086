// QuelZumPlansmith: edits which views the display unit shows in which
// situation and writes them as a TLV file and as a bin file for the unit.
#include <QApplication>
#include <QDir>

#include "modal.h"
#include "plansmith_dialog.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuelZumPlansmith"));
    kxp::setApplicationCaption(plansmith::kAppCaption);
    plansmith::CQuelZumPlansmithDlg dialog(QDir::currentPath().toStdString());
    dialog.exec();
    return 0;
}
