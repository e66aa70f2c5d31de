// 12-bit DCT JPEG in the codec module (see dicom/CodecModule.h).
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

// The 12-bit build renames every library symbol, so it links beside libjpeg-turbo. Its
// headers have no C++ guard of their own.
extern "C" {
#include "gdcmjpeg/12/jerror.h"
#include "gdcmjpeg/12/jpeglib.h"
}
#include "dicom/JpegBaseline.h"
#include "dicom/ResultCodes.h"

namespace lumora {

static_assert(sizeof(JSAMPLE) == 2, "the 12-bit library keeps samples in 16 bits");

#define LUMORA_IJG_ENTRY DecodeJpeg12Stream
#include "dicom/IjgDecode.inc"

}  // namespace lumora
