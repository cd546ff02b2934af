#pragma once
// What every fuzz target shares: the engine reads files, so each input is written to a scratch file
// of this process first, and the engine's messages go nowhere.

#include <unistd.h>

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

// Probes the input as a file of that name (its extension chooses the probe), then reads every row of a
// source the probe accepts, as a run does. Traps when the description and the rows disagree.
inline void ProbeAndStream(const std::string& name, const uint8_t* data, std::size_t size) {
  DiscardingSink messages;
  TVelmar source;
  source.Info.FileName = WriteInput(name, data, size);
  source.ProbeKind(SourceKindOf(name), messages);
  if (!source.Info.Valid) return;
  const TFileInfo& info = source.Info;
  if ((info.BitsPerChannel != 8 && info.BitsPerChannel != 16 && info.BitsPerChannel != 32) ||
      info.BytesPerPixel != info.Channels * info.BitsPerChannel / 8)
    __builtin_trap();

  // Headers may claim any size; keep each input quick without steering the reader.
  if (uint64_t{info.Width} * info.Height > (uint64_t{1} << 22)) return;
  if (!source.OpenInFile(info.FileName, messages)) return;
  for (uint32_t row = 0; row < info.Height; ++row) {
    const int32_t got = source.ReadNextRow(static_cast<int32_t>(row));
    if (got != 0 && got != info.RowSize) __builtin_trap();
    if (got == 0) break;
  }
  source.CloseInFile();
}

}  // namespace pyratile::fuzzing
