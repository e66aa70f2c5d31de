// The interpolating cubic spline through a list of points: each coordinate separately, with
// the tangents of a closed (periodic) spline, sampled at eleven steps per span.
#pragma once

#include <vector>

#include "image/Orientation.h"

namespace lumora {

inline constexpr int kSplineStepsPerSpan = 10;  // samples at t = 0, 0.1, ..., 1.0

// The tangents D of the points: 8 D[i] + 2 D[i-1] + 2 D[i+1] = 6 (P[i+1] - P[i-1]), indices
// wrapping around. Needs at least three points; fewer give zero tangents.
std::vector<PointD> SplineTangents(const std::vector<PointD>& points);

// The samples of the curve through the points, span after span (each span's end repeated as
// the next span's start); the span from the last point back to the first only when closed.
// Fewer than three points: the points themselves.
void SampleSpline(const std::vector<PointD>& points, bool closed, std::vector<PointD>& samples);

}  // namespace lumora
