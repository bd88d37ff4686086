/*
 * Answers modal requests without opening a window. Each kind of request takes the front of its own
 * queue, or a fixed fallback counted in unscripted_ when that queue is empty, and is then recorded
 * with the answer given. The queues are independent, so scripted order holds only within one kind.
 */
#include "scripted_modal.h"

#include <QDialog>

namespace kxp {

void ScriptedModalHook::clear()
{
    messageAnswers_.clear();
    fileAnswers_.clear();
    dialogAnswers_.clear();
    colourAnswers_.clear();
    colours_.clear();
    messages_.clear();
    files_.clear();
    dialogs_.clear();
    unscripted_ = 0;
}

Answer ScriptedModalHook::messageBox(const MessageBoxRequest& request, QWidget*)
{
    Answer answer;
    if (!messageAnswers_.empty()) {
        answer = messageAnswers_.front();
        messageAnswers_.pop_front();
    } else {
        ++unscripted_;
        // OkCancel reaches the default together with Ok, since Ok is the first button of both.
        switch (request.buttons) {
        case MsgButtons::YesNo:
        case MsgButtons::YesNoCancel: answer = Answer::Yes; break;
        case MsgButtons::RetryCancel: answer = Answer::Retry; break;
        default: answer = Answer::Ok; break;
        }
    }
    messages_.push_back({request, answer});
    return answer;
}

FileDialogAnswer ScriptedModalHook::fileDialog(const FileDialogRequest& request, QWidget*)
{
    FileDialogAnswer answer;
    if (!fileAnswers_.empty()) {
        answer = fileAnswers_.front();
        fileAnswers_.pop_front();
    } else {
        ++unscripted_;
    }
    files_.push_back({request, answer});
    return answer;
}

int ScriptedModalHook::modalDialog(QDialog& dialog)
{
    int result = QDialog::Rejected;
    if (!dialogAnswers_.empty()) {
        // Taken off the queue before it runs: the callback may open a further dialog through this
        // hook, which must find the next answer at the front.
        auto answer = std::move(dialogAnswers_.front());
        dialogAnswers_.pop_front();
        result = answer(dialog);
    } else {
        ++unscripted_;
    }
    // Recorded after the callback returns, so a dialog opened inside it is listed before this one.
    dialogs_.push_back({dialog.windowTitle().toStdString(), result});
    return result;
}

}  // namespace kxp

namespace kxp {

ColourDialogAnswer ScriptedModalHook::colourDialog(const ColourDialogRequest& request, QWidget*)
{
    ColourDialogAnswer answer;
    if (!colourAnswers_.empty()) {
        answer = colourAnswers_.front();
        colourAnswers_.pop_front();
    } else {
        ++unscripted_;
    }
    colours_.push_back({request, answer});
    return answer;
}

}  // namespace kxp
