/*
 * Walks the directories of a TIFF in file order and copies each into a TiffLevel, collected in
 * TiffLevels. Messages from libtiff reach NoteComplaint through handlers tied to this one open
 * file, and land in the same result. A file that can't be opened gives no levels and one complaint
 * that says so, so callers should look at Complaints as well as Levels.
 */
#pragma once
// Reads a pyramidal TIFF back through libtiff as a server does: every directory's tags, its pixels
// decoded to RGB, and every warning or error libtiff gave on the way.

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/Image.h"

namespace pyratile::testing {

// The field types must match what libtiff writes for each tag, because TIFFGetField is variadic
// and stores through bare pointers. A tag that is absent and read without defaults leaves its
// field at 0.
struct TiffLevel {
  uint32_t SubfileType = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t TileWidth = 0;
  uint32_t TileHeight = 0;
  uint16_t Compression = 0;
  uint16_t Photometric = 0;
  uint16_t SamplingX = 0;
  uint16_t SamplingY = 0;
  std::vector<uint8_t> IccProfile;
  float XResolution = 0;
  float YResolution = 0;
  uint16_t ResolutionUnit = 0;
  RgbImage Pixels;  // the level whole, decoded
};

struct TiffLevels {
  bool BigTiff = false;
  std::vector<TiffLevel> Levels;
  std::vector<std::string> Complaints;  // libtiff's warnings and errors
};

// user is the Complaints vector given when the handlers were set. Messages longer than 511
// characters are cut. Returning 1 marks the message as handled, so libtiff doesn't pass it on to
// its global handler.
inline int NoteComplaint(TIFF*, void* user, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<std::vector<std::string>*>(user)->push_back(std::string(module ? module : "") + ": " + text);
  return 1;
}

inline TiffLevels ReadTiffLevels(const std::string& path) {
  TiffLevels read;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, NoteComplaint, &read.Complaints);
  // The handlers keep a pointer into read, which therefore has to stay in place until TIFFClose.
  TIFFOpenOptionsSetWarningHandlerExtR(options, NoteComplaint, &read.Complaints);
  TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) {
    read.Complaints.push_back("cannot open " + path);
    return read;
  }
  read.BigTiff = TIFFIsBigTIFF(tiff);
  // Opening has already loaded the first directory, so the body runs before the first
  // TIFFReadDirectory.
  do {
    TiffLevel level;
    TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &level.SubfileType);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &level.Width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &level.Height);
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &level.TileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &level.TileHeight);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &level.Compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &level.Photometric);
    // The defaulted call fills in libtiff's default when the tag is absent, so these two don't
    // stay 0.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &level.SamplingX, &level.SamplingY);
    uint32_t iccSize = 0;
    void* icc = nullptr;
    // The profile's memory belongs to libtiff and lasts only while this directory is current,
    // hence the copy.
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1)
      level.IccProfile.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccSize);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &level.XResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &level.YResolution);
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &level.ResolutionUnit);
    // libtiff's JPEG codec turns YCbCr into RGB itself in this mode, as servers read such tiles.
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Strip-based directories have no tile size and keep an empty Pixels.
    if (level.TileWidth > 0 && level.TileHeight > 0 && level.Width > 0 && level.Height > 0) {
      level.Pixels = MakeCanvas(level.Width, level.Height);
      // Sized for three 8-bit samples per pixel, interleaved.
      std::vector<uint8_t> tile(std::size_t{level.TileWidth} * level.TileHeight * 3);
      for (uint32_t y = 0; y < level.Height; y += level.TileHeight)
        for (uint32_t x = 0; x < level.Width; x += level.TileWidth) {
          // A tile that fails to decode leaves its area of the canvas untouched, and reading goes
          // on with the next one.
          if (TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, 0), tile.data(),
                                  static_cast<tmsize_t>(tile.size())) < 0)
            continue;
          // Edge tiles are stored at full size, so the copy stops at the level's border: 300
          // pixels under 256-pixel tiles take 44 columns from the second tile.
          for (uint32_t row = 0; row < level.TileHeight && y + row < level.Height; ++row)
            for (uint32_t column = 0; column < level.TileWidth && x + column < level.Width; ++column)
              for (int c = 0; c < 3; ++c)
                level.Pixels.Row(y + row)[(x + column) * 3 + c] =
                    tile[(std::size_t{row} * level.TileWidth + column) * 3 + c];
        }
    }
    read.Levels.push_back(std::move(level));
  } while (TIFFReadDirectory(tiff) == 1);
  TIFFClose(tiff);
  return read;
}

}  // namespace pyratile::testing
