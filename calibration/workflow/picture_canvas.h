// The canvas as the picture commands use it: the one picture placed on it
// by hand, read from a file, where it lies and its pixels, and taking it
// away once it is applied. The Preview's canvas (draw_canvas.h) is one;
// the commands need nothing else of its window.
#ifndef CALIBRATION_PICTURE_CANVAS_H
#define CALIBRATION_PICTURE_CANVAS_H

#include <cstddef>
#include <cstdint>
#include <string>

class PictureCanvas {
public:
    // Reads a BMP file and places it, turned by `turn` (canvas_logic.h's
    // PICTURE_TURN_*), as the only item; 1 on success.
    virtual int LoadPictureFile(const std::string& path, int turn) = 0;
    // The selected picture's rectangle and its size as it was in the file.
    virtual bool GetPicturePlacement(int turn, int* x, int* y, int* w, int* h, int* pictureWidth,
                                     int* pictureHeight) const = 0;
    // The selected picture's rows top row first, in the file's orientation;
    // 0 without a selected picture or when length is not the rows' size.
    virtual int GetPicturePixels(uint8_t* buffer, size_t length, int turn) const = 0;
    // Deletes the selected item, if any.
    virtual void DeleteSelectedItem() = 0;

protected:
    ~PictureCanvas() = default;
};

#endif
