#include "net/StorageClasses.h"

#include <iterator>

namespace lumora::dimse {

namespace {

constexpr std::string_view kCommon[] = {
    "1.2.840.10008.5.1.4.1.1.1",         // computed radiography
    "1.2.840.10008.5.1.4.1.1.1.1",       // digital X-ray, presentation
    "1.2.840.10008.5.1.4.1.1.1.1.1",     // digital X-ray, processing
    "1.2.840.10008.5.1.4.1.1.1.2",       // digital mammography, presentation
    "1.2.840.10008.5.1.4.1.1.1.2.1",     // digital mammography, processing
    "1.2.840.10008.5.1.4.1.1.1.3",       // digital intra-oral X-ray, presentation
    "1.2.840.10008.5.1.4.1.1.1.3.1",     // digital intra-oral X-ray, processing
    "1.2.840.10008.5.1.4.1.1.2",         // CT
    "1.2.840.10008.5.1.4.1.1.2.1",       // enhanced CT
    "1.2.840.10008.5.1.4.1.1.2.2",       // legacy converted enhanced CT
    "1.2.840.10008.5.1.4.1.1.3.1",       // ultrasound multi-frame
    "1.2.840.10008.5.1.4.1.1.4",         // MR
    "1.2.840.10008.5.1.4.1.1.4.1",       // enhanced MR
    "1.2.840.10008.5.1.4.1.1.4.2",       // MR spectroscopy
    "1.2.840.10008.5.1.4.1.1.4.3",       // enhanced MR colour
    "1.2.840.10008.5.1.4.1.1.4.4",       // legacy converted enhanced MR
    "1.2.840.10008.5.1.4.1.1.6.1",       // ultrasound
    "1.2.840.10008.5.1.4.1.1.6.2",       // enhanced ultrasound volume
    "1.2.840.10008.5.1.4.1.1.7",         // secondary capture
    "1.2.840.10008.5.1.4.1.1.7.1",       // multi-frame single bit SC
    "1.2.840.10008.5.1.4.1.1.7.2",       // multi-frame grey byte SC
    "1.2.840.10008.5.1.4.1.1.7.3",       // multi-frame grey word SC
    "1.2.840.10008.5.1.4.1.1.7.4",       // multi-frame true colour SC
    "1.2.840.10008.5.1.4.1.1.9.1.1",     // 12-lead ECG
    "1.2.840.10008.5.1.4.1.1.9.1.2",     // general ECG
    "1.2.840.10008.5.1.4.1.1.9.1.3",     // ambulatory ECG
    "1.2.840.10008.5.1.4.1.1.9.2.1",     // haemodynamic waveform
    "1.2.840.10008.5.1.4.1.1.9.3.1",     // cardiac electrophysiology waveform
    "1.2.840.10008.5.1.4.1.1.9.4.1",     // basic voice audio
    "1.2.840.10008.5.1.4.1.1.11.1",      // grayscale softcopy presentation state
    "1.2.840.10008.5.1.4.1.1.11.2",      // colour softcopy presentation state
    "1.2.840.10008.5.1.4.1.1.11.3",      // pseudo-colour softcopy presentation state
    "1.2.840.10008.5.1.4.1.1.11.4",      // blending softcopy presentation state
    "1.2.840.10008.5.1.4.1.1.12.1",      // X-ray angiography
    "1.2.840.10008.5.1.4.1.1.12.1.1",    // enhanced X-ray angiography
    "1.2.840.10008.5.1.4.1.1.12.2",      // X-ray radiofluoroscopy
    "1.2.840.10008.5.1.4.1.1.12.2.1",    // enhanced X-ray radiofluoroscopy
    "1.2.840.10008.5.1.4.1.1.13.1.1",    // X-ray 3D angiography
    "1.2.840.10008.5.1.4.1.1.13.1.2",    // X-ray 3D craniofacial
    "1.2.840.10008.5.1.4.1.1.13.1.3",    // breast tomosynthesis
    "1.2.840.10008.5.1.4.1.1.14.1",      // IVOCT, presentation
    "1.2.840.10008.5.1.4.1.1.14.2",      // IVOCT, processing
    "1.2.840.10008.5.1.4.1.1.20",        // nuclear medicine
    "1.2.840.10008.5.1.4.1.1.30",        // parametric map
    "1.2.840.10008.5.1.4.1.1.66",        // raw data
    "1.2.840.10008.5.1.4.1.1.66.1",      // spatial registration
    "1.2.840.10008.5.1.4.1.1.66.2",      // spatial fiducials
    "1.2.840.10008.5.1.4.1.1.66.3",      // deformable spatial registration
    "1.2.840.10008.5.1.4.1.1.66.4",      // segmentation
    "1.2.840.10008.5.1.4.1.1.66.5",      // surface segmentation
    "1.2.840.10008.5.1.4.1.1.77.1.1",    // VL endoscopic
    "1.2.840.10008.5.1.4.1.1.77.1.1.1",  // video endoscopic
    "1.2.840.10008.5.1.4.1.1.77.1.2",    // VL microscopic
    "1.2.840.10008.5.1.4.1.1.77.1.2.1",  // video microscopic
    "1.2.840.10008.5.1.4.1.1.77.1.4",    // VL photographic
    "1.2.840.10008.5.1.4.1.1.77.1.4.1",  // video photographic
    "1.2.840.10008.5.1.4.1.1.77.1.5.1",  // ophthalmic photography 8 bit
    "1.2.840.10008.5.1.4.1.1.77.1.5.2",  // ophthalmic photography 16 bit
    "1.2.840.10008.5.1.4.1.1.77.1.5.4",  // ophthalmic tomography
    "1.2.840.10008.5.1.4.1.1.77.1.6",    // VL whole slide microscopy
    "1.2.840.10008.5.1.4.1.1.88.11",     // basic text SR
    "1.2.840.10008.5.1.4.1.1.88.22",     // enhanced SR
    "1.2.840.10008.5.1.4.1.1.88.33",     // comprehensive SR
    "1.2.840.10008.5.1.4.1.1.88.34",     // comprehensive 3D SR
    "1.2.840.10008.5.1.4.1.1.88.59",     // key object selection
    "1.2.840.10008.5.1.4.1.1.88.67",     // X-ray radiation dose SR
    "1.2.840.10008.5.1.4.1.1.104.1",     // encapsulated PDF
    "1.2.840.10008.5.1.4.1.1.128",       // PET
    "1.2.840.10008.5.1.4.1.1.130",       // enhanced PET
    "1.2.840.10008.5.1.4.1.1.481.1",     // RT image
    "1.2.840.10008.5.1.4.1.1.481.2",     // RT dose
    "1.2.840.10008.5.1.4.1.1.481.3",     // RT structure set
};

}  // namespace

std::span<const std::string_view> CommonStorageClasses() {
  return kCommon;
}

bool IsStorageClass(std::string_view uid) {
  static constexpr std::string_view kStorage = "1.2.840.10008.5.1.4.1.1.";
  return uid.substr(0, kStorage.size()) == kStorage;
}

}  // namespace lumora::dimse
