// Modal interactions: message boxes, file dialogs and nested modal dialogs.
//
// Every modal window the programs open goes through the one ModalHook that is
// installed. The default hook shows real Qt windows (window_modal.h, chosen by
// each program once its QApplication exists); tests install a hook that
// records each request (text, caption, icon, buttons, flags) and answers from
// a script, so no test ever waits on a window.
//
// This registry needs no Qt Widgets (library kxmodal): code without windows
// asks its questions here.
#ifndef KXP_MODAL_H
#define KXP_MODAL_H

#include <cstdint>
#include <string>

class QDialog;
class QWidget;

namespace kxp {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    bool topmost = false;
};

enum class FileDialogKind { Open, Save, Folder };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;           // empty: the toolkit's own ("Open", "Save As")
    std::string filter;          // "Text (*.txt)|*.txt|All Files(*.*)|*.*||"
    std::string defaultName;     // proposed file name, no folder
    std::string defaultExt;      // ".tlv"; appended by the dialog to a bare name
    std::string initialFolder;
    bool fileMustExist = false;
    bool overwritePrompt = false;  // the dialog asks before an existing file is chosen
    bool hideReadOnly = false;
};

struct FileDialogAnswer {
    bool accepted = false;
    std::string path;  // absolute, '/' separators
};

// The colour dialog that a colour button's "More colors..." opens.
struct ColourDialogRequest {
    uint32_t initial = 0;    // 0x00BBGGRR
};

struct ColourDialogAnswer {
    bool accepted = false;
    uint32_t colour = 0;     // 0x00BBGGRR
};

class ModalHook {
public:
    virtual ~ModalHook() = default;
    virtual Answer messageBox(const MessageBoxRequest& request, QWidget* owner) = 0;
    virtual FileDialogAnswer fileDialog(const FileDialogRequest& request, QWidget* owner) = 0;
    // Runs a dialog modally and returns its result code (QDialog::Accepted...).
    virtual int modalDialog(QDialog& dialog) = 0;
    // The colour dialog. A hook that does not answer it cancels.
    virtual ColourDialogAnswer colourDialog(const ColourDialogRequest& request, QWidget* owner);
};

// The hook in use; the default hook unless a test installed another.
ModalHook& modalHook();
// Installs a hook (nullptr: back to the default); returns the previous one.
ModalHook* setModalHook(ModalHook* hook);
// The hook used while none is installed (kxp::useWindowModals() makes it the
// real-window hook); returns the previous one. Without a default every
// request ends as if cancelled (Cancel, nothing chosen, 0 for a dialog) and
// is reported on stderr.
ModalHook* setDefaultModalHook(ModalHook* hook);

// Installs a hook for the lifetime of the object.
class ScopedModalHook {
public:
    explicit ScopedModalHook(ModalHook& hook) : previous_(setModalHook(&hook)) {}
    ~ScopedModalHook() { setModalHook(previous_); }
    ScopedModalHook(const ScopedModalHook&) = delete;
    ScopedModalHook& operator=(const ScopedModalHook&) = delete;

private:
    ModalHook* previous_;
};

// Convenience forms that go through the installed hook.
Answer messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                  MsgButtons buttons = MsgButtons::Ok, bool topmost = false,
                  QWidget* owner = nullptr);
FileDialogAnswer fileDialog(const FileDialogRequest& request, QWidget* owner = nullptr);
int runModal(QDialog& dialog);
ColourDialogAnswer colourDialog(const ColourDialogRequest& request, QWidget* owner = nullptr);

// "Desc (*.a)|*.a;*.b|All Files(*.*)|*.*||" as Qt name filters
// ("Desc (*.a) (*.a *.b)", "All Files(*.*) (*)"); each description is kept as
// written so the user sees the same text.
std::string qtNameFilters(const std::string& filter);

// The application's name, used as the caption of framework message boxes.
void setApplicationCaption(const std::string& caption);
const std::string& applicationCaption();

}  // namespace kxp

#endif
