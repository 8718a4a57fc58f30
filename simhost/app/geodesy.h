// Distances and bearings on the WGS-84 ellipsoid by Vincenty's formulae
// (Survey Review, 1975). The stand-in measures where its wheels touched with
// these, apart from the plugin's tangent plane, so that the truth a test
// holds the plugin to shares none of the plugin's arithmetic.
#pragma once

namespace simhost {

struct GeodesicLine {
    double metres = 0.0;
    double azimuth1 = 0.0;  // degrees true at the first point, towards the second
    double azimuth2 = 0.0;  // degrees true at the second point, onwards (away from the first)
    bool converged = true;  // false only for points nearly opposite on the earth
};

// The inverse problem: the geodesic from one point to the other.
GeodesicLine VincentyInverse(double lat1, double lon1, double lat2, double lon2);

// The direct problem: where `metres` along the geodesic leaving (lat, lon)
// at `azimuth` (degrees true) ends.
void VincentyDirect(double lat, double lon, double azimuth, double metres, double* lat2, double* lon2);

}  // namespace simhost
