// Control points: defaults, the text files, triangles and the detector map.
#include "control_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "comma_locale.h"
#include "kxmarker.h"
#include "scratch_folder.h"

namespace {

// Binary mode keeps "\r\n" as two characters, so the tests can check the exact line ends. A file
// that cannot be opened comes back as an empty string.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the text byte for byte, which the cases around the size limit rely on. The stream closes
// on return, so the file is complete before a reader opens it.
void writeAll(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A camera set whose points are all distinct markers, so that every value a
// reader or writer touches or leaves alone can be told.
void fillMarked(KxCameraSet& cameras)
{
    std::memset(cameras, 0, sizeof(KxCameraSet));
    for (int k = 0; k < KX_CAMERA_COUNT; ++k) {
        cameras[k].camIndex = k;
        cameras[k].pointCount = 6;
        for (int i = 0; i < KX_MAX_POINTS; ++i) {
            // For camera 3, point 7 this gives the image point (3007, 3007.25) and the world point
            // (-3007, -3007.25). A float holds these values exactly, so the tests can compare them
            // with EXPECT_EQ.
            cameras[k].imagePoints[i][0] = 1000.0f * k + i;
            cameras[k].imagePoints[i][1] = 1000.0f * k + i + 0.25f;
            cameras[k].worldPoints[i][0] = -1000.0f * k - i;
            cameras[k].worldPoints[i][1] = -1000.0f * k - i - 0.25f;
        }
    }
}


}  // namespace

TEST(ControlPoints, DefaultPointsByCameraAndNothingElse)
{
    KxCameraSet cameras;
    fillMarked(cameras);
    for (int k = 0; k < KX_CAMERA_COUNT; ++k)
        cameras[k].markerType = SQUARE;
    SetDefaultPoints(cameras);
    // Expected image points: cameras 0 and 1 share the first table, cameras 2 and 3 the second.
    // The order within a table matters, because PointsToTriangles picks triangle corners by point
    // index.
    const float along[6][2] = {{200, 300}, {100, 300}, {150, 250}, {550, 300}, {600, 250}, {650, 300}};
    const float across[6][2] = {{200, 300}, {150, 250}, {200, 200}, {550, 300}, {550, 200}, {600, 250}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const float (*expected)[2] = k < 2 ? along : across;
        EXPECT_EQ(cameras[k].markerType, EQUILATERAL_TRIANGLE);
        EXPECT_EQ(cameras[k].pointCount, 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(cameras[k].imagePoints[i][0], expected[i][0]);
            EXPECT_EQ(cameras[k].imagePoints[i][1], expected[i][1]);
        }
        EXPECT_EQ(cameras[k].imagePoints[6][0], 1000.0f * k + 6);   // beyond the table: kept
        EXPECT_EQ(cameras[k].worldPoints[0][0], -1000.0f * k);      // world points: kept
    }
    EXPECT_EQ(cameras[CAMERA_VIRTUAL].markerType, SQUARE);         // the virtual camera is no view
}

// The loop includes the virtual camera, which SetDefaultPoints leaves alone but SetMarkerType must
// change.
TEST(ControlPoints, SetMarkerTypeReachesEveryRecord)
{
    KxCameraSet cameras{};
    SetMarkerType(cameras, RIGHT_TRIANGLE);
    for (int k = 0; k < KX_CAMERA_COUNT; ++k)
        EXPECT_EQ(cameras[k].markerType, RIGHT_TRIANGLE);
}

// One case of the reader: a file's text, what the camera had, what it has.
struct ReadCase {
    // Shown when a check fails, and also compared as text in ReadFiles to pick out two cases with
    // values of their own. Renaming one of those means changing the comparison too.
    const char* name;
    std::string text;
    // What matters is whether this equals the count in the file. With a different count the points
    // not read end up as 0, with an equal one they keep their old values.
    int pointCountBefore;
    int pointCountAfter;
    bool cleared;           // points beyond those read are 0 (count changed)
    int pointsRead;         // leading points taken from the file (all four values)
    int partialValues;      // values of the next point taken before the reading stopped
};

// Point i of a file: world (i + 0.5, -i), image (10 i + 0.125, 20 i + 0.75).
std::string pointLine(int i, const char* end = "\n")
{
    // The default stream precision of six significant digits is enough here: the largest index
    // used, 24, gives 24.5, -24, 240.125 and 480.75 without rounding.
    std::ostringstream line;
    line << i + 0.5 << '\t' << -i << '\t' << 10 * i + 0.125 << '\t' << 20 * i + 0.75 << end;
    return line.str();
}

// The count is text and independent of the number of lines, so a case can state a count no int
// holds, or state 6 and list 3 points.
std::string pointsFile(const std::string& count, int points, const char* end = "\n")
{
    std::string text = count + end;
    for (int i = 0; i < points; ++i)
        text += pointLine(i, end);
    return text;
}

TEST(ControlPoints, ReadFiles)
{
    // Rules the cases pin down: counts above 20 are cut to 20, a count that is 0, negative or
    // unreadable changes nothing, and reading ends at the first value that is not a finite float
    // while the values before it stay. A line break is just another blank: in the packed case,
    // "+1.5 +2" and "3 4" on two lines make one point.
    const ReadCase cases[] = {
        {"six points, count changes", pointsFile("6", 6), 4, 6, true, 6, 0},
        {"Windows line ends", pointsFile("6", 6, "\r\n"), 4, 6, true, 6, 0},
        {"count above 20 reads 20", pointsFile("25", 25), 6, 20, true, 20, 0},
        {"count far beyond int", pointsFile("99999999999999999999", 21), 6, 20, true, 20, 0},
        {"count 0 keeps the points", pointsFile("0", 3), 6, 6, false, 0, 0},
        {"negative count keeps the points", pointsFile("-3", 3), 6, 6, false, 0, 0},
        {"no count keeps the points", "abc\n1 2 3 4\n", 6, 6, false, 0, 0},
        {"empty file", "", 6, 6, false, 0, 0},
        {"same count overwrites only what is listed", pointsFile("6", 3), 6, 6, false, 3, 0},
        {"short file after a changed count", pointsFile("8", 2) + "7.5 8.5", 6, 8, true, 2, 2},
        {"not a number stops", pointsFile("6", 2) + "1 2 x 4\n", 6, 6, false, 2, 2},
        {"nan stops", pointsFile("6", 1) + "1 nan 3 4\n", 6, 6, false, 1, 1},
        {"infinity stops", pointsFile("6", 1) + "1 2 3 inf\n", 6, 6, false, 1, 3},
        {"beyond the float range stops", pointsFile("6", 1) + "1e39 2 3 4\n", 6, 6, false, 1, 0},
        {"plus signs and packed blanks", "+2\n\n  +1.5\t+2 \r\n3 4\v5 6 7 8", 6, 2, true, 0, 0},
        {"sign pair stops", "6\n1 2 +-3 4\n", 6, 6, false, 0, 2},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        KxCameraSet cameras;
        fillMarked(cameras);
        KxCameraSet before;
        std::memcpy(before, cameras, sizeof(KxCameraSet));
        // Set after the copy and in the left camera alone, so the copy still matches the other
        // cameras byte for byte.
        cameras[CAMERA_LEFT].pointCount = c.pointCountBefore;
        ReadControlPointText(CAMERA_LEFT, c.text.data(), c.text.size(), cameras);
        const KxCameraParam& left = cameras[CAMERA_LEFT];
        EXPECT_EQ(left.pointCount, c.pointCountAfter);
        if (std::string(c.name) == "plus signs and packed blanks") {
            const float expected[2][4] = {{1.5f, 2, 3, 4}, {5, 6, 7, 8}};
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(left.worldPoints[i][0], expected[i][0]);
                EXPECT_EQ(left.worldPoints[i][1], expected[i][1]);
                EXPECT_EQ(left.imagePoints[i][0], expected[i][2]);
                EXPECT_EQ(left.imagePoints[i][1], expected[i][3]);
            }
            continue;
        }
        for (int i = 0; i < KX_MAX_POINTS; ++i) {
            const float* world = left.worldPoints[i];
            const float* image = left.imagePoints[i];
            const float* oldWorld = before[CAMERA_LEFT].worldPoints[i];
            const float* oldImage = before[CAMERA_LEFT].imagePoints[i];
            // Must match pointLine: for i = 3 both give 3.5, -3, 30.125 and 60.75. These fractions
            // are exact in binary, so equality holds after the trip through text.
            float fromFile[4] = {i + 0.5f, static_cast<float>(-i), 10 * i + 0.125f, 20 * i + 0.75f};
            if (std::string(c.name) == "short file after a changed count" && i == c.pointsRead) {
                fromFile[0] = 7.5f;
                fromFile[1] = 8.5f;
            } else if (i == c.pointsRead) {
                // Other cases with a partly read point start it with 1, 2 and 3 as far as they are
                // taken. A fourth value is not needed, because a point with four values counts as
                // read.
                fromFile[0] = 1;
                fromFile[1] = 2;
                fromFile[2] = 3;
            }
            const float* now[4] = {&world[0], &world[1], &image[0], &image[1]};
            const float old[4] = {oldWorld[0], oldWorld[1], oldImage[0], oldImage[1]};
            for (int v = 0; v < 4; ++v) {
                // Start from what the slot holds if the reader did not reach it, then replace it
                // if it did. In "nan stops", the world x of point 1 is 1 from the file, while its
                // world y keeps the marker -2001.25.
                float expected = c.cleared ? 0.0f : old[v];
                if (i < c.pointsRead || (i == c.pointsRead && v < c.partialValues))
                    expected = fromFile[v];
                EXPECT_EQ(*now[v], expected) << "point " << i << " value " << v;
            }
        }
        // Other cameras never change.
        EXPECT_EQ(std::memcmp(&cameras[CAMERA_FRONT], &before[CAMERA_FRONT], sizeof(KxCameraParam)), 0);
        EXPECT_EQ(std::memcmp(&cameras[CAMERA_RIGHT], &before[CAMERA_RIGHT], sizeof(KxCameraParam)), 0);
    }
}

TEST(ControlPoints, ReadFromFileAndMissingFile)
{
    kxtest::ScratchFolder folder;
    KxCameraSet cameras;
    fillMarked(cameras);
    KxCameraSet before;
    std::memcpy(before, cameras, sizeof(KxCameraSet));
    EXPECT_EQ(ReadControlPoints(CAMERA_REAR, (folder / "rear.ini").string(), cameras), 0);
    EXPECT_EQ(std::memcmp(cameras, before, sizeof(KxCameraSet)), 0);
    // A folder is no file either.
    EXPECT_EQ(ReadControlPoints(CAMERA_REAR, folder.path().string(), cameras), 0);
    EXPECT_EQ(std::memcmp(cameras, before, sizeof(KxCameraSet)), 0);

    writeAll(folder / "rear.ini", pointsFile("3", 3, "\r\n"));
    EXPECT_EQ(ReadControlPoints(CAMERA_REAR, (folder / "rear.ini").string(), cameras), 1);
    EXPECT_EQ(cameras[CAMERA_REAR].pointCount, 3);
    EXPECT_EQ(cameras[CAMERA_REAR].imagePoints[2][1], 40.75f);
    EXPECT_EQ(cameras[CAMERA_REAR].worldPoints[2][0], 2.5f);
    // An index outside the views reads nothing.
    EXPECT_EQ(ReadControlPoints(4, (folder / "rear.ini").string(), cameras), 0);

    // A file of more than 1 MiB is read up to the last number that ends
    // before the limit: "123456" across it is not taken as "123".
    const size_t limit = size_t{1} << 20;
    std::string big = "3\n1 2 3 4\n5 ";
    // The text so far has 12 characters, and the blanks fill it up to 3 short of the limit. So the
    // digits 123 are the last bytes inside it and 456 the first ones beyond.
    big += std::string(limit - big.size() - 3, ' ');
    big += "123456 7 8\n";
    writeAll(folder / "rear.ini", big);
    fillMarked(cameras);
    EXPECT_EQ(ReadControlPoints(CAMERA_REAR, (folder / "rear.ini").string(), cameras), 1);
    EXPECT_EQ(cameras[CAMERA_REAR].pointCount, 3);
    EXPECT_EQ(cameras[CAMERA_REAR].imagePoints[0][1], 4.0f);
    EXPECT_EQ(cameras[CAMERA_REAR].worldPoints[1][0], 5.0f);
    EXPECT_EQ(cameras[CAMERA_REAR].worldPoints[1][1], 0.0f);    // cleared, not 123
    // Exactly 1 MiB: all of it.
    std::string exact = "3\n1 2 3 4\n5 ";
    // These 11 characters end exactly at the limit. The values 5 6 7 8 form point 1, so 9 and 10
    // are the world values of point 2, and the 10 must be taken although the data ends right after
    // it.
    const std::string tail = "6 7 8 9 10\n";
    exact += std::string(limit - exact.size() - tail.size(), ' ');
    exact += tail;
    ASSERT_EQ(exact.size(), limit);
    writeAll(folder / "rear.ini", exact);
    fillMarked(cameras);
    EXPECT_EQ(ReadControlPoints(CAMERA_REAR, (folder / "rear.ini").string(), cameras), 1);
    EXPECT_EQ(cameras[CAMERA_REAR].worldPoints[2][1], 10.0f);
}

// In such a locale the C library's strtof would read "1.250" as 1, and printf would print "1,250".
// Reading the text and writing it again must give the same bytes, which is possible because its
// values have three decimals and are exact in a float.
TEST(ControlPoints, NumbersIgnoreTheProcessLocale)
{
    kxtest::CommaLocale comma;
    // Without such a locale the checks below would prove nothing, so the test fails instead of
    // passing quietly.
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma on this machine";
    KxCameraSet cameras;
    fillMarked(cameras);
    const std::string text = "2\r\n1.250\t-2.500\t3.125\t4.000\r\n5.500\t6.000\t7.000\t8.750\r\n";
    ReadControlPointText(CAMERA_FRONT, text.data(), text.size(), cameras);
    EXPECT_EQ(cameras[CAMERA_FRONT].worldPoints[0][0], 1.25f);
    EXPECT_EQ(cameras[CAMERA_FRONT].imagePoints[1][1], 8.75f);
    EXPECT_EQ(ControlPointText(cameras[CAMERA_FRONT]), text);
}

TEST(ControlPoints, WriteSixPointsAsSevenWindowsLines)
{
    kxtest::ScratchFolder folder;
    KxCameraParam camera{};
    camera.camIndex = CAMERA_RIGHT;
    camera.pointCount = 6;
    for (int i = 0; i < 6; ++i) {
        camera.worldPoints[i][0] = 1000.0f + i;
        camera.worldPoints[i][1] = -2000.5f - i;
        // For i = 1 the value 100.0625 lies halfway between 100.062 and 100.063. The expected text
        // takes the even last digit, so 300.1875 ends in 188 and 500.3125 in 312.
        camera.imagePoints[i][0] = 100.0625f * i;   // rounds to 3 decimals
        camera.imagePoints[i][1] = 0.0004f;
    }
    camera.imagePoints[7][0] = 99.0f;   // beyond the count: not written
    const std::string path = (folder / "right.ini").string();
    std::string error = "stale";
    kxtest::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma on this machine";
    ASSERT_EQ(WriteControlPoints(path, camera, &error), 1);
    EXPECT_EQ(error, "");
    const std::string expected =
        "6\r\n"
        "1000.000\t-2000.500\t0.000\t0.000\r\n"
        "1001.000\t-2001.500\t100.062\t0.000\r\n"
        "1002.000\t-2002.500\t200.125\t0.000\r\n"
        "1003.000\t-2003.500\t300.188\t0.000\r\n"
        "1004.000\t-2004.500\t400.250\t0.000\r\n"
        "1005.000\t-2005.500\t500.312\t0.000\r\n";
    EXPECT_EQ(readAll(path), expected);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"right.ini"});

    // Read back into a camera holding other points: the same values.
    KxCameraSet cameras;
    fillMarked(cameras);
    ASSERT_EQ(ReadControlPoints(CAMERA_RIGHT, path, cameras), 1);
    ASSERT_EQ(cameras[CAMERA_RIGHT].pointCount, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cameras[CAMERA_RIGHT].worldPoints[i][0], camera.worldPoints[i][0]);
        EXPECT_EQ(cameras[CAMERA_RIGHT].worldPoints[i][1], camera.worldPoints[i][1]);
        // Rounding to three decimals moves a value by at most 0.0005, as when 100.0625 is written
        // as 100.062. The rest of the tolerance is for float rounding.
        EXPECT_NEAR(cameras[CAMERA_RIGHT].imagePoints[i][0], camera.imagePoints[i][0], 0.0006f);
    }
    EXPECT_EQ(cameras[CAMERA_RIGHT].imagePoints[7][0], 3007.0f);   // same count: not listed, kept
}

TEST(ControlPoints, WriteCountsAndRefusals)
{
    kxtest::ScratchFolder folder;
    KxCameraParam camera{};
    camera.camIndex = CAMERA_FRONT;
    std::string error;

    // No points: no file, no error text.
    for (int count : {0, -4}) {
        // A count of zero or less means there is nothing to save, which is not a failure. The
        // return value is 0 as for a refusal, but the error text is empty, so a caller has to look
        // at both to tell them apart.
        camera.pointCount = count;
        EXPECT_EQ(WriteControlPoints((folder / "front.ini").string(), camera, &error), 0);
        EXPECT_EQ(error, "");
    }
    EXPECT_TRUE(folder.names().empty());

    // More than 20 points in the record: 20 lines of points.
    camera.pointCount = 31;
    ASSERT_EQ(WriteControlPoints((folder / "front.ini").string(), camera, &error), 1);
    const std::string text = readAll(folder / "front.ini");
    EXPECT_EQ(text.substr(0, 4), "20\r\n");
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 21u);
    EXPECT_EQ(text.find('\n'), 3u);
    // A line feed without its carriage return would make the two counts differ.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));

    // A value that is not finite: refused with a reason, the old file kept.
    const std::string old = text;
    // The bad value sits in point 4 of 6, so a writer that wrote straight into the target would
    // have lost the old file before it met the value.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        camera.pointCount = 6;
        camera.imagePoints[4][1] = bad;
        EXPECT_EQ(WriteControlPoints((folder / "front.ini").string(), camera, &error), 0);
        EXPECT_NE(error.find("front.ini"), std::string::npos) << error;
        EXPECT_NE(error.find("not a finite number"), std::string::npos) << error;
        EXPECT_EQ(readAll(folder / "front.ini"), old);
        // Back to a record that can be written, so the failures further down come from the path
        // alone.
        camera.imagePoints[4][1] = 0;
    }

    // Files that cannot be written: reported, nothing left behind.
    std::filesystem::create_directories(folder / "taken.ini");
    EXPECT_EQ(WriteControlPoints((folder / "taken.ini").string(), camera, &error), 0);
    EXPECT_NE(error.find("taken.ini"), std::string::npos) << error;
    EXPECT_EQ(WriteControlPoints((folder / "missing" / "front.ini").string(), camera, &error), 0);
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"front.ini", "taken.ini"}));
    EXPECT_EQ(readAll(folder / "front.ini"), old);
}

// The two triangle types take points 0 to 2 and 3 to 5 in order. SQUARE picks its six corners out
// of eight points, and points 0 and 5 belong to no triangle. For SQUARE, corner 0 of the second
// triangle is point 7, which comes out as (70, 701).
TEST(ControlPoints, PointsToTrianglesByMarkerType)
{
    KxCameraSet cameras{};
    KxCameraParam& c = cameras[CAMERA_REAR];
    for (int i = 0; i < 8; ++i) {
        c.imagePoints[i][0] = 10.0f * i + 0.4f;     // rounds down
        c.imagePoints[i][1] = 100.0f * i + 0.5f;    // rounds up
    }
    MarkerTriangle first;
    MarkerTriangle second;
    struct Case {
        int markerType;
        int firstPoints[3];
        int secondPoints[3];
    };
    for (const Case& k : {Case{EQUILATERAL_TRIANGLE, {0, 1, 2}, {3, 4, 5}}, Case{RIGHT_TRIANGLE, {0, 1, 2}, {3, 4, 5}},
                          Case{SQUARE, {2, 3, 1}, {7, 4, 6}}}) {
        SCOPED_TRACE(k.markerType);
        c.markerType = k.markerType;
        PointsToTriangles(CAMERA_REAR, cameras, &first, &second);
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(first.X(v), 10 * k.firstPoints[v]);
            EXPECT_EQ(first.Y(v), 100 * k.firstPoints[v] + 1);
            EXPECT_EQ(second.X(v), 10 * k.secondPoints[v]);
            EXPECT_EQ(second.Y(v), 100 * k.secondPoints[v] + 1);
        }
    }
    // Types without triangles: two zero triangles.
    for (int type : {int{GRID}, int{POINT_PAIRS}, -1, 99}) {
        c.markerType = type;
        // Both triangles are made non-zero first, so equality with a default one proves that they
        // were reset.
        first.x0 = second.y2 = 5;
        PointsToTriangles(CAMERA_REAR, cameras, &first, &second);
        EXPECT_EQ(first, MarkerTriangle());
        EXPECT_EQ(second, MarkerTriangle());
    }
    // Truncation toward zero after adding 0.5; values that are no pixel give 0.
    c.markerType = EQUILATERAL_TRIANGLE;
    // With 0.5 added, -1 becomes -0.5 and is cut to 0, -1.6 becomes -1.1 and gives -1, and 2.49
    // becomes 2.99 and gives 2. Rounding is therefore not symmetric around zero.
    const float values[] = {-1.0f, -1.6f, -0.4f, 2.49f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    const int expected[] = {0, -1, 0, 2, 0, 0};
    for (int i = 0; i < 6; ++i)
        c.imagePoints[i][0] = values[i];
    // This value is finite but beyond the range of a 32-bit int, where a plain cast would be
    // undefined.
    c.imagePoints[0][1] = 3e9f;
    PointsToTriangles(CAMERA_REAR, cameras, &first, &second);
    const int got[] = {first.x0, first.x1, first.x2, second.x0, second.x1, second.x2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[i], expected[i]) << values[i];
    EXPECT_EQ(first.y0, 0);
}

TEST(ControlPoints, TrianglesToPointsByMarkerType)
{
    KxCameraSet cameras;
    fillMarked(cameras);
    // Twelve different numbers, so a swapped corner or coordinate shows. Their order is x0, y0,
    // x1, y1, x2, y2.
    const MarkerTriangle first{1, 2, 3, 4, 5, 6};
    const MarkerTriangle second{7, 8, 9, 10, 11, 12};

    cameras[CAMERA_LEFT].markerType = SQUARE;
    TrianglesToPoints(CAMERA_LEFT, cameras, &first, &second);
    const KxCameraParam& left = cameras[CAMERA_LEFT];
    EXPECT_EQ(left.pointCount, 8);
    // Corner 0 of the first triangle, (1, 2), goes to point 2, corner 1 to point 3 and corner 2 to
    // point 1, the reverse of what PointsToTriangles does for SQUARE. Points 0 and 5 keep their
    // markers although the count of 8 includes them.
    const float expected[8][2] = {{2000, 2000.25f}, {5, 6}, {1, 2}, {3, 4}, {9, 10}, {2005, 2005.25f}, {11, 12}, {7, 8}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(left.imagePoints[i][0], expected[i][0]) << i;
        EXPECT_EQ(left.imagePoints[i][1], expected[i][1]) << i;
    }
    // And back: the same triangles.
    MarkerTriangle a;
    MarkerTriangle b;
    PointsToTriangles(CAMERA_LEFT, cameras, &a, &b);
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);

    cameras[CAMERA_FRONT].markerType = RIGHT_TRIANGLE;
    TrianglesToPoints(CAMERA_FRONT, cameras, &first, &second);
    EXPECT_EQ(cameras[CAMERA_FRONT].pointCount, 6);
    EXPECT_EQ(cameras[CAMERA_FRONT].imagePoints[5][1], 12.0f);
    EXPECT_EQ(cameras[CAMERA_FRONT].imagePoints[6][0], 6.0f);   // beyond the triangles: kept

    // A camera without triangles, or of a type without them: no points.
    TrianglesToPoints(CAMERA_REAR, cameras, nullptr, nullptr);
    EXPECT_EQ(cameras[CAMERA_REAR].pointCount, 0);
    // The old coordinates stay in the table, so whoever uses the points must go by pointCount.
    EXPECT_EQ(cameras[CAMERA_REAR].imagePoints[0][0], 1000.0f);
    cameras[CAMERA_RIGHT].markerType = GRID;
    TrianglesToPoints(CAMERA_RIGHT, cameras, &first, &second);
    EXPECT_EQ(cameras[CAMERA_RIGHT].pointCount, 0);
    EXPECT_EQ(cameras[CAMERA_RIGHT].imagePoints[0][0], 3000.0f);
}

// The two functions can be chained: a marker type without a detector gives -1, and
// DetectorPointCount turns -1 into 0 points, so the caller needs no check in between.
TEST(ControlPoints, DetectorTypesAndCounts)
{
    EXPECT_EQ(DetectorTypeOfMarker(EQUILATERAL_TRIANGLE), MARKER_TRIANGLE_CAMERA);
    EXPECT_EQ(DetectorTypeOfMarker(RIGHT_TRIANGLE), MARKER_TRIANGLE_REGION);
    EXPECT_EQ(DetectorTypeOfMarker(SQUARE), MARKER_SQUARE);
    for (int other : {int{GRID}, int{POINT_PAIRS}, 5, -1})
        EXPECT_EQ(DetectorTypeOfMarker(other), -1) << other;
    EXPECT_EQ(DetectorPointCount(MARKER_TRIANGLE_CAMERA), 6);
    EXPECT_EQ(DetectorPointCount(MARKER_TRIANGLE_REGION), 6);
    EXPECT_EQ(DetectorPointCount(MARKER_SQUARE), 8);
    EXPECT_EQ(DetectorPointCount(MARKER_GRID), 0);
    EXPECT_EQ(DetectorPointCount(-1), 0);
    // The name tables are indexed by enum value, so reordering an enum without its table would
    // pair the wrong names.
    EXPECT_STREQ(kMarkerTypeNames[SQUARE], "SQUARE");
    EXPECT_STREQ(kControlPointFileNames[CAMERA_LEFT], "left.ini");
}

TEST(ControlPoints, DetectorImageSizes)
{
    EXPECT_TRUE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 1280, 720));
    EXPECT_TRUE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 640, 480));
    EXPECT_FALSE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 1282, 720));   // rows would be read skewed
    EXPECT_FALSE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 1280, 721));   // beyond its planes
    // Its planes hold 1280 x 720 = 921600 pixels, in any shape.
    EXPECT_TRUE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 2048, 450));
    EXPECT_FALSE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 2048, 451));
    EXPECT_TRUE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 4, 230400));
    EXPECT_FALSE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 4, 230401));
    // The product needs 64 bits: cut to a signed 32-bit number it would be -2147483644 and pass as
    // small. The width is a multiple of 4, like the accepted widths, so the size itself is what
    // gets refused.
    EXPECT_FALSE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 2147483644, 2147483647));
    EXPECT_FALSE(DetectorAcceptsImage(MARKER_TRIANGLE_CAMERA, 0, 720));
    EXPECT_TRUE(DetectorAcceptsImage(MARKER_TRIANGLE_REGION, 1282, 721));
    EXPECT_FALSE(DetectorAcceptsImage(MARKER_SQUARE, 1, 100));
}

// The rectangles list x, y, width and height. The first try searches the lower half of the image,
// the second moves both windows up to half a window height: 360 / 2 = 180. With odd sizes nothing
// is lost: 363 rows split into 181 and 182, and the right window takes the extra column, 320 + 321
// = 641.
TEST(ControlPoints, SearchWindowsAndTheSecondTry)
{
    struct Case {
        int width, height, attempt;
        KxRect left, right;
    };
    const Case cases[] = {
        {1280, 720, 0, {0, 360, 640, 360}, {640, 360, 640, 360}},
        {1280, 720, 1, {0, 180, 640, 360}, {640, 180, 640, 360}},
        {641, 363, 0, {0, 181, 320, 182}, {320, 181, 321, 182}},
        {641, 363, 1, {0, 91, 320, 182}, {320, 91, 321, 182}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " try " << c.attempt);
        const KxMarkerRegions r = MarkerSearchWindows(c.width, c.height, c.attempt);
        const KxRect* expected[2] = {&c.left, &c.right};
        for (int w = 0; w < 2; ++w) {
            EXPECT_EQ(r.region[w].x, expected[w]->x);
            EXPECT_EQ(r.region[w].y, expected[w]->y);
            EXPECT_EQ(r.region[w].width, expected[w]->width);
            EXPECT_EQ(r.region[w].height, expected[w]->height);
            // Inside the image.
            EXPECT_GE(r.region[w].y, 0);
            EXPECT_LE(r.region[w].x + r.region[w].width, c.width);
            EXPECT_LE(r.region[w].y + r.region[w].height, c.height);
        }
    }
}

// The detected record has a CamHeight and world points of its own that must not reach the target:
// -999 stands against -1200, and 0 against 3.
TEST(ControlPoints, CopyDetectorOutputTakesPointsAndStatusOnly)
{
    KxCameraParam detected{};
    detected.pointCount = 6;
    detected.imagePoints[3][1] = 42.5f;
    // Point 19 lies beyond the count of 6 but is expected in the target, so the copy must not stop
    // at pointCount.
    detected.imagePoints[19][0] = 7.0f;
    detected.detectStatus = 2;
    detected.cameraDetectState[2] = 5;
    detected.CamHeight = -999.0f;
    KxCameraParam target{};
    target.CamHeight = -1200.0f;
    target.worldPoints[0][0] = 3.0f;
    CopyDetectorOutput(detected, &target);
    EXPECT_EQ(target.pointCount, 6);
    EXPECT_EQ(target.imagePoints[3][1], 42.5f);
    EXPECT_EQ(target.imagePoints[19][0], 7.0f);
    EXPECT_EQ(target.detectStatus, 2);
    EXPECT_EQ(target.cameraDetectState[2], 5);
    EXPECT_EQ(target.CamHeight, -1200.0f);
    EXPECT_EQ(target.worldPoints[0][0], 3.0f);
}
