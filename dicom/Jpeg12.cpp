#include "dicom/Jpeg12.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

// The 12-bit build renames every library symbol, so it links beside libjpeg-turbo. Its
// headers have no C++ guard of their own.
extern "C" {
#include "gdcmjpeg/12/jerror.h"
#include "gdcmjpeg/12/jpeglib.h"
}
#include "dicom/ResultCodes.h"

namespace lumora {

static_assert(sizeof(JSAMPLE) == 2, "the 12-bit library keeps samples in 16 bits");

#define LUMORA_IJG_ENTRY DecodeJpeg12
#include "dicom/IjgDecode.inc"

}  // namespace lumora
