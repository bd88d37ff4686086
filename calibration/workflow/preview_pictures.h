// The car and overlay picture commands of the Preview, apart from its window:
// "Load Car Image" straight from a file (models 610 and 830) or onto the
// canvas to be placed by hand and then applied (the other models), and "Load
// Overly Image" for the single views that compose an overlay.
//
// Every picture is read with DibImage (the one BMP reader that checks the
// file against its rows) and checked before anything changes, by its headers
// before its rows are read: a refused picture shows why and leaves the held
// picture, the views and the canvas's held item as they were.
#ifndef CALIBRATION_PREVIEW_PICTURES_H
#define CALIBRATION_PREVIEW_PICTURES_H

#include <cstdint>
#include <string>

#include "picture_canvas.h"
#include "preview_state.h"

// Models 610 and 830 load the car picture straight from a file; the others
// place it on the canvas.
bool LoadsCarPictureFromFile(int32_t modelNumber);

// The turn of a picture placed for a top view with these flags: the canvas's
// PICTURE_TURN_CCW for VIEW_FLAG_ROTATE_CCW, else PICTURE_TURN_CW for
// VIEW_FLAG_ROTATE_CW, else 0.
int CarPictureTurn(uint32_t viewFlags);

// "Load Car Image", models 610 and 830: asks for a file, then as
// LoadCarPictureFile. 0 when cancelled.
int LoadCarPictureFromFile(PreviewState& state);
// The file read and checked; the car picture takes it (4-byte pixels on
// model 610, 3-byte on 830) and every top view is given its 3-byte rows.
// 1 taken; 0 refused with a message, nothing changed.
int LoadCarPictureFile(PreviewState& state, const std::string& path);

// "Load Car Image", the other models, with a top view current: a BMP file is
// checked and placed on the canvas as its picture item, turned like the
// view; the bound top view drops its car picture and is rendered again.
// 1 placed ("Apply" may be enabled); 0 otherwise.
int LoadCarPictureOnCanvas(PreviewState& state, PictureCanvas& canvas);
int LoadCarPictureFileOnCanvas(PreviewState& state, PictureCanvas& canvas, const std::string& path);

// "Apply": the canvas's selected picture, in the file's orientation, becomes
// the car picture and goes to the bound top view at the item's rectangle;
// the item is deleted. 1 applied ("Apply" is then disabled); 0 when there is
// no engine or no selected picture, nothing changed.
int ApplyCanvasCarPicture(PreviewState& state, PictureCanvas& canvas);

// "Load Overly Image" with a single view current that composes the overlay
// (VIEW_FLAG_OVERLAY): asks for a file, then as LoadOverlayPictureFile.
// 0 for any other view (nothing asked) or when cancelled.
int LoadOverlayPicture(PreviewState& state);
// The overlay picture takes the file's 24-bit rows (rows padded to 4 bytes
// as every format-0 picture is held) and the current single view is given
// them. 1 taken; 0 refused with a message, nothing changed.
int LoadOverlayPictureFile(PreviewState& state, const std::string& path);

#endif
