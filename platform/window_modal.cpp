/*
 * Shows the modal requests as real Qt windows. One WindowHook translates each request into a Qt
 * dialog, blocks in exec() until the operator is done, and translates the outcome back into the
 * registry's own answer types. The small functions before it map icons, buttons and results, so no
 * Qt value reaches the caller. useWindowModals hands that one hook to the registry.
 */
#include "window_modal.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "bgr_colour.h"
#include "modal.h"

namespace kxp {
namespace {

QMessageBox::Icon qtIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case MsgButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

// Covers what qtButtons can offer; Cancel has no case of its own and falls to the default, as does
// any other code. A button added to qtButtons needs a case here, or it is reported as Cancel.
Answer fromQt(int button)
{
    switch (button) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    default: return Answer::Cancel;
    }
}

class WindowHook : public ModalHook {
public:
    Answer messageBox(const MessageBoxRequest& request, QWidget* owner) override
    {
        QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                        QString::fromStdString(request.text), qtButtons(request.buttons), owner);
        // Set before exec() shows the box, because changing a window flag hides a widget that is
        // already visible.
        if (request.topmost)
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        return fromQt(box.exec());
    }

    FileDialogAnswer fileDialog(const FileDialogRequest& request, QWidget* owner) override
    {
        QFileDialog dialog(owner, QString::fromStdString(request.title),
                           QString::fromStdString(request.initialFolder));
        // The filter descriptions name their patterns themselves ("Car Image
        // File(*.bmp)"), as the operator knows them: Qt is not to add them again.
        QFileDialog::Options options = QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails;
        // Qt asks before overwriting unless told otherwise, so the request's flag is turned round
        // here.
        if (!request.overwritePrompt)
            options |= QFileDialog::DontConfirmOverwrite;
        // The options are only gathered in this switch and applied once after it, since setOptions
        // replaces the whole set.
        switch (request.kind) {
        case FileDialogKind::Open:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            // AnyFile also accepts a typed name that does not exist yet.
            dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
            break;
        case FileDialogKind::Save:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            break;
        case FileDialogKind::Folder:
            dialog.setFileMode(QFileDialog::Directory);
            options |= QFileDialog::ShowDirsOnly;
            break;
        }
        // Qt's dialog has no "open as read-only" check box, so hideReadOnly
        // needs nothing here.
        dialog.setOptions(options);
        // Qt's filters come as one string joined by ";;". With none, the dialog keeps its own
        // default instead of getting a list with one blank filter.
        const std::string filters = qtNameFilters(request.filter);
        if (!filters.empty())
            dialog.setNameFilters(QString::fromStdString(filters).split(QStringLiteral(";;")));
        // Both ".bmp" and "bmp" end as "bmp"; a lone "." ends empty and sets no suffix. Qt appends
        // the suffix to a typed name that has none.
        std::string suffix = request.defaultExt;
        if (!suffix.empty() && suffix[0] == '.')
            suffix.erase(0, 1);
        if (!suffix.empty())
            dialog.setDefaultSuffix(QString::fromStdString(suffix));
        if (!request.defaultName.empty())
            dialog.selectFile(QString::fromStdString(request.defaultName));
        FileDialogAnswer answer;
        // The file modes above allow a single choice, so the first path is the only one. After a
        // cancel the answer keeps its initial values.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            answer.accepted = true;
            answer.path = dialog.selectedFiles().first().toStdString();
        }
        return answer;
    }

    int modalDialog(QDialog& dialog) override { return dialog.exec(); }

    ColourDialogAnswer colourDialog(const ColourDialogRequest& request, QWidget* owner) override
    {
        QColorDialog dialog(qtColour(request.initial), owner);
        dialog.setOption(QColorDialog::DontUseNativeDialog, true);
        ColourDialogAnswer answer;
        if (dialog.exec() == QDialog::Accepted) {
            const QColor chosen = dialog.selectedColor();
            answer.accepted = true;
            // Red goes in the lowest byte and blue in the third: red 255, green 128, blue 0 gives
            // 0x000080FF. The alpha value is dropped.
            answer.colour = uint32_t(chosen.red()) | uint32_t(chosen.green()) << 8 | uint32_t(chosen.blue()) << 16;
        }
        return answer;
    }
};

// Made on the first call and kept until the program exits, so the pointer given to the registry
// stays valid.
WindowHook& windowHook()
{
    static WindowHook hook;
    return hook;
}

}  // namespace

ModalHook& windowModalHook()
{
    return windowHook();
}

void useWindowModals()
{
    setDefaultModalHook(&windowHook());
}

}  // namespace kxp
