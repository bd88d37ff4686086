// A ModalHook for tests: records every modal request and answers from a
// script instead of opening a window.
#ifndef KXP_SCRIPTED_MODAL_H
#define KXP_SCRIPTED_MODAL_H

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "modal.h"

namespace kxp {

class ScriptedModalHook : public ModalHook {
public:
    struct Message {
        MessageBoxRequest request;
        Answer answer;
    };
    struct File {
        FileDialogRequest request;
        FileDialogAnswer answer;
    };
    struct Dialog {
        std::string caption;
        int result;
    };
    struct Colour {
        ColourDialogRequest request;
        ColourDialogAnswer answer;
    };

    // Answers are used in order; a message box without a scripted answer gets
    // its first button (Ok / Yes / Retry), a file dialog without one is
    // cancelled, a nested dialog without one is rejected. Each such fallback
    // is counted in unscripted().
    void answerMessage(Answer answer) { messageAnswers_.push_back(answer); }
    void chooseFile(const std::string& path) { fileAnswers_.push_back({true, path}); }
    void cancelFile() { fileAnswers_.push_back({false, {}}); }
    // A colour dialog without a scripted answer is cancelled (and counted).
    void chooseColour(uint32_t colour) { colourAnswers_.push_back({true, colour}); }
    void cancelColour() { colourAnswers_.push_back({false, 0}); }
    // The callback sees the dialog (already laid out, not shown) and returns
    // its result code.
    void answerDialog(std::function<int(QDialog&)> answer) { dialogAnswers_.push_back(std::move(answer)); }

    const std::vector<Message>& messages() const { return messages_; }
    const std::vector<File>& files() const { return files_; }
    const std::vector<Dialog>& dialogs() const { return dialogs_; }
    const std::vector<Colour>& colours() const { return colours_; }
    int unscripted() const { return unscripted_; }
    // Answers scripted but never asked for.
    size_t pending() const
    {
        return messageAnswers_.size() + fileAnswers_.size() + dialogAnswers_.size() + colourAnswers_.size();
    }
    void clear();

    Answer messageBox(const MessageBoxRequest& request, QWidget* owner) override;
    FileDialogAnswer fileDialog(const FileDialogRequest& request, QWidget* owner) override;
    int modalDialog(QDialog& dialog) override;
    ColourDialogAnswer colourDialog(const ColourDialogRequest& request, QWidget* owner) override;

private:
    std::deque<Answer> messageAnswers_;
    std::deque<FileDialogAnswer> fileAnswers_;
    std::deque<std::function<int(QDialog&)>> dialogAnswers_;
    std::deque<ColourDialogAnswer> colourAnswers_;
    std::vector<Colour> colours_;
    std::vector<Message> messages_;
    std::vector<File> files_;
    std::vector<Dialog> dialogs_;
    int unscripted_ = 0;
};

}  // namespace kxp

#endif
