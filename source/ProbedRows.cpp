/*
 * Both entry points open a reader through the format's RowOpener and copy its layout into a
 * TFileInfo. The probe drops its reader once the rows are described; the later open makes a fresh
 * one, still before row 0, and compares width, height, bits and channels with the probe's result.
 */
#include "source/ProbedRows.h"

#include <new>

#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kChanged = "The file has changed since it was chosen: choose it again";
constexpr const char* kNoMemory = "Velmar.OpenInFile : No enough memory";

// Running out of memory becomes an ordinary refusal, so callers need only test Reader for null.
OpenedRows OpenOrRefuse(RowOpener open, const std::string& path) {
  try {
    return open(path);
  } catch (const std::bad_alloc&) {
    return {nullptr, kNoMemory};
  }
}

void DescribeRows(const RowLayout& layout, TFileInfo& info) {
  info.Width = layout.Width;
  info.Height = layout.Height;
  // Three U16 samples give 2 * 8 = 16 bits and 3 * 2 = 6 bytes per pixel.
  info.BitsPerChannel = static_cast<uint8_t>(SampleBytes(layout.Sample) * 8);
  info.Channels = layout.SamplesPerPixel;
  info.BytesPerPixel = static_cast<uint8_t>(layout.PixelBytes());
  info.Orientation = layout.Orientation;
}

}  // namespace

void ProbeByOpening(TFileInfo& info, TSourceKind kind, RowOpener open, MessageSink& messages) {
  info.Valid = false;
  info.FileSize = GetFileSize64(info.FileName);
  info.Kind = kind;
  const OpenedRows opened = OpenOrRefuse(open, info.FileName);
  if (!opened.Reader) {
    messages.ShowMessage(opened.Problem);
    return;
  }
  DescribeRows(opened.Reader->Layout(), info);
  info.Valid = true;
}

std::unique_ptr<RowReader> OpenAsProbed(const TFileInfo& info, const std::string& path, RowOpener open,
                                        MessageSink& messages) {
  OpenedRows opened = OpenOrRefuse(open, path);
  if (!opened.Reader) {
    messages.ShowMessage(opened.Problem);
    return nullptr;
  }
  TFileInfo now = info;
  DescribeRows(opened.Reader->Layout(), now);
  if (now.Width != info.Width || now.Height != info.Height || now.BitsPerChannel != info.BitsPerChannel ||
      now.Channels != info.Channels) {
    messages.ShowMessage(kChanged);
    return nullptr;
  }
  // Reader is a member, not a local, so returning it without std::move would not compile.
  return std::move(opened.Reader);
}

}  // namespace pyratile
