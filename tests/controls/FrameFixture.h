#pragma once
// What the clip control shows, held against what the ffmpeg command decodes:
// the clip's first frame as that command writes it, and the mean distance of
// two pictures.

#include <QImage>
#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

namespace framefixture {

// The ffmpeg command with Debian's libraries, whatever path the test program
// runs with: the lean ones the release ships write nothing.
inline const std::string kFFmpeg = "env -u LD_LIBRARY_PATH ffmpeg -hide_banner -loglevel error -y ";

inline QImage ReferenceFrame(const testsupport::TempDir& dir, const std::string& clip) {
    const std::string ppm = dir.file("first.ppm");
    if (testsupport::Run(kFFmpeg + "-i '" + clip + "' -frames:v 1 '" + ppm + "'") != 0) return {};
    return QImage(QString::fromStdString(ppm)).convertToFormat(QImage::Format_RGB32);
}

// Mean difference per channel, 0 to 255; 255 for pictures of other sizes.
inline double MeanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

}  // namespace framefixture
