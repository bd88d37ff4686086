// Fingerprints of the record-driven triangle detector on the synthetic rig:
// every plane it works on and every word it writes, for the four cameras of
// the nominal rig and of jittered, noisy rigs. The detector is tuned for
// speed stage by stage; each stage must keep its bytes, so a change shows
// here as the first plane whose fingerprint moved. The input picture and
// record carry a fingerprint too: when that one moves, the rig changed, not
// the detector.
#include "camera_triangle_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kxmarker.h"
#include "synth_rig.h"

namespace {

/* 64-bit FNV-1a. */
class Fingerprint {
public:
    // Feeds the bytes in memory order and continues from the current value, so calls chain: two
    // calls over halves of a buffer give the same value as one call over the whole. Neither the
    // size nor a separator goes in, so the split between calls leaves no trace. The xor comes
    // before the multiply, as FNV-1a demands; swapped, each stored golden value would have to be
    // worked out again.
    void bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            value_ ^= p[i];
            value_ *= 0x100000001b3ull;
        }
    }
    // Lays the value out lowest byte first by shifting, so the result does not depend on the byte
    // order of the host. For example 0x01020304 goes in as 04, 03, 02, 01.
    void word(uint32_t v)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    uint64_t value() const { return value_; }

private:
    // The standard start value of 64-bit FNV-1a, and so also what an empty input yields. Nothing
    // resets it, so each independent fingerprint needs a new object.
    uint64_t value_ = 0xcbf29ce484222325ull;
};

// The plane must hold at least size bytes, as the read goes through the raw pointer with no check.
// Width and height are not mixed in: planes of different shape but the same bytes get the same
// value.
uint64_t fingerprintOf(const std::vector<uint8_t>& plane, size_t size)
{
    Fingerprint f;
    f.bytes(plane.data(), size);
    return f.value();
}

/* Labels and pixel counts of a plane, value by value. */
uint64_t fingerprintOfLabels(const std::vector<uint8_t>& plane, int w, int h)
{
    // Both vectors are handed over empty, and labelPlane sizes them. The loops below count on one
    // label per pixel, and on counts being indexed by label, with slot 0 for the background.
    std::vector<uint16_t> labels;
    std::vector<int> counts;
    const int n = kx::labelPlane(plane.data(), w, h, labels, counts);
    Fingerprint f;
    // The number of blobs goes in first, then the labels in raster order, then the counts.
    // Renumbering the same blobs therefore moves the fingerprint, even when their shapes stay the
    // same.
    f.word(static_cast<uint32_t>(n));
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
        f.word(labels[i]);
    for (int c : counts)
        f.word(static_cast<uint32_t>(c));
    return f.value();
}

/* The record's words; every field is 4 bytes, so the record has no padding. */
uint64_t fingerprintOfRecord(const KxCameraParam& record)
{
    // The word-by-word copy needs a size that divides by 4. The assertion proves just that; a
    // field of another width must also be kept out by whoever extends the record.
    static_assert(sizeof(KxCameraParam) % 4 == 0, "record of 4-byte fields");
    uint32_t words[sizeof(KxCameraParam) / 4];
    // Copying into an integer array reads the floats as bit patterns without breaking the aliasing
    // rules. The comparison is thus exact to the last bit: even 0.0 and -0.0 count as different.
    std::memcpy(words, &record, sizeof record);
    Fingerprint f;
    for (uint32_t w : words)
        f.word(w);
    return f.value();
}

// The order of the members is part of the golden data: kGolden fills them by position and asRow
// prints them in the same order. They also follow the order of processing, so the first one that
// differs points to the earliest stage that changed. A new member needs a new value in every row
// of the table and a place in asRow.
struct Fingerprints {
    uint64_t input;      /* picture and record handed in */
    uint64_t mask;       /* valid-area mask */
    uint64_t grey;       /* plain grey, outside the mask cleared */
    uint64_t smoothed;   /* smoothed normalised grey */
    uint64_t left;       /* segmented left half */
    uint64_t right;      /* segmented right half */
    uint64_t labels;     /* labels and counts of both halves */
    uint64_t record;     /* the whole record after detection */
};

/* The stages as the detector runs them, one at a time. */
Fingerprints stagesOf(const kxrig::Camera& cam, int id)
{
    const int w = kxrig::kWidth, h = kxrig::kHeight;
    const size_t total = static_cast<size_t>(w) * h;
    Fingerprints out{};
    {
        // Picture and record share one fingerprint. The record's own 64-bit fingerprint is folded
        // in as two words, low half first, so none of its bits are lost.
        Fingerprint f;
        f.bytes(cam.image.data(), cam.image.size());
        f.word(static_cast<uint32_t>(fingerprintOfRecord(cam.param)));
        f.word(static_cast<uint32_t>(fingerprintOfRecord(cam.param) >> 32));
        out.input = f.value();
    }
    // The planes are filled by calling the stage functions directly, in an order that matters: the
    // mask must exist before the clearing loop, and the clearing must come before the smoothing.
    kx::TrianglePlanes planes;
    planes.width = w;
    planes.height = h;
    planes.mask.assign(total, 0);
    planes.grey.assign(total, 0);
    planes.normalised.assign(total, 0);
    planes.smoothed.assign(total, 0);
    kx::buildValidAreaMask(&cam.param, w, h, 1.0f, planes.mask.data());
    kx::plainGreyPlane(cam.image.data(), w, h, planes.grey.data());
    kx::normalisedGreyPlane(cam.image.data(), w, h, planes.normalised.data());
    // Just 255 counts as valid in the mask. Clearing before smoothing means that pixels near the
    // edge of the valid area are averaged with zeros from outside it; clearing afterwards would
    // give other bytes along that edge.
    for (size_t i = 0; i < total; ++i)
        if (planes.mask[i] != 255)
            planes.grey[i] = planes.normalised[i] = 0;
    // The normalised plane has no fingerprint of its own. A change in it shows up in the smoothed
    // one, so a moved smoothed value with a steady mask can come from either of these two stages.
    kx::smoothPlane(planes.normalised.data(), w, h, 3, planes.smoothed.data());
    out.mask = fingerprintOf(planes.mask, total);
    out.grey = fingerprintOf(planes.grey, total);
    out.smoothed = fingerprintOf(planes.smoothed, total);

    std::vector<uint8_t> left, right;
    if (id == CAMERA_FRONT || id == CAMERA_REAR) {
        // Front and rear cameras are segmented as one whole picture and split afterwards. The work
        // is done on a copy because the stages below overwrite their input in place, while
        // planes.smoothed still has to stay as it was fingerprinted.
        std::vector<uint8_t> image = planes.smoothed;
        kx::adaptiveThreshold(image.data(), w, h, 35);
        kx::erodePlane(image.data(), w, h);
        // The three blob limits, 6000, 300 and 100, belong to their places in the chain: the first
        // works on the eroded threshold picture, the other two on the inverted result of the flood
        // fill. Reordering the steps would apply a limit to different blobs.
        kx::removeSmallBlobs(image.data(), w, h, 6000);
        kx::dilatePlane(image.data(), w, h, 3);
        kx::floodFirstDarkRegion(image.data(), w, h);
        kx::invertPlane(image.data(), w, h);
        kx::removeSmallBlobs(image.data(), w, h, 300);
        kx::erodePlane(image.data(), w, h);
        kx::removeSmallBlobs(image.data(), w, h, 100);
        left = right = image;
        // Each half keeps the full picture size and is zero on the other side, so coordinates need
        // no offset. Column w / 2 itself belongs to the right half: at x below w / 2 the right
        // plane is cleared, from there on the left one.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                (x < w / 2 ? right : left)[static_cast<size_t>(y) * w + x] = 0;
    } else {
        // The side cameras get a separate window for each half, derived from the camera record,
        // and each window image is segmented on its own from the shared planes. Both results must
        // be full-size planes, since the fingerprints below read total bytes from each.
        kx::SideWindow lw{}, rw{};
        kx::sideCameraWindows(&cam.param, w, h, &lw, &rw);
        left = kx::sideWindowImage(planes, lw);
        right = kx::sideWindowImage(planes, rw);
    }
    out.left = fingerprintOf(left, total);
    out.right = fingerprintOf(right, total);
    // Takes the low 32 bits of each half's label fingerprint, left before right. The record member
    // is still zero at the return; the caller fills it from a complete detection.
    Fingerprint labels;
    labels.word(static_cast<uint32_t>(fingerprintOfLabels(left, w, h)));
    labels.word(static_cast<uint32_t>(fingerprintOfLabels(right, w, h)));
    out.labels = labels.value();
    return out;
}

/* The whole detection through the family's Apply, report swallowed. */
KxCameraParam detected(const kxrig::Camera& cam, int id)
{
    // Apply writes its results into the record it is given. Working on a copy leaves the rig's
    // record untouched, so the same camera can be detected again from the same start.
    KxCameraParam record = cam.param;
    // Each call has its own handle, created, initialised for the rig's picture size, applied once
    // and released. State that survives from one call to the next can therefore only live outside
    // the handle.
    KxHandle* h = kxMultiMarkerCreate(MARKER_TRIANGLE_CAMERA);
    kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, 0);
    // The capture must be ended by the matching call after Apply, because googletest allows one
    // stdout capture at a time. An early return between the two would upset the next detection.
    testing::internal::CaptureStdout();
    kxMultiMarkerApply(h, cam.image.data(), nullptr, &record, id);
    testing::internal::GetCapturedStdout();
    kxMultiMarkerRelease(&h);
    return record;
}

// One rig and its expected values. Seed, jitter and noise are the complete recipe handed to
// makeRig, and cameras is indexed by camera id, so the rows in the table must stay in id order.
struct GoldenRig {
    const char* name;
    uint32_t seed;
    double jitterDeg, jitterMm, noise;
    Fingerprints cameras[kxrig::kCameras];
};

// Worked out with the detector as it stood before any tuning for speed.
// Seeds 4 and 6 are the jittered rigs whose front camera takes a floor blob
// in its left half.
const GoldenRig kGolden[] = {
    {"nominal", 1, 0.0, 0.0, 0.0, {
      {0x72c1417bfc32ea43u, 0xc99901b9e278f145u, 0xf1ce14f0f51a75b1u, 0xdebe7252c2fa439du,
       0xffeff6545ceb3cbeu, 0x42981babcb859396u, 0x5fce313f9836f6fbu, 0xbccd27a3b5ac5cf9u},
      {0xf3341e396c96bcb2u, 0xc99901b9e278f145u, 0x7212e7fe6ad32a15u, 0x863affd014a704f3u,
       0xf45e325098d372a8u, 0x90b2b68e3560d37fu, 0xca6344ec12ce5addu, 0x493ede71ab109d99u},
      {0xfae7612d0e94ec55u, 0xc99901b9e278f145u, 0x60d559bbbcd9f57du, 0xe83c4c8c56c043f1u,
       0xc3a0e0f71b3bfc07u, 0xf358a7bf8b2810aau, 0x985a58e9e3712ea0u, 0x236007c13e552aeau},
      {0x1341adff0bdb01e5u, 0xc99901b9e278f145u, 0x4b2574d1a89f4cc8u, 0xc0628d5472ef0f48u,
       0x6b406b299f11b47au, 0x7f16b9f25c3e61d6u, 0xb61874f15a1f2e81u, 0xe3751eb6195c25a7u}}},
    {"nominal, noise 3", 7, 0.0, 0.0, 3.0, {
      {0x45d02a60c9beac2bu, 0xc99901b9e278f145u, 0x673a3c6ba9dd8d2cu, 0x05110a1eddc39a94u,
       0x525783ae409f36d3u, 0x6bc50c5d62f87ad3u, 0x72e3636355f5754au, 0xbccd27a3b5ac5cf9u},
      {0x71a42acd2c0b01fbu, 0xc99901b9e278f145u, 0x16de211c058ae7b3u, 0xf1b2618f68c07becu,
       0x40754284426aac14u, 0x1bc8c9efb673ea4eu, 0xd12ceb94313657e0u, 0xd5625845f388ccf0u},
      {0x3c79a20dce3884c4u, 0xc99901b9e278f145u, 0xa309749057d42e9bu, 0xf99289e75beeef40u,
       0x45b85491222a9e31u, 0xc4caf66660e73f53u, 0x1c6ff2404b75ebeau, 0x7faa4d74ec5f1b00u},
      {0x71f7a013c0475faau, 0xc99901b9e278f145u, 0x81e0eb4926a96012u, 0x3401f16ee19f0518u,
       0x436e7849993a8f9bu, 0x37439cf420b834d8u, 0x0b3f1c7250acad20u, 0x3c5c29d4234cb927u}}},
    {"jittered seed 4", 4, 3.0, 50.0, 2.0, {
      {0xe0c767c55694bf7bu, 0xc99901b9e278f145u, 0x58ac0c5e845ca787u, 0x9a0b91c77037a2bdu,
       0xff98dfff1a7d123eu, 0xb6a201bae68c9ddcu, 0x763fed5f7eac8120u, 0xa1f042dd34cc4636u},
      {0xb3f48846118449feu, 0xc99901b9e278f145u, 0xe31a484508bb3f27u, 0x24ad2ed5e4ec2810u,
       0x8c7a785b5fc141b0u, 0xe0448aa0d5f21ddbu, 0x6f50cdc2f0cd4f61u, 0x048a1fecbd26fca5u},
      {0x67dd703c5cf7783eu, 0xc99901b9e278f145u, 0x927de3aea44605adu, 0x67219e90c5460482u,
       0x04b9c072012c3c87u, 0x5d836ee2f64d9529u, 0xbee30c34bb1d5480u, 0x223feac24b1689bdu},
      {0x3b3851cc6fff5377u, 0xc99901b9e278f145u, 0x8d6e63f310e6ffe2u, 0x29839408e2757773u,
       0x186642887694d1f4u, 0x62951cd7d4a7ce2cu, 0x6f21bcf414adc028u, 0x256b5e53b256736du}}},
    {"jittered seed 6", 6, 3.0, 50.0, 2.0, {
      {0xe4effee090511988u, 0xc99901b9e278f145u, 0xaad02a6e3d2ac10fu, 0x331eda8611a2ae49u,
       0x7f3e59747c37eac1u, 0x2af05e7b733d66b1u, 0x68daaf5c67b049bbu, 0x509dab2ce1debc95u},
      {0x56c463ab083a7df0u, 0xc99901b9e278f145u, 0xafb5d6dc29668d41u, 0x0c58cf0a3c3e8061u,
       0x22095bdb7734ecc1u, 0x40fd0fbfd030cf0eu, 0xdb6d2e42b639a207u, 0xbb3b29a3ffdee93fu},
      {0x36af33ce1ba32625u, 0xc99901b9e278f145u, 0xdab253dca5300529u, 0xd6d331c2bbba9537u,
       0x8d70b394ae1ab8c4u, 0xe4fe16f91f40eb83u, 0x8102acf679f10e4cu, 0x1b280ace7515c6b1u},
      {0x37cc5085fe1c1669u, 0xc99901b9e278f145u, 0x145eb79fa7ad1852u, 0xe179fc17a4954c66u,
       0x5cfcacd787c96a48u, 0xc4bc0c1b4f698e76u, 0xa40147de94e66f3du, 0xfdc4e849b082ccc0u}}},
    {"jittered seed 13", 13, 3.0, 50.0, 2.0, {
      {0xec405ac876b5d64fu, 0xc99901b9e278f145u, 0xcef29756ee99c711u, 0xd26b00add35df815u,
       0x6beb225100fb2ddau, 0xc634c57dc2f5b928u, 0xba18e6b9626780fbu, 0xc56a5ff0aaff6725u},
      {0x24fbdd6b2cf84c8cu, 0xc99901b9e278f145u, 0x7a0e53c43f7baee5u, 0x62d64958125d1be4u,
       0xacc8757e9f2e2dabu, 0x8da41bcd470c3ddau, 0x3cf9e3fe8e7c1faeu, 0xbadae12aae5e3d00u},
      {0xe7a7ae47da74bdb5u, 0xc99901b9e278f145u, 0x1603dc6b98a8722bu, 0xd7efc21189071a79u,
       0x820cfd24de861e48u, 0x4096e7b3403fcf79u, 0x79bcc3bcdee0cdc2u, 0x55885771b75c52a2u},
      {0x191ce28f4a49e07du, 0xc99901b9e278f145u, 0x67413fc824a4be31u, 0xd3a8f32c53adcacdu,
       0x31f1e708b4af070eu, 0x0fdfd08110cdd713u, 0x221ba7c21f407297u, 0xa649f0fb61fe8f06u}}},
};

// Formats a row in the layout of kGolden, ready to be pasted there after an intended change. Each
// value takes 19 characters, from 0x and 16 padded digits to the closing u, so a row needs 171
// characters and fits the buffer with room to spare.
std::string asRow(const Fingerprints& f)
{
    char text[400];
    std::snprintf(text, sizeof text,
                  "{0x%016" PRIx64 "u, 0x%016" PRIx64 "u, 0x%016" PRIx64 "u, 0x%016" PRIx64 "u,\n"
                  " 0x%016" PRIx64 "u, 0x%016" PRIx64 "u, 0x%016" PRIx64 "u, 0x%016" PRIx64 "u},\n",
                  f.input, f.mask, f.grey, f.smoothed, f.left, f.right, f.labels, f.record);
    return text;
}

// The parameter is an index into kGolden. Instantiated tests run under the prefix Rigs/, so the
// plain tests below that reuse the name form a suite of their own and take no parameter.
class DetectorGolden : public testing::TestWithParam<size_t> {};

TEST_P(DetectorGolden, EveryPlaneAndWordKeepsItsBytes)
{
    const GoldenRig& g = kGolden[GetParam()];
    SCOPED_TRACE(g.name);
    kxrig::Options options;
    options.seed = g.seed;
    options.jitterDeg = g.jitterDeg;
    options.jitterMm = g.jitterMm;
    options.noiseSigma = g.noise;
    const kxrig::Rig rig = kxrig::makeRig(options);
    Fingerprints got[kxrig::kCameras];
    std::string rows;
    // All four cameras are worked out before the first comparison, so that the report after a
    // failure holds the complete set of rows and not just those up to the first mismatch.
    for (int id = 0; id < kxrig::kCameras; ++id) {
        const kxrig::Camera& cam = rig.cameras[id];
        got[id] = stagesOf(cam, id);
        // The record comes from a real run through Apply, unlike the other values, which come from
        // the stages called one by one. If it alone moves, the change lies after the segmentation
        // and labelling, or in how the detector itself strings the stages together.
        got[id].record = fingerprintOfRecord(detected(cam, id));
        rows += asRow(got[id]);
    }
    for (int id = 0; id < kxrig::kCameras; ++id) {
        SCOPED_TRACE("camera " + std::to_string(id));
        const Fingerprints& want = g.cameras[id];
        // With a different input no later value can match, and seven more failures would hide the
        // cause. The camera is therefore left out of the comparison, and the others are still
        // checked.
        if (got[id].input != want.input) {
#if defined(__SANITIZE_ADDRESS__)
            // The instrumented build renders the jittered rigs a little
            // differently (its double-precision rendering is not bit for bit
            // the optimised one); the nominal rigs must still match.
            if (g.jitterDeg > 0.0) {
                // Leaves a trace in the test's XML report, since a camera skipped here is
                // otherwise silent: none of its planes are compared in this build.
                RecordProperty("skippedCamera" + std::to_string(id), "rig renders differently here");
                continue;
            }
#endif
            ADD_FAILURE() << "the rig's picture or record changed, not the detector";
            continue;
        }
        EXPECT_EQ(got[id].mask, want.mask);
        EXPECT_EQ(got[id].grey, want.grey);
        EXPECT_EQ(got[id].smoothed, want.smoothed);
        EXPECT_EQ(got[id].left, want.left);
        EXPECT_EQ(got[id].right, want.right);
        EXPECT_EQ(got[id].labels, want.labels);
        EXPECT_EQ(got[id].record, want.record);
    }
    // Prints the rows once per rig, and only if something failed, so a passing run stays quiet.
    if (HasFailure())
        ADD_FAILURE() << "fingerprints of " << g.name << ":\n" << rows;
}

// The range excludes its end, so the five rigs give the indices 0 to 4. A rig added to the table
// gets its test without a change here.
INSTANTIATE_TEST_SUITE_P(Rigs, DetectorGolden, testing::Range<size_t>(0, sizeof kGolden / sizeof kGolden[0]));

// A second detection with the same record and picture gives the same record:
// nothing the detector keeps between calls changes its answer.
TEST(DetectorGolden, RepeatedDetectionGivesTheSameRecord)
{
    kxrig::Options options;
    // Rendering is switched on for two cameras only, which saves time. The loop below must keep to
    // cameras that are rendered.
    options.render = {true, false, true, false};
    const kxrig::Rig rig = kxrig::makeRig(options);
    // The front camera comes twice with the left one in between, so its second turn also follows a
    // detection with another record and picture, not just a repeat of its own.
    for (int id : {CAMERA_FRONT, CAMERA_LEFT, CAMERA_FRONT}) {
        const KxCameraParam first = detected(rig.cameras[id], id);
        const KxCameraParam again = detected(rig.cameras[id], id);
        // Comparing raw memory is valid because the record has no padding bytes, whose content
        // would be undefined.
        EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0) << id;
    }
}

/* Deterministic bytes for planes that no rig draws. */
std::vector<uint8_t> noisePlane(int w, int h, uint32_t seed, int setPercent)
{
    // The bytes depend on the seed and on the product w * h alone, not on the shape. The golden
    // values rest on this exact sequence, so a change to the generator or to a seed invalidates
    // them.
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    uint32_t state = seed;
    for (uint8_t& v : plane) {
        state = state * 1664525u + 1013904223u;
        // The arithmetic wraps at 32 bits, which is well defined for unsigned values. The low 8
        // bits are dropped because in a generator of this kind they repeat after very few steps.
        const uint32_t r = state >> 8;
        // A negative setPercent asks for any byte value. Otherwise the plane is binary, with about
        // that share of pixels at 255: a value of 0 sets none and 100 sets all of them.
        v = setPercent < 0 ? static_cast<uint8_t>(r) : (r % 100 < static_cast<uint32_t>(setPercent) ? 255 : 0);
    }
    return plane;
}

// Valid-area masks of records and picture sizes the rig does not use: other
// limits and margins, a sector of 0, no centre band, a reversed lens
// polynomial (negative q), unequal scales, odd sizes.
TEST(DetectorGolden, MasksOfOtherRecordsAndSizes)
{
    const KxCameraParam base = kxrig::makeRig(kxrig::Options{}).cameras[0].param;
    struct Case {
        const char* name;
        int w, h;
        // A plain function pointer is enough because the lambdas capture nothing, and it keeps the
        // table a simple aggregate.
        void (*change)(KxCameraParam&);
        uint64_t expected;
    };
    // The first case repeats the mask fingerprint of the golden table. There the buffer starts at
    // 0 and here at 7, so the match also shows that the mask of this record is written in full,
    // zeros included.
    const Case cases[] = {
        {"rig record", 1280, 720, [](KxCameraParam&) {}, 0xc99901b9e278f145u},
        {"tight limits", 1280, 720,
         [](KxCameraParam& c) {
             c.validAngleH = 60.0f;
             c.validAngleUp = 30.0f;
             c.validAngleDown = 70.0f;
             c.marginSide = 100;
             c.marginTop = 50;
             c.marginBottom = 30;
         },
         0x27a1f44ceae4b11du},
        {"sector 0, no band, no margins", 1280, 720,
         [](KxCameraParam& c) {
             c.sectorAngle = 0.0f;
             c.centerBandHalfWidth = 0.0f;
             c.marginSide = 0;
             c.marginTop = 0;
             c.marginBottom = -40;
         },
         0x7a38d813f90c7a81u},
        {"reversed lens, wide sector", 1280, 720,
         [](KxCameraParam& c) {
             // Flips the sign of every coefficient of the polynomial, whatever values the rig gave
             // it.
             for (float& d : c.d)
                 d = -d;
             c.sectorAngle = 80.0f;
         },
         0x8a71e1d12b654275u},
        {"unequal scales, band 33.7", 1280, 720,
         [](KxCameraParam& c) {
             // Derived from mu and not from the old mv, so the two scales differ by a factor of
             // 1.3 whatever the rig holds.
             c.mv = c.mu * 1.3f;
             c.centerBandHalfWidth = 33.7f;
             c.validAngleUp = 85.0f;
         },
         0x8e4a365184e16805u},
        {"640 x 360", 640, 360, [](KxCameraParam&) {}, 0x78c87eda100ec325u},
        {"333 x 211", 333, 211,
         [](KxCameraParam& c) {
             c.marginSide = 3;
             c.marginTop = 1;
             c.marginBottom = 1;
         },
         0x30f1a93969b84707u},
    };
    std::string rows;
    for (const Case& c : cases) {
        KxCameraParam cam = base;
        c.change(cam);
        // Prefilled with 7, so a pixel the function fails to write shows in the fingerprint
        // instead of passing for an invalid 0.
        std::vector<uint8_t> mask(static_cast<size_t>(c.w) * c.h, 7);
        kx::buildValidAreaMask(&cam, c.w, c.h, 1.0f, mask.data());
        const uint64_t got = fingerprintOf(mask, mask.size());
        char row[32];
        std::snprintf(row, sizeof row, "0x%016" PRIx64 "u", got);
        rows += std::string(c.name) + ": " + row + "\n";
        EXPECT_EQ(got, c.expected) << c.name;
    }
    if (HasFailure())
        ADD_FAILURE() << rows;
}

// Smoothing and labelling of planes no rig draws: grain at every pixel, sizes
// that are no multiple of anything, planes barely larger than the filter, and
// binary planes near the density where blobs merge into long chains.
TEST(DetectorGolden, SmoothingAndLabelsOfNoisePlanes)
{
    struct Case {
        int w, h, setPercent;
        uint64_t expected;
    };
    // A filter of radius 3 spans 7 pixels. The 7 x 7 plane just holds one full window, while 6 x
    // 40 and 1 x 1 are narrower than the filter and exercise nothing but its edge handling.
    const Case smoothing[] = {
        {1280, 720, -1, 0xd4feb3245af50494u}, {37, 23, -1, 0xd8c2a95782c4e012u}, {7, 7, -1, 0x787cb67eb53f65e8u},
        {8, 9, -1, 0xcb828d0b1370cdb5u},      {6, 40, -1, 0xb84f41d7981d439bu}, {1, 1, -1, 0xaf648d4c8603194fu},
    };
    // The last two cases share one expected value on purpose: both use seed 55 and 17 pixels, so
    // they get the same bytes, and a single row and a single column must then be labelled alike.
    const Case labelling[] = {
        {1280, 720, 50, 0xb173d3f03765a6d6u}, {1280, 720, 60, 0x9ca0f4cc9300c9a2u}, {53, 31, 45, 0xdad065731c736507u},
        {1, 17, 50, 0xe551248073db2083u},     {17, 1, 50, 0xe551248073db2083u},
    };
    std::string rows;
    char row[64];
    for (const Case& c : smoothing) {
        const std::vector<uint8_t> in = noisePlane(c.w, c.h, 99u + static_cast<uint32_t>(c.w), c.setPercent);
        // The fill of 3 makes a pixel that smoothing leaves unwritten visible in the fingerprint.
        std::vector<uint8_t> out(in.size(), 3);
        kx::smoothPlane(in.data(), c.w, c.h, 3, out.data());
        const uint64_t got = fingerprintOf(out, out.size());
        std::snprintf(row, sizeof row, "smooth %d x %d: 0x%016" PRIx64 "u\n", c.w, c.h, got);
        rows += row;
        EXPECT_EQ(got, c.expected) << c.w << " x " << c.h;
    }
    for (const Case& c : labelling) {
        const std::vector<uint8_t> in = noisePlane(c.w, c.h, 5u + static_cast<uint32_t>(c.setPercent), c.setPercent);
        const uint64_t got = fingerprintOfLabels(in, c.w, c.h);
        std::snprintf(row, sizeof row, "labels %d x %d, %d%%: 0x%016" PRIx64 "u\n", c.w, c.h, c.setPercent, got);
        rows += row;
        EXPECT_EQ(got, c.expected) << c.w << " x " << c.h << " " << c.setPercent;
    }
    if (HasFailure())
        ADD_FAILURE() << rows;
}

// More blobs than labels: single pixels on every other row and column of a
// 1280 x 720 plane make 230400 blobs. The first 65535 in raster order get
// labels; the rest stay background, so removing small blobs leaves them set.
TEST(DetectorGolden, LabelsStopAt65535)
{
    const int w = 1280, h = 720;
    std::vector<uint8_t> dots(static_cast<size_t>(w) * h, 0);
    // The dots are two apart in both directions, so they do not touch even at a corner and each is
    // a blob of one pixel.
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2)
            dots[static_cast<size_t>(y) * w + x] = 255;
    std::vector<uint16_t> labels;
    std::vector<int> counts;
    ASSERT_EQ(kx::labelPlane(dots.data(), w, h, labels, counts), 65535);
    // One slot per label plus slot 0 for the background; 65535 is also the largest value a 16-bit
    // label can hold.
    ASSERT_EQ(counts.size(), 65536u);
    // Position of the dot with label 65535, the 65534th counting from 0. A dotted row holds 640
    // dots, so it lies in dotted row 65534 / 640 = 102 with 254 dots before it, which is pixel row
    // 204, column 508, index 261628.
    const size_t last = static_cast<size_t>(65534 / (w / 2)) * 2 * w + (65534 % (w / 2)) * 2;
    EXPECT_EQ(labels[last], 65535);
    EXPECT_EQ(counts[65535], 1);
    // The next dot in the same row is the first to go without a label, and the very last dot of
    // the plane has none either.
    EXPECT_EQ(labels[last + 2], 0);
    EXPECT_EQ(labels[static_cast<size_t>(h - 2) * w + w - 2], 0);
    std::vector<uint8_t> removed = dots;
    // A limit of 1 removes blobs of one pixel, so the limit is inclusive.
    kx::removeSmallBlobs(removed.data(), w, h, 1);
    size_t kept = 0;
    for (size_t i = 0; i < removed.size(); ++i) {
        kept += removed[i] == 255;
        // Up to and including the last labelled dot the plane must be empty, and after it
        // untouched. The assertion stops at the first wrong pixel, which avoids hundreds of
        // thousands of messages.
        ASSERT_EQ(removed[i], i <= last ? 0 : dots[i]) << i;
    }
    EXPECT_EQ(kept, 230400u - 65535u);
}

}  // namespace

namespace {

// The mask kept between detections is rebuilt whenever any field it is built
// from, or the picture size, changes: after each change it equals a mask
// built afresh, and changing the field back finds the earlier one again.
TEST(DetectorMaskCache, EveryFieldTheMaskReadsRebuildsIt)
{
    const KxCameraParam base = kxrig::makeRig(kxrig::Options{}).cameras[0].param;
    struct Case {
        const char* name;
        void (*change)(KxCameraParam&);
        int w, h;
    };
    // Each case alters the base record in one field or the picture in one dimension. The new
    // values must change the mask itself, as a stale mask could not be told from a fresh one
    // otherwise.
    const Case cases[] = {
        {"unchanged", [](KxCameraParam&) {}, 1280, 720},
        {"f", [](KxCameraParam& c) { c.f *= 1.5f; }, 1280, 720},
        {"mu", [](KxCameraParam& c) { c.mu *= 1.1f; }, 1280, 720},
        {"mv", [](KxCameraParam& c) { c.mv *= 1.1f; }, 1280, 720},
        {"k0", [](KxCameraParam& c) { c.k[0] *= 0.8f; }, 1280, 720},
        {"k4", [](KxCameraParam& c) { c.k[4] = 0.05f; }, 1280, 720},
        {"d0", [](KxCameraParam& c) { c.d[0] = 0.2f; }, 1280, 720},
        {"d8", [](KxCameraParam& c) { c.d[8] = -1.0f; }, 1280, 720},
        {"validAngleH", [](KxCameraParam& c) { c.validAngleH = 50.0f; }, 1280, 720},
        {"validAngleUp", [](KxCameraParam& c) { c.validAngleUp = 20.0f; }, 1280, 720},
        {"validAngleDown", [](KxCameraParam& c) { c.validAngleDown = 40.0f; }, 1280, 720},
        {"sectorAngle", [](KxCameraParam& c) { c.sectorAngle = 60.0f; }, 1280, 720},
        {"centerBandHalfWidth", [](KxCameraParam& c) { c.centerBandHalfWidth = 200.0f; }, 1280, 720},
        {"marginTop", [](KxCameraParam& c) { c.marginTop = 300; }, 1280, 720},
        {"marginBottom", [](KxCameraParam& c) { c.marginBottom = 200; }, 1280, 720},
        {"marginSide", [](KxCameraParam& c) { c.marginSide = 300; }, 1280, 720},
        {"width", [](KxCameraParam&) {}, 1278, 720},
        {"height", [](KxCameraParam&) {}, 1280, 700},
        {"unchanged again", [](KxCameraParam&) {}, 1280, 720},
    };
    std::vector<uint8_t> fresh;
    // The second round asks for the same records again once all the others have been through the
    // cache, so returning to an earlier record is checked as well as leaving it.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            // Starting from the base each time keeps the changes from adding up.
            KxCameraParam cam = base;
            c.change(cam);
            fresh.assign(static_cast<size_t>(c.w) * c.h, 0);
            kx::buildValidAreaMask(&cam, c.w, c.h, 1.0f, fresh.data());
            // Held by reference, so it is compared at once and not kept past this iteration.
            const std::vector<uint8_t>& cached = kx::cachedValidAreaMask(&cam, c.w, c.h);
            ASSERT_EQ(cached.size(), fresh.size()) << c.name;
            EXPECT_TRUE(cached == fresh) << c.name << ", round " << round;
        }
}

}  // namespace

namespace {

// Every smoothing path gives the scalar path's bytes: every radius, widths
// that leave 0 to 7 pixels after the last full step, grain and flat 255.
TEST(DetectorSmoothingPaths, WidePathsGiveTheScalarBytes)
{
    const kx::SmoothingPath wide[] = {kx::SmoothingPath::Sse2, kx::SmoothingPath::Avx2};
    int compared = 0;
    // Radius 7 spans 15 pixels, more than widths 13 and 14, so windows wider than the picture are
    // covered. The eight widths from 13 to 20 give every remainder of a division by 8.
    for (int n = 0; n <= 7; ++n)
        for (int w : {13, 14, 15, 16, 17, 18, 19, 20, 61, 1280})
            for (int fill : {-1, 255}) {
                const int h = w == 1280 ? 40 : 23;
                std::vector<uint8_t> in = noisePlane(w, h, 31u * static_cast<uint32_t>(w + n), -1);
                if (fill >= 0)
                    in.assign(in.size(), static_cast<uint8_t>(fill));
                // The two fills differ, so a pixel that both the scalar path and the first wide
                // path leave unwritten fails the comparison instead of matching by chance.
                std::vector<uint8_t> scalar(in.size(), 1), other(in.size(), 2);
                ASSERT_TRUE(kx::smoothPlaneUsing(kx::SmoothingPath::Scalar, in.data(), w, h, n, scalar.data()));
                for (kx::SmoothingPath path : wide) {
                    // A false return means that the path cannot run here, and it is passed over.
                    // The count of comparisons makes sure that this does not happen to both paths:
                    // one path that runs gives 8 * 10 * 2 = 160 of them.
                    if (!kx::smoothPlaneUsing(path, in.data(), w, h, n, other.data()))
                        continue;
                    ++compared;
                    ASSERT_TRUE(other == scalar) << "path " << static_cast<int>(path) << ", n " << n << ", w " << w;
                }
            }
    RecordProperty("comparedPlanes", compared);
    EXPECT_GT(compared, 0);
}

}  // namespace

namespace {

/* The building blocks pixel by pixel, written the plain way, for planes of
 * any bytes (not only 0 and 255). */
std::vector<uint8_t> plainErosion(const std::vector<uint8_t>& in, int w, int h)
{
    // Writes to a separate plane, so every decision reads original pixels. A pixel stays set if it
    // and its upper-left, upper and left neighbours are all at least 127; the test for more than
    // 126 is the same bound for whole numbers. Width and height must be at least 3 for an inner
    // pixel to exist.
    std::vector<uint8_t> out(in.size(), 0);
    auto px = [&](int x, int y) { return in[static_cast<size_t>(y) * w + x]; };
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x)
            out[static_cast<size_t>(y) * w + x] = px(x, y) > 126 && px(x - 1, y - 1) >= 127 &&
                                                          px(x, y - 1) >= 127 && px(x - 1, y) >= 127
                                                      ? 255
                                                      : 0;
    for (int x = 0; x < w; ++x) {
        out[static_cast<size_t>(x)] = out[static_cast<size_t>(w) + x];
        out[static_cast<size_t>(h - 1) * w + x] = out[static_cast<size_t>(h - 2) * w + x];
    }
    // The border copies its inner neighbour. Running over all rows after the top and bottom rows
    // are filled gives the corners their value too: (0, 0) takes (1, 0), which already holds (1,
    // 1).
    for (int y = 0; y < h; ++y) {
        out[static_cast<size_t>(y) * w] = out[static_cast<size_t>(y) * w + 1];
        out[static_cast<size_t>(y) * w + w - 1] = out[static_cast<size_t>(y) * w + w - 2];
    }
    return out;
}

std::vector<uint8_t> plainDilation(const std::vector<uint8_t>& in, int w, int h, int s)
{
    // The window runs from -c to c - 1, so it is even-sized and leans up and left. Size 3 gives c
    // = 1 and a 2 x 2 window, size 5 a 4 x 4 one. Sizes 0 and 1 give c = 0, an empty window.
    const int c = s / 2;
    std::vector<uint8_t> out(in.size(), 0);
    auto px = [&](int x, int y) { return in[static_cast<size_t>(y) * w + x]; };
    for (int y = c; y <= h - c - 1; ++y)
        for (int x = c; x <= w - c - 1; ++x) {
            // The centre is tested apart from the window because with c = 0 the loops below do not
            // run; the result is then a plain threshold at 128.
            bool set = px(x, y) >= 128;
            for (int yy = y - c; yy <= y + c - 1; ++yy)
                for (int xx = x - c; xx <= x + c - 1; ++xx)
                    set = set || px(xx, yy) >= 128;
            out[static_cast<size_t>(y) * w + x] = set ? 255 : 0;
        }
    for (int y = 0; y < c; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            out[static_cast<size_t>(y) * w + x] = out[static_cast<size_t>(c) * w + x];
            out[static_cast<size_t>(h - 1 - y) * w + x] = out[static_cast<size_t>(h - c - 1) * w + x];
        }
    // Must follow the row pass. That pass copies columns such as 1 before they hold a result when
    // c is 2 or more; this one overwrites them from column c, so the corner blocks end up with the
    // value at (c, c).
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < c; ++x) {
            out[static_cast<size_t>(y) * w + x] = out[static_cast<size_t>(y) * w + c];
            out[static_cast<size_t>(y) * w + w - 1 - x] = out[static_cast<size_t>(y) * w + w - c - 1];
        }
    return out;
}

std::vector<uint8_t> plainThreshold(const std::vector<uint8_t>& in, int w, int h, int b)
{
    std::vector<uint8_t> out(in);
    const int r = b / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t sum = 0;
            int count = 0;
            // The window is clipped at the picture's edge and divided by the pixels really inside
            // it: with b = 3 a corner averages 4 pixels, not 9.
            for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
                for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx) {
                    sum += in[static_cast<size_t>(yy) * w + xx];
                    ++count;
                }
            // The largest sum in these tests, 30 * 261 * 255 = 1996650, is below 2^24, so it
            // converts to float exactly and only the division rounds.
            const float mean = static_cast<float>(sum) / static_cast<float>(count);
            // Strictly brighter than the mean, so an even area turns to 0 throughout.
            out[static_cast<size_t>(y) * w + x] = static_cast<float>(in[static_cast<size_t>(y) * w + x]) > mean ? 255 : 0;
        }
    return out;
}

// Erosion and dilation of planes of any bytes (thresholds 127 and 128 on
// either side), at widths around the sixteen-byte steps, against the plain
// pixel-by-pixel rules.
TEST(DetectorBuildingBlocks, ErosionAndDilationOfAnyBytes)
{
    for (int w : {3, 5, 16, 17, 18, 33, 47, 100})
        for (int seed = 0; seed < 3; ++seed) {
            const int h = 9 + seed;
            std::vector<uint8_t> in = noisePlane(w, h, 77u * static_cast<uint32_t>(w) + seed, -1);
            // Every third byte is moved next to the two thresholds. Noise alone would rarely hit
            // 127, the one value that erosion counts as set and dilation does not.
            for (size_t i = 0; i < in.size(); i += 3)
                in[i] = static_cast<uint8_t>(126 + i % 4);  // 126, 127, 128, 129
            std::vector<uint8_t> eroded = in;
            kx::erodePlane(eroded.data(), w, h);
            EXPECT_TRUE(eroded == plainErosion(in, w, h)) << "erosion, w " << w << ", seed " << seed;
            for (int s : {0, 1, 3, 5, 7}) {
                // Skips sizes that leave no inner pixel to copy to the border: size 5 needs 5
                // pixels, so width 3 is passed over.
                if (w < 2 * (s / 2) + 1 || h < 2 * (s / 2) + 1)
                    continue;
                std::vector<uint8_t> dilated = in;
                kx::dilatePlane(dilated.data(), w, h, s);
                EXPECT_TRUE(dilated == plainDilation(in, w, h, s)) << "dilation " << s << ", w " << w;
            }
        }
}

// The adaptive threshold against the float mean of the clipped window, for
// windows up to and past the size where it compares in integers, on grain
// and on planes whose means sit exactly on a pixel value.
TEST(DetectorBuildingBlocks, AdaptiveThresholdMatchesTheFloatMean)
{
    struct Case {
        int w, h, b;
    };
    const Case cases[] = {{40, 30, 3}, {40, 30, 7}, {61, 29, 27}, {21, 262, 255}, {21, 262, 257}, {30, 270, 261}};
    for (const Case& c : cases)
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<uint8_t> in = noisePlane(c.w, c.h, 11u * static_cast<uint32_t>(c.b) + kind, -1);
            if (kind == 1)
                for (uint8_t& v : in)
                    v = static_cast<uint8_t>(v & 1 ? 200 : 100);
            // The repeating 250, 251, 252 puts the mean exactly on a pixel value. With a window of
            // 3 away from the edges each row sums to 753, so the mean is 251 and a pixel of 251
            // must become 0. A comparison that treats equality as brighter fails here.
            if (kind == 2)
                for (size_t i = 0; i < in.size(); ++i)
                    in[i] = static_cast<uint8_t>(250 + i % 3);
            std::vector<uint8_t> out = in;
            kx::adaptiveThreshold(out.data(), c.w, c.h, c.b);
            EXPECT_TRUE(out == plainThreshold(in, c.w, c.h, c.b)) << c.w << " x " << c.h << ", window " << c.b
                                                                  << ", kind " << kind;
        }
}

}  // namespace
