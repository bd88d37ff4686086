// The Preview's picture buttons: the work is preview_pictures.cpp's; the
// window only switches its buttons.
#include "avm_view_dlg.h"
#include "draw_canvas.h"
#include "preview_pictures.h"

void CAVMViewDlg::OnLoadCarImage()
{
    if (LoadsCarPictureFromFile(state_.config.modelNumber)) {
        LoadCarPictureFromFile(state_);
        return;
    }
    if (LoadCarPictureOnCanvas(state_, *canvas_))
        enableItem(IDC_APPLY_PICTURE, true);
}

void CAVMViewDlg::OnApplyPicture()
{
    if (ApplyCanvasCarPicture(state_, *canvas_))
        enableItem(IDC_APPLY_PICTURE, false);
}

void CAVMViewDlg::OnLoadOverlayImage()
{
    // No second load can start while the file dialog or a message is open.
    // Switching the button off moves the focus on: it comes back after.
    QWidget* button = item(IDC_LOAD_OVERLAY_IMAGE);
    const bool focused = button && button->hasFocus();
    enableItem(IDC_LOAD_OVERLAY_IMAGE, false);
    LoadOverlayPicture(state_);
    enableItem(IDC_LOAD_OVERLAY_IMAGE, true);
    if (focused)
        button->setFocus();
}
