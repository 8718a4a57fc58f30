/*
 * Solves both geodesic problems on the ellipsoid set by kA and kF: the line between two points,
 * and the end of a given line. Both functions work on an auxiliary sphere, iterate one angle until
 * it settles, then correct for the flattening. Arguments and results are in degrees, the
 * arithmetic in radians, and no state is kept between calls. The series for bigA, bigB and
 * deltaSigma stand in both and must agree, or a point placed by one would not measure back with
 * the other.
 */
#include "geodesy.h"

#include <cmath>

namespace simhost {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
constexpr double kA = 6378137.0;                // WGS-84 semi-major axis, metres
constexpr double kF = 1.0 / 298.257223563;      // and flattening
constexpr double kB = kA * (1.0 - kF);

// fmod keeps the sign of its argument, so a negative bearing needs a full turn added: -90 becomes
// 270.
double Wrap360(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

}  // namespace

// Iterates lambda, the longitude difference on the auxiliary sphere, starting from the true
// difference l. If 200 passes do not settle it, the last pass's figures are still returned, with
// converged false.
GeodesicLine VincentyInverse(double lat1, double lon1, double lat2, double lon2) {
    GeodesicLine out;
    const double l = (lon2 - lon1) * kRad;
    // Reduced latitudes, slightly nearer the equator than the geographic ones: 45 degrees becomes
    // about 44.904.
    const double u1 = std::atan((1.0 - kF) * std::tan(lat1 * kRad));
    const double u2 = std::atan((1.0 - kF) * std::tan(lat2 * kRad));
    const double sinU1 = std::sin(u1), cosU1 = std::cos(u1), sinU2 = std::sin(u2), cosU2 = std::cos(u2);
    double lambda = l, sinSigma = 0.0, cosSigma = 1.0, sigma = 0.0, cosSqAlpha = 1.0, cos2SigmaM = 0.0;
    double sinLambda = 0.0, cosLambda = 1.0;
    int i = 0;
    for (; i < 200; ++i) {
        sinLambda = std::sin(lambda);
        cosLambda = std::cos(lambda);
        const double a = cosU2 * sinLambda, b = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
        sinSigma = std::sqrt(a * a + b * b);
        // Leaves before sinSigma is divided by; the defaults already say 0 metres and converged.
        if (sinSigma == 0.0) return out;  // the same point
        cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
        sigma = std::atan2(sinSigma, cosSigma);
        const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
        cosSqAlpha = 1.0 - sinAlpha * sinAlpha;
        cos2SigmaM = cosSqAlpha != 0.0 ? cosSigma - 2.0 * sinU1 * sinU2 / cosSqAlpha : 0.0;  // 0 on the equator
        const double c = kF / 16.0 * cosSqAlpha * (4.0 + kF * (4.0 - 3.0 * cosSqAlpha));
        const double previous = lambda;
        lambda = l + (1.0 - c) * kF * sinAlpha *
                         (sigma + c * sinSigma * (cos2SigmaM + c * cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM)));
        // 1e-13 radians is under a micrometre on the ground. The break keeps i below 200, which is
        // what converged is read from.
        if (std::fabs(lambda - previous) < 1e-13) break;
    }
    out.converged = i < 200;
    const double uSq = cosSqAlpha * (kA * kA - kB * kB) / (kB * kB);
    const double bigA = 1.0 + uSq / 16384.0 * (4096.0 + uSq * (-768.0 + uSq * (320.0 - 175.0 * uSq)));
    const double bigB = uSq / 1024.0 * (256.0 + uSq * (-128.0 + uSq * (74.0 - 47.0 * uSq)));
    const double deltaSigma =
        bigB * sinSigma *
        (cos2SigmaM + bigB / 4.0 *
                          (cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM) -
                           bigB / 6.0 * cos2SigmaM * (-3.0 + 4.0 * sinSigma * sinSigma) *
                               (-3.0 + 4.0 * cos2SigmaM * cos2SigmaM)));
    out.metres = kB * bigA * (sigma - deltaSigma);
    out.azimuth1 = Wrap360(std::atan2(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda) / kRad);
    out.azimuth2 = Wrap360(std::atan2(cosU1 * sinLambda, -sinU1 * cosU2 + cosU1 * sinU2 * cosLambda) / kRad);
    return out;
}

// Iterates sigma, the arc travelled on the auxiliary sphere. The azimuth may lie outside 0 to 360,
// since only its sine and cosine are used.
void VincentyDirect(double lat, double lon, double azimuth, double metres, double* lat2, double* lon2) {
    const double alpha1 = azimuth * kRad;
    const double sinAlpha1 = std::sin(alpha1), cosAlpha1 = std::cos(alpha1);
    const double tanU1 = (1.0 - kF) * std::tan(lat * kRad);
    const double cosU1 = 1.0 / std::sqrt(1.0 + tanU1 * tanU1), sinU1 = tanU1 * cosU1;
    const double sigma1 = std::atan2(tanU1, cosAlpha1);
    const double sinAlpha = cosU1 * sinAlpha1;
    const double cosSqAlpha = 1.0 - sinAlpha * sinAlpha;
    const double uSq = cosSqAlpha * (kA * kA - kB * kB) / (kB * kB);
    const double bigA = 1.0 + uSq / 16384.0 * (4096.0 + uSq * (-768.0 + uSq * (320.0 - 175.0 * uSq)));
    const double bigB = uSq / 1024.0 * (256.0 + uSq * (-128.0 + uSq * (74.0 - 47.0 * uSq)));
    double sigma = metres / (kB * bigA), cos2SigmaM = 0.0, sinSigma = 0.0, cosSigma = 1.0;
    for (int i = 0; i < 200; ++i) {
        cos2SigmaM = std::cos(2.0 * sigma1 + sigma);
        sinSigma = std::sin(sigma);
        cosSigma = std::cos(sigma);
        const double deltaSigma =
            bigB * sinSigma *
            (cos2SigmaM + bigB / 4.0 *
                              (cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM) -
                               bigB / 6.0 * cos2SigmaM * (-3.0 + 4.0 * sinSigma * sinSigma) *
                                   (-3.0 + 4.0 * cos2SigmaM * cos2SigmaM)));
        const double previous = sigma;
        // Each pass corrects the first estimate afresh; adding to sigma instead would pile the
        // corrections up.
        sigma = metres / (kB * bigA) + deltaSigma;
        if (std::fabs(sigma - previous) < 1e-13) break;
    }
    // The loop left these at the sigma before its last update, so they are taken again for the
    // final one.
    sinSigma = std::sin(sigma);
    cosSigma = std::cos(sigma);
    cos2SigmaM = std::cos(2.0 * sigma1 + sigma);
    const double x = sinU1 * sinSigma - cosU1 * cosSigma * cosAlpha1;
    const double phi2 = std::atan2(sinU1 * cosSigma + cosU1 * sinSigma * cosAlpha1,
                                   (1.0 - kF) * std::sqrt(sinAlpha * sinAlpha + x * x));
    const double lambda = std::atan2(sinSigma * sinAlpha1, cosU1 * cosSigma - sinU1 * sinSigma * cosAlpha1);
    const double c = kF / 16.0 * cosSqAlpha * (4.0 + kF * (4.0 - 3.0 * cosSqAlpha));
    const double l = lambda - (1.0 - c) * kF * sinAlpha *
                                  (sigma + c * sinSigma * (cos2SigmaM + c * cosSigma * (-1.0 + 2.0 * cos2SigmaM * cos2SigmaM)));
    *lat2 = phi2 / kRad;
    // Folded into -180 to 180: an east of 181 gives 721, remainder 1, and so -179.
    const double east = lon + l / kRad;
    *lon2 = std::fmod(east + 540.0, 360.0) - 180.0;
}

}  // namespace simhost
