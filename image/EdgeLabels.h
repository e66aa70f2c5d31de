// The orientation labels of the displayed image. The loader names the left and top edges of
// the stored image from the patient orientation; the user's flips and rotations then move
// those edges about the screen, and the labels must move with them.
#pragma once

#include <string>

#include "image/Orientation.h"

namespace lumora {

// The label of the opposite side, letter by letter: R and L, A and P, S and I, H and F.
// Other characters stay as they are.
std::string OppositeEdgeLabel(const std::string& label);

struct EdgeLabels {
  std::string left, top, right, bottom;
};

// The labels of the four edges as displayed: the stored image's left and top labels (and
// their opposites for the right and bottom edges) carried through `orientation`, which maps
// stored image points to displayed ones (TDibBase::orientation). Empty labels stay empty.
EdgeLabels DisplayedEdgeLabels(const std::string& storedLeft, const std::string& storedTop,
                               const Matrix4& orientation);

}  // namespace lumora
