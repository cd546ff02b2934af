#pragma once
// JPEG files through libjpeg-turbo. Errors from libjpeg never end the process: they become ImagingError.

#include <string>

#include "imaging/Image.h"

namespace pyratile {

// The image in the file; empty when the file is missing or is not a JPEG. Throws ImagingError,
// naming the file, when a JPEG fails to decode.
RgbImage LoadJpeg(const std::string& path);

// Baseline JFIF, three components, libjpeg's quality scaling with baseline tables forced, replacing
// any file of that name. An empty image writes nothing. Throws ImagingError naming the file and the
// system's reason when it cannot be written.
void SaveJpeg(const RgbImage& image, const std::string& path, int quality);

}  // namespace pyratile
