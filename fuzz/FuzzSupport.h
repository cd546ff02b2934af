#pragma once
// What every fuzz target shares: the engine reads files, so each input is written to a scratch file
// of this process first, and the engine's messages go nowhere.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "source/UserPrompts.h"
#include "source/VelmarManager.h"

namespace pyratile::fuzzing {

class DiscardingSink : public MessageSink {
 public:
  void ShowMessage(const std::string&) override {}
};

// A folder of this process's own, in memory when the system has a tmpfs for it.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::path(tmp ? tmp : "/tmp");
    const fs::path path = base / ("pyratile-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path.string() + "/";
  }();
  return folder;
}

// Writes the input to a file of that name in the scratch folder and returns its path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, std::size_t size) {
  const std::string path = ScratchFolder() + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
  return path;
}

// Checks what a probe accepted, then opens the source and reads its rows from the first on, as a run
// does, up to a budget that keeps each input quick without steering the reader. Traps when the
// description is impossible or the rows disagree with it.
// threads: how many may decode the rows ahead, as a run's -j.
inline void CheckAndStream(TVelmar& source, DiscardingSink& messages, unsigned threads = 1) {
  const TFileInfo& info = source.Info;
  if (!info.Valid) return;
  if (info.Width == 0 || info.Height == 0 || info.Channels == 0 || info.BitsPerChannel == 0 || info.BytesPerPixel == 0)
    __builtin_trap();
  // A TIFF that libtiff converts describes its file's samples but delivers 8-bit RGBA.
  if (info.Kind != skTiff && info.BytesPerPixel != info.Channels * info.BitsPerChannel / 8) __builtin_trap();
  // The window's limits, then this harness's own for one row.
  if (info.Width > kLargestSourceSide || info.Height > kLargestSourceSide) return;
  constexpr uint64_t kBudget = uint64_t{64} << 20;
  const uint64_t rowBytes = uint64_t{info.Width} * info.BytesPerPixel;
  if (rowBytes > kBudget) return;
  if (!source.OpenInFile(info.FileName, messages, threads)) return;
  const RowLayout& layout = source.Layout();
  if (layout.Width != info.Width || layout.Height != info.Height || layout.PixelBytes() != info.BytesPerPixel)
    __builtin_trap();
  const uint64_t rows = std::min<uint64_t>(info.Height, kBudget / rowBytes + 1);
  for (uint32_t row = 0; row < rows; ++row) {
    const int32_t got = source.ReadNextRow(static_cast<int32_t>(row));
    if (got < 0 || got > info.RowSize) __builtin_trap();
    if (got < info.RowSize) break;
  }
  source.CloseInFile();
}

// Probes the input as a file of that name (its extension chooses the probe), then streams what it accepts.
inline void ProbeAndStream(const std::string& name, const uint8_t* data, std::size_t size) {
  DiscardingSink messages;
  TVelmar source;
  source.Info.FileName = WriteInput(name, data, size);
  source.ProbeKind(SourceKindOf(name), messages);
  // Inputs of odd sizes are decoded ahead on threads, where the format allows, the others on this one.
  CheckAndStream(source, messages, size % 2 == 1 ? 3 : 1);
}

}  // namespace pyratile::fuzzing
