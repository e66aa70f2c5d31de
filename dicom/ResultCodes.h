// Result codes of the toolkit. Operations return 0 for success and one of these
// numbers otherwise; the numbers are part of the interface and never change.
#pragma once

namespace lumora::rc {

inline constexpr int kOk = 0;

// Buffers
inline constexpr int kStreamEnded = 2;
inline constexpr int kWriteShort = 16;
inline constexpr int kFlushPartShort = 17;

// Data sets
inline constexpr int kValueAlloc = 7;
inline constexpr int kWrongGroup = 8;
inline constexpr int kEmptyGroupSlot = 9;
inline constexpr int kGroupAlloc = 10;
inline constexpr int kNothingPushed = 11;
inline constexpr int kItemListAlloc = 12;
inline constexpr int kTagListNoElement = 13;
inline constexpr int kTagListNoValue = 14;
inline constexpr int kTagListEmpty = 15;
inline constexpr unsigned kUSMissing = 0x1111;
inline constexpr unsigned kUSBadLength = 0x1112;

// Implicit VR decoding
inline constexpr int kImplicitNoDataSet = 29;
inline constexpr int kImplicitElementAlloc = 30;
inline constexpr int kImplicitBadItemTag = 31;
inline constexpr int kImplicitValueAlloc = 32;
inline constexpr int kImplicitItemAlloc = 35;
inline constexpr int kImplicitSequenceAlloc = 128;
inline constexpr int kImplicitNestedFailed = 129;
inline constexpr int kImplicitShortValue = 182;

// Explicit VR decoding
inline constexpr int kExplicitNoDataSet = 33;
inline constexpr int kExplicitElementAlloc = 34;
inline constexpr int kExplicitItemAlloc = 36;
inline constexpr int kExplicitBadItemTag = 37;
inline constexpr int kExplicitSequenceAlloc = 38;
inline constexpr int kExplicitValueAlloc = 39;
inline constexpr int kExplicitShortItem = 183;
inline constexpr int kExplicitShortSequence = 184;
inline constexpr int kExplicitShortValue = 185;

// Fragments
inline constexpr int kFragmentElementAlloc = 27;
inline constexpr int kFragmentBytesAlloc = 54;

// Files
inline constexpr int kCannotCreate = 52;
inline constexpr int kBadWriteMode = 53;

// Nesting deeper than any real data set: refused rather than recursing until
// the stack runs out on hostile input.
inline constexpr int kTooDeep = 190;
// A file without preamble whose first bytes are no data set.
inline constexpr int kNotDicom = 191;
// An undefined length on an explicit-VR element that is neither a sequence
// nor encapsulated pixel data.
inline constexpr int kUndefinedLengthValue = 192;
// A transfer syntax whose data set encoding the toolkit does not read.
inline constexpr int kUnsupportedSyntax = 115;

// Image file scan and frame reading
inline constexpr int kScanBadItem = 110;  // implicit scan: defined-length FFFE element not an item
inline constexpr int kScanPhotometricLong = 111;   // (0028,0004) longer than 16 bytes
inline constexpr int kScanFramesLong = 112;        // (0028,0008) longer than 12 bytes
inline constexpr int kCannotOpen = 114;            // the file cannot be opened
inline constexpr int kNativeOfEncapsulated = 116;  // native read asked of encapsulated data
inline constexpr int kShortFrame = 118;            // native frame cut short
inline constexpr int kFrameOutOfRange = 1119;      // frame index not below the frame count
inline constexpr int kNoOffsetTable = 120;      // frame cannot be located without an offset table
inline constexpr int kShortFragment = 121;      // fragment cut short or not an item
inline constexpr int kFragmentJoinAlloc = 122;  // gathered fragments could not be allocated
inline constexpr int kNoImage = 155;  // decoder gave no image, or native allocation failed
// Frame samples
inline constexpr int kUnsupportedPixels = 193;    // no rows or columns, or a sample layout not read
                                                  // (bits allocated, samples per pixel)
inline constexpr int kDecodedSizeMismatch = 194;  // decoded image not the header's columns,
                                                  // rows or samples per pixel

}  // namespace lumora::rc
