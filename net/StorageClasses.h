// The storage SOP classes this toolkit receives: any UID of the storage
// branch for a performer that accepts what it is offered, and a fixed table
// for a requester that must propose them itself (C-GET, where the contexts
// for the returned instances are proposed up front).
#pragma once

#include <span>
#include <string_view>

namespace lumora::dimse {

// Image, waveform, structured report, presentation state and encapsulated
// document classes in use today; fewer than 120, so that a C-GET association
// still has room for its query/retrieve contexts.
std::span<const std::string_view> CommonStorageClasses();

// True for any UID under 1.2.840.10008.5.1.4.1.1.
bool IsStorageClass(std::string_view uid);

}  // namespace lumora::dimse
