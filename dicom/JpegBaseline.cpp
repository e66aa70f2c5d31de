/*
 * Defines DecodeJpegBaseline by including IjgDecode.inc with the entry named so, against libjpeg's
 * 8-bit headers.
 */
#include "dicom/JpegBaseline.h"

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "dicom/ResultCodes.h"

namespace lumora {

#define LUMORA_IJG_ENTRY DecodeJpegBaseline
#include "dicom/IjgDecode.inc"

}  // namespace lumora
