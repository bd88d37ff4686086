/*
 * Sends the tool's messages to the platform's modal box under one fixed caption.
 */
#include "messages.h"

namespace calibtool {

const char* const kCaption = "360 Tarvik";

void ShowMessage(const std::string& text, kxp::MsgIcon icon, bool topmost, QWidget* owner)
{
    kxp::messageBox(text, kCaption, icon, kxp::MsgButtons::Ok, topmost, owner);
}

}  // namespace calibtool
