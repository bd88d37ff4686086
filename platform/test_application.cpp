#include "test_application.h"

#include <QApplication>

#include <cstdlib>

#include "window_modal.h"

namespace kxp {

QApplication& testApplication()
{
    static int argc = 1;
    static char name[] = "kx_tests";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    // What no test scripted shows a real window, as in the programs.
    useWindowModals();
    return *app;
}

}  // namespace kxp
