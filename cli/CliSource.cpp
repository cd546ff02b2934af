/*
 * Picks a probe by the kind of the source's file name, lets it describe the source in source.Info,
 * then applies the orientation option and the size limit to what it found. A raw source must first
 * pass a comparison of the given dimensions with the file's size. BadUsage reports raw options
 * that are absent or do not fit; Refused reports a source whose Info is not valid.
 */
#include "cli/CliSource.h"

#include "source/RawReader.h"
#include "source/VelmarUtils.h"

namespace pyratile::cli {

namespace {

// The dialog only closes when width x height is exactly the pixel count the file holds.
SourceCheck ProbeRawSource(const CliOptions& options, TVelmar& source, MessageSink& messages) {
  if (!options.RawSize) {
    messages.ShowMessage("A .raw source has no header: give its dimensions with --raw-size WIDTHxHEIGHT");
    return SourceCheck::BadUsage;
  }
  const auto [width, height] = *options.RawSize;
  const bool eightBit = options.RawBits == 8;
  const int64_t fileSize = GetFileSize64(source.Info.FileName);
  // A pixel takes 3 bytes at 8 bits and 6 otherwise, so 5000x2000 needs 30,000,000 or 60,000,000
  // bytes.
  const int64_t pixelCount = fileSize / (eightBit ? 3 : 6);
  // Widened before multiplying: the product of two 32-bit sides can overflow an int.
  if (int64_t{width} * height != pixelCount) {
    messages.ShowMessage("--raw-size " + RawSizeMismatch(width, height, fileSize, options.RawBits));
    return SourceCheck::BadUsage;
  }
  KnownRawDimensions answer({width, height, eightBit});
  source.ProbeRaw(answer, messages, 0, 0);
  return SourceCheck::Accepted;
}

}  // namespace

SourceCheck ProbeSource(const CliOptions& options, TVelmar& source, MessageSink& messages) {
  const TSourceKind kind = SourceKindOf(source.Info.FileName);
  if (kind == skRaw) {
    if (ProbeRawSource(options, source, messages) == SourceCheck::BadUsage) return SourceCheck::BadUsage;
  } else if (kind == skNone) {
    messages.ShowMessage(UnsupportedSourceMessage(source.Info.FileName));
    source.Info.Valid = false;
    return SourceCheck::Refused;
  } else {
    source.ProbeKind(kind, messages);
  }
  TFileInfo& info = source.Info;
  // Comes after the probe, so that it replaces whatever orientation the probe stored.
  if (options.KeepOrientation) info.Orientation = kUpright;
  if (info.Valid && (info.Width > kLargestSourceSide || info.Height > kLargestSourceSide)) {
    messages.ShowMessage("Image dimensions exceed internal limits");
    info.Valid = false;
  }
  return info.Valid ? SourceCheck::Accepted : SourceCheck::Refused;
}

}  // namespace pyratile::cli
