// The JPEG floor of a pyramid: the least time any tiler needs for it on this machine. Every tile is
// encoded once, and a tiler that builds each smaller level from the tiles of the level above decodes
// every tile but the top one once, so its floor is one decode and one encode of each tile of a finished
// pyramid (the top one's decode costs next to nothing), from memory, on all cores, with nothing else:
// no source, no scaling, no files. A tiler that halves the pixels it already holds decodes nothing:
// its floor, --encode-only, is one encode of each tile. Any tiler also reads its source and writes its
// tiles to files: --with-files SOURCE adds both to the encode-only floor, reading SOURCE once, a MiB at
// a time, and writing every tile as the tiler writes it (a file whole or not at all), to a scratch
// folder beside the pyramid's that is removed afterwards.
//   pyratile_floor_bench [--encode-only [--with-files SOURCE]] PYRAMID_FOLDER QUALITY [THREADS]
// Reads every .jpg below the folder into memory first (with --encode-only, decodes them all too), then
// prints "seconds tiles megapixels" and the decode and encode rates on standard output. THREADS 0 (the
// default) is one per core.
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

#include "files/AtomicFile.h"
#include "files/UniqueFd.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct ErrorTrap {
  jpeg_error_mgr Manager;  // first member: libjpeg hands us a pointer to it
  std::jmp_buf Jump;
};

[[noreturn]] void TrapError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->Jump, 1); }

// One decompressor and one compressor per thread, set up as the tiler sets up its own: libjpeg's
// defaults, quality scaling with baseline tables, whole MCU rows per call.
class Coder {
 public:
  Coder() {
    jpeg_std_error(&trap_.Manager);
    trap_.Manager.error_exit = TrapError;
    decoder_.err = &trap_.Manager;
    encoder_.err = &trap_.Manager;
    jpeg_create_decompress(&decoder_);
    jpeg_create_compress(&encoder_);
  }
  ~Coder() {
    jpeg_destroy_decompress(&decoder_);
    jpeg_destroy_compress(&encoder_);
  }
  Coder(const Coder&) = delete;
  Coder& operator=(const Coder&) = delete;

  // Decodes file into pixels; returns the pixel count, or 0 when libjpeg fails.
  std::size_t Decode(const Bytes& file, Bytes& pixels, unsigned& width, unsigned& height) {
    if (setjmp(trap_.Jump)) {
      jpeg_abort_decompress(&decoder_);
      return 0;
    }
    jpeg_mem_src(&decoder_, file.data(), file.size());
    jpeg_read_header(&decoder_, TRUE);
    decoder_.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder_);
    width = decoder_.output_width;
    height = decoder_.output_height;
    pixels.resize(std::size_t{width} * height * 3);
    while (decoder_.output_scanline < height) {
      JSAMPROW rows[16];
      const unsigned count = std::min(16u, height - decoder_.output_scanline);
      for (unsigned i = 0; i < count; ++i) rows[i] = pixels.data() + (decoder_.output_scanline + i) * width * 3;
      jpeg_read_scanlines(&decoder_, rows, count);
    }
    jpeg_finish_decompress(&decoder_);
    return std::size_t{width} * height;
  }

  // Encodes pixels into out; false when libjpeg fails.
  bool Encode(const Bytes& pixels, unsigned width, unsigned height, int quality, Bytes& out) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(trap_.Jump)) {
      jpeg_abort_compress(&encoder_);
      std::free(buffer);
      return false;
    }
    jpeg_mem_dest(&encoder_, &buffer, &size);
    encoder_.image_width = width;
    encoder_.image_height = height;
    encoder_.input_components = 3;
    encoder_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder_);
    jpeg_set_quality(&encoder_, quality, TRUE);
    jpeg_start_compress(&encoder_, TRUE);
    while (encoder_.next_scanline < height) {
      JSAMPROW rows[16];
      const unsigned count = std::min(16u, height - encoder_.next_scanline);
      for (unsigned i = 0; i < count; ++i)
        rows[i] = const_cast<unsigned char*>(pixels.data()) + (encoder_.next_scanline + i) * width * 3;
      jpeg_write_scanlines(&encoder_, rows, count);
    }
    jpeg_finish_compress(&encoder_);
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
  }

 private:
  ErrorTrap trap_;
  jpeg_decompress_struct decoder_{};
  jpeg_compress_struct encoder_{};
};

struct TileFile {
  std::filesystem::path Path;  // below the pyramid's folder
  Bytes Jpeg;
};

std::vector<TileFile> ReadTiles(const std::filesystem::path& folder) {
  std::vector<TileFile> tiles;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".jpg") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    tiles.push_back({entry.path().lexically_relative(folder),
                     Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())});
  }
  return tiles;
}

// The source read once and the tiles' files for --with-files: a fresh scratch folder with the pyramid's
// subfolders, removed with this.
class FilesFloor {
 public:
  FilesFloor(const std::string& source, const std::filesystem::path& pyramid, const std::vector<TileFile>& tiles)
      : source_(::open(source.c_str(), O_RDONLY | O_CLOEXEC)), scratch_(pyramid.string() + ".files-floor") {
    if (!source_.IsOpen()) throw std::runtime_error("cannot open " + source);
    struct stat info {};
    ::fstat(source_.Get(), &info);
    chunks_ = (static_cast<std::size_t>(info.st_size) + kChunk - 1) / kChunk;
    std::filesystem::remove_all(scratch_);
    for (const TileFile& tile : tiles) std::filesystem::create_directories(scratch_ / tile.Path.parent_path());
  }
  ~FilesFloor() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
  FilesFloor(const FilesFloor&) = delete;
  FilesFloor& operator=(const FilesFloor&) = delete;

  std::size_t Chunks() const { return chunks_; }
  double SourceMegabytes() const { return static_cast<double>(chunks_ * kChunk) / 1e6; }

  bool ReadChunk(std::size_t i) const {
    thread_local Bytes buffer(kChunk);
    return ::pread(source_.Get(), buffer.data(), kChunk, static_cast<off_t>(i * kChunk)) >= 0;
  }
  bool Write(const TileFile& tile, const Bytes& jpeg) const {
    const std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    return !pyratile::WriteFileAtomically((scratch_ / tile.Path).string(), bytes);
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  pyratile::UniqueFd source_;
  std::filesystem::path scratch_;
  std::size_t chunks_ = 0;
};

struct WorkerTotals {
  double DecodeSeconds = 0;
  double EncodeSeconds = 0;
  std::size_t Pixels = 0;
  bool Failed = false;
};

// Runs work(coder, i, totals) for every i below count on `threads` threads, each with its own coder and
// totals; returns the wall seconds and the totals summed.
template <typename Work>
std::pair<double, WorkerTotals> OnAllThreads(unsigned threads, std::size_t count, Work work) {
  std::atomic<std::size_t> next{0};
  std::vector<WorkerTotals> totals(threads);
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (unsigned worker = 0; worker < threads; ++worker) {
    workers.emplace_back([&, worker] {
      Coder coder;
      for (std::size_t i = next++; i < count; i = next++) work(coder, i, totals[worker]);
    });
  }
  for (auto& worker : workers) worker.join();
  const double seconds = SecondsSince(start);
  WorkerTotals sum;
  for (const WorkerTotals& t : totals) {
    sum.DecodeSeconds += t.DecodeSeconds;
    sum.EncodeSeconds += t.EncodeSeconds;
    sum.Pixels += t.Pixels;
    sum.Failed |= t.Failed;
  }
  return {seconds, sum};
}

struct Pixels {
  Bytes Rgb;
  unsigned Width = 0;
  unsigned Height = 0;
};

// Encodes one tile's pixels, adding the time and pixels to mine.
void TimedEncode(Coder& coder, const Pixels& tile, int quality, Bytes& encoded, WorkerTotals& mine) {
  const auto start = Clock::now();
  mine.Failed |= !coder.Encode(tile.Rgb, tile.Width, tile.Height, quality, encoded);
  mine.EncodeSeconds += SecondsSince(start);
  mine.Pixels += std::size_t{tile.Width} * tile.Height;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  const bool encodeOnly = argc > 1 && std::string(argv[1]) == "--encode-only";
  if (encodeOnly) {
    --argc;
    ++argv;
  }
  std::string withFiles;
  if (encodeOnly && argc > 2 && std::string(argv[1]) == "--with-files") {
    withFiles = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--encode-only [--with-files SOURCE]] PYRAMID_FOLDER QUALITY [THREADS]\n", program);
    return 2;
  }
  const int quality = std::atoi(argv[2]);
  unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());

  const std::vector<TileFile> tiles = ReadTiles(argv[1]);
  if (tiles.empty()) {
    std::fprintf(stderr, "no .jpg tiles below %s\n", argv[1]);
    return 1;
  }

  double seconds = 0;
  WorkerTotals sum;
  if (encodeOnly) {
    // The pixels of every tile in memory first, as a tiler that halves its pixels holds them.
    std::vector<Pixels> decoded(tiles.size());
    const WorkerTotals decoding =
        OnAllThreads(threads, tiles.size(), [&](Coder& coder, std::size_t i, WorkerTotals& mine) {
          mine.Failed |= coder.Decode(tiles[i].Jpeg, decoded[i].Rgb, decoded[i].Width, decoded[i].Height) == 0;
        }).second;
    sum.Failed = decoding.Failed;
    if (!sum.Failed) {
      std::optional<FilesFloor> files;
      if (!withFiles.empty()) files.emplace(withFiles, argv[1], tiles);
      const std::size_t chunks = files ? files->Chunks() : 0;
      // The source's chunks first, then the tiles, each taken by the next free thread.
      std::tie(seconds, sum) =
          OnAllThreads(threads, chunks + tiles.size(), [&](Coder& coder, std::size_t i, WorkerTotals& mine) {
            if (i < chunks) {
              mine.Failed |= !files->ReadChunk(i);
              return;
            }
            thread_local Bytes encoded;
            const std::size_t tile = i - chunks;
            TimedEncode(coder, decoded[tile], quality, encoded, mine);
            if (files) mine.Failed |= !files->Write(tiles[tile], encoded);
          });
      if (files)
        std::fprintf(stderr, "with %.0f MB of source read and every tile written to a file\n",
                     files->SourceMegabytes());
    }
  } else {
    std::tie(seconds, sum) = OnAllThreads(threads, tiles.size(), [&](Coder& coder, std::size_t i, WorkerTotals& mine) {
      thread_local Pixels pixels;
      thread_local Bytes encoded;
      const auto decodeStart = Clock::now();
      const bool decoded = coder.Decode(tiles[i].Jpeg, pixels.Rgb, pixels.Width, pixels.Height) != 0;
      mine.DecodeSeconds += SecondsSince(decodeStart);
      mine.Failed |= !decoded;
      if (decoded) TimedEncode(coder, pixels, quality, encoded, mine);
    });
  }
  if (sum.Failed) {
    std::fprintf(stderr, "some tiles below %s could not be decoded, encoded or written\n", argv[1]);
    return 1;
  }
  const double megapixels = static_cast<double>(sum.Pixels) / 1e6;
  std::printf("%.3f %zu %.1f\n", seconds, tiles.size(), megapixels);
  if (encodeOnly) {
    std::printf("encode %.1f MP/s per core, %u threads\n", megapixels / sum.EncodeSeconds, threads);
  } else {
    std::printf("decode %.1f MP/s per core, encode %.1f MP/s per core, %u threads\n", megapixels / sum.DecodeSeconds,
                megapixels / sum.EncodeSeconds, threads);
  }
  return 0;
}
