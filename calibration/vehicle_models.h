/*
 * vehicle_models.h - the vehicle models the calibration tool supports, one
 * row per model: where its camera images and device files lie, which device
 * files it writes, and what the Preview offers for it. Every per-model rule
 * of the tool reads this table; a model without a row is not supported
 * (Config Load says so, the Preview builds no views, Save LUT writes
 * nothing), so adding a model is adding its row.
 */
#ifndef KX_VEHICLE_MODELS_H
#define KX_VEHICLE_MODELS_H

#include <cstdint>

struct VehicleModel {
    /* The number ModelNumberFromName makes of the configuration's model
     * string ("AVM 8.31" is 831). */
    int32_t model = 0;

    /* --- folders on the drive ------------------------------------------- */
    const char* folder = "";        /* the model folder: "trHD" or "wemd" */
    /* The camera images and control-point files, '\' separated under the
     * drive root. */
    const char* imageFolder = "";

    /* --- device files ---------------------------------------------------- */
    const char* prefix = "";        /* of the file names: "ux", "ek", "qz", "jc" */
    enum Calib { CamInfo, CI04, CI05 } calib = CamInfo;
    uint16_t calibFileType = 0;     /* CalibInfo file type (CI04/CI05) */
    const char* carFileName = "";   /* "2dCarImg.bin" or "CarImg.bin" */
    uint16_t carFileType = 0;
    /* 0: the model writes no overlay file, and the Preview offers no
     * overlay picture ("Load Overly Image", the overlay check) either. */
    uint16_t overlayFileType = 0;
    bool pgsFiles = false;          /* static and dynamic parking-guide files */

    /* --- the Preview ------------------------------------------------------ */
    bool hasViews = false;          /* view objects are built for it */
    /* "Load Car Image" reads the file straight into the car picture, at the
     * view's own placement; otherwise the picture is placed by hand on the
     * canvas and applied, and "Manual Fitting" is offered. */
    bool carPictureFromFile = false;
    /* How a car picture read straight from a file is held (picture.h's
     * PICTURE_FORMAT_*): the display unit of a model takes its own pixel
     * size. */
    int32_t carPictureFormat = 0;
    bool parkingGuideOnEveryView = false;  /* the guide check set and offered over every view */
    bool lineMask = false;          /* mask type "Line" may be chosen */
    /* The car box must stay inside every top view when the car's size or
     * position is edited (CheckCarBox). */
    bool carBoxCheck = false;

    bool OffersOverlayPicture() const { return overlayFileType != 0; }
    bool OffersManualFitting() const { return !carPictureFromFile; }
};

/* The rows, in model number order. */
extern const VehicleModel kVehicleModels[];
extern const int kVehicleModelCount;

/* The row of a model; null for a model the tool does not support. */
const VehicleModel* FindVehicleModel(int32_t model);

/* The prefix of the camera-info and parking-guide file names: the 6.10
 * row's, whichever model is loaded, since only the 6.10 unit reads those
 * files. */
const char* Model610FilePrefix();

#endif
