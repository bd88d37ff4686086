// The real windows behind the modal registry (modal.h): Qt's message box,
// file dialog and colour dialog, and nested dialogs run with exec().
//
// The registry itself needs no Qt Widgets, so the window-free workflow can
// ask its questions; a program, or a test program that may show windows,
// chooses these real windows once its QApplication exists.
#ifndef KXP_WINDOW_MODAL_H
#define KXP_WINDOW_MODAL_H

namespace kxp {

class ModalHook;

// The hook that shows real windows.
ModalHook& windowModalHook();

// Makes the real-window hook the registry's default (what is used while no
// test hook is installed). Called by each program's PrepareApplication and
// by the test programs' application; calling it again changes nothing.
void useWindowModals();

}  // namespace kxp

#endif
