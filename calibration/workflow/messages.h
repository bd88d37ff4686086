// The calibration tool's message boxes: one caption, the tool's own, and OK
// as the only answer; the icon and whether the box stays on top vary with
// what is said. No widget is made here: the boxes go through the platform's
// modal hook, so tests read and answer them.
#ifndef CALIBRATION_MESSAGES_H
#define CALIBRATION_MESSAGES_H

#include <string>

#include "modal.h"

class QWidget;

namespace calibtool {

// Caption of the tool's message boxes and of the framework's.
extern const char* const kCaption;  // "360 Tarvik"

// A box with the tool's caption and an OK button, over `owner` (the
// screen's middle when null).
void ShowMessage(const std::string& text, kxp::MsgIcon icon, bool topmost, QWidget* owner);

}  // namespace calibtool

#endif
