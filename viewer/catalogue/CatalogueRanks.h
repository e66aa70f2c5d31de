// Sort ranks of body parts and view positions, so that images of one region sit together
// from head to foot, and projections in a fixed order, whatever words the modality used.
#pragma once

#include <string>

namespace lumora {

// Position of the body part (or, when that is not listed, of the anatomic-region code
// meaning) in the head-to-foot table: 0 for a blank body part, 194 when neither is listed.
int BodyPartRank(const std::string& bodyPart, const std::string& codeMeaning);
// Position of the view position among the known projections: 0 for blank, 12 when unknown.
int ViewPositionRank(const std::string& viewPosition);

}  // namespace lumora
