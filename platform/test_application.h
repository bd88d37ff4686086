// The one QApplication of a test program, made on first use (the test main
// does not make one), with the real-window modal hook as the default. Tests
// run under QT_QPA_PLATFORM=offscreen.
#ifndef KXP_TEST_APPLICATION_H
#define KXP_TEST_APPLICATION_H

class QApplication;

namespace kxp {

QApplication& testApplication();

}  // namespace kxp

#endif
