/*
 * guides_dlg.h - the Preview canvas's Guides dialog: the grid the picture
 * snaps to and the spacing of the guide lines shown over it.
 */
#ifndef KX_GUIDES_DLG_H
#define KX_GUIDES_DLG_H

#include <cstdint>

#include "dialog.h"

/* What the Guides dialog takes for each grid step (pixels) and guide
 * spacing (grid steps); OK refuses anything else with a message. */
constexpr int32_t kGuideStepMin = 1;
constexpr int32_t kGuideStepMax = 1000;

/* The Guides dialog: grid steps and guide spacings, and whether to snap to
 * the grid and to show the guides. */
class CGuidesDlg : public kxp::Dialog {
    Q_OBJECT
public:
    explicit CGuidesDlg(QWidget* parent = nullptr);

    int32_t gridX = 0, gridY = 0;
    int32_t guidesEveryX = 0, guidesEveryY = 0;
    bool lockGuides = false;
    bool showGuides = false;
};

/* Controls of the Guides dialog. The "Vertical" edits hold the steps across
 * (between vertical lines), the "Horizontal" ones the steps down. */
enum {
    IDC_GUIDES_GRID_X = 1008,       /* "Vertical" under "Lock Guides" */
    IDC_GUIDES_GRID_Y = 1009,       /* "Horizontal" under "Lock Guides" */
    IDC_GUIDES_LOCK = 1010,
    IDC_GUIDES_EVERY_X = 1011,      /* "Vertical" under "Show Guides" */
    IDC_GUIDES_EVERY_Y = 1012,      /* "Horizontal" under "Show Guides" */
    IDC_GUIDES_SHOW = 1013
};

#endif
