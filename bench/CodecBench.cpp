// What each tile encoder costs and gives on the tiles of a photograph: CPU milliseconds to encode and to
// decode a tile, bytes per tile and PSNR against the source pixels, for JPEG with 4:2:0 and 4:4:4 chroma
// and WebP at each of libwebp's methods (0 fastest to 6 smallest; tiles are written with the one marked).
//   pyratile_codec_bench SOURCE [QUALITY]
// SOURCE is an 8-bit RGB image such as pyratile_bench_source writes; its top-left 1024 x 1024 pixels are
// cut into 256 x 256 tiles. QUALITY defaults to 90, the benchmarks' runs' quality.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchClock.h"
#include "bench/BenchHost.h"
#include "bench/PyramidQuality.h"
#include "imaging/TileCodec.h"
#include "source/VelmarManager.h"

namespace {

using namespace pyratile;

constexpr uint32_t kTile = 256;

// The tiles of the source's top-left corner, as far as it reaches up to 4 x 4 tiles.
std::vector<RgbImage> ReadTiles(const std::string& path) {
  bench::BenchHost host;
  TVelmar source;
  source.Info.FileName = path;
  source.ProbeKind(SourceKindOf(path), host);
  if (!source.Info.Valid || source.Info.Channels != 3 || source.Info.BitsPerChannel != 8 ||
      !source.OpenInFile(path, host)) {
    std::fprintf(stderr, "%s is no 8-bit RGB source\n", path.c_str());
    std::exit(1);
  }
  const uint32_t columns = std::min(source.Info.Width / kTile, 4u), rows = std::min(source.Info.Height / kTile, 4u);
  std::vector<RgbImage> tiles(std::size_t{columns} * rows, MakeCanvas(kTile, kTile));
  for (uint32_t y = 0; y < rows * kTile; ++y) {
    source.ReadNextRow(int32_t(y));
    for (uint32_t column = 0; column < columns; ++column)
      std::copy_n(source.RowBuffer() + std::size_t{column} * kTile * 3, kTile * 3,
                  tiles[(y / kTile) * columns + column].Row(y % kTile));
  }
  source.CloseInFile();
  return tiles;
}

double Psnr(const std::vector<RgbImage>& originals, const std::vector<RgbImage>& decoded) {
  quality::ErrorSum error;
  for (std::size_t t = 0; t < originals.size(); ++t) {
    for (std::size_t i = 0; i < originals[t].Pixels.size(); ++i) {
      const double difference = double(originals[t].Pixels[i]) - decoded[t].Pixels[i];
      error.Squares += difference * difference;
    }
    error.Samples += originals[t].Pixels.size();
  }
  return error.Psnr();
}

struct Result {
  double EncodeMs, DecodeMs, Bytes, Psnr;
};

Result Measure(const std::vector<RgbImage>& tiles, const std::string& folder, TileFormat format,
               const std::function<void(const RgbImage&, const std::string&)>& save) {
  std::vector<std::string> paths;
  for (std::size_t t = 0; t < tiles.size(); ++t)
    paths.push_back(folder + "/" + std::to_string(t) + std::string(TileExtension(format)));
  const double encode = bench::CpuSecondsPerCall([&] {
    for (std::size_t t = 0; t < tiles.size(); ++t) save(tiles[t], paths[t]);
  });
  TileDecoder decoder;
  std::vector<RgbImage> decoded(tiles.size(), MakeCanvas(kTile, kTile));
  const double decode = bench::CpuSecondsPerCall([&] {
    for (std::size_t t = 0; t < tiles.size(); ++t) {
      decoder.Open(paths[t], format);
      decoder.DecodeInto(decoded[t], 0, 0);
    }
  });
  double bytes = 0;
  for (const std::string& path : paths) bytes += double(std::filesystem::file_size(path));
  const double count = double(tiles.size());
  return {encode * 1e3 / count, decode * 1e3 / count, bytes / count, Psnr(tiles, decoded)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s SOURCE [QUALITY]\n", argv[0]);
    return 2;
  }
  const int quality = argc == 3 ? std::atoi(argv[2]) : 90;
  const std::vector<RgbImage> tiles = ReadTiles(argv[1]);
  const std::string folder = (std::filesystem::temp_directory_path() / "pyratile-codec-bench").string();
  std::filesystem::create_directories(folder);

  std::printf("%zu tiles of %u x %u, quality %d\n", tiles.size(), kTile, kTile, quality);
  std::printf("%-14s %10s %10s %10s %8s %9s %9s\n", "codec", "encode_ms", "decode_ms", "bytes", "PSNR_dB", "time/jpeg",
              "size/jpeg");
  Result jpeg{};
  const auto print = [&](const std::string& name, const Result& result) {
    std::printf("%-14s %10.3f %10.3f %10.0f %8.2f %9.2f %9.2f\n", name.c_str(), result.EncodeMs, result.DecodeMs,
                result.Bytes, result.Psnr, result.EncodeMs / jpeg.EncodeMs, result.Bytes / jpeg.Bytes);
  };
  JpegEncoder jpegEncoder;
  for (const Chroma chroma : {Chroma::Subsampled420, Chroma::Full444}) {
    const Result result = Measure(tiles, folder, TileFormat::Jpeg, [&](const RgbImage& tile, const std::string& path) {
      jpegEncoder.Save(tile, path, quality, chroma);
    });
    if (chroma == Chroma::Subsampled420) jpeg = result;
    print(chroma == Chroma::Subsampled420 ? "jpeg 4:2:0" : "jpeg 4:4:4", result);
  }
  for (int method = 0; method <= 6; ++method) {
    WebpEncoder encoder(method);
    const Result result = Measure(tiles, folder, TileFormat::Webp, [&](const RgbImage& tile, const std::string& path) {
      encoder.Save(tile, path, quality);
    });
    print("webp m" + std::to_string(method) + (method == WebpEncoder::kTileMethod ? " *" : ""), result);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
