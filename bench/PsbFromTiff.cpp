// Writes the pixels of an 8-bit RGB TIFF as a PSB whose merged image is 16-bit (v * 257) and RLE-compressed,
// as Photoshop saves large documents: the same image in the format pyratile streams channel by channel.
// ImageMagick refuses images of this size under Debian's default policy, hence this writer.
//   pyratile_psb_from_tiff INPUT.tif OUTPUT.psb
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void Put(std::FILE* file, uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) std::fputc(int(value >> shift & 0xFF), file);
}

// PackBits: runs of three or more equal bytes as a repeat, everything else as literals of up to 128 bytes.
void Pack(const std::vector<uint8_t>& row, std::vector<uint8_t>& packed) {
  packed.clear();
  std::size_t i = 0;
  while (i < row.size()) {
    std::size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      packed.push_back(uint8_t(257 - run));
      packed.push_back(row[i]);
      i += run;
      continue;
    }
    std::size_t literal = 0;
    while (i + literal < row.size() && literal < 128 &&
           !(i + literal + 2 < row.size() && row[i + literal] == row[i + literal + 1] &&
             row[i + literal] == row[i + literal + 2]))
      ++literal;
    packed.push_back(uint8_t(literal - 1));
    packed.insert(packed.end(), row.begin() + long(i), row.begin() + long(i + literal));
    i += literal;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT.tif OUTPUT.psb\n", argv[0]);
    return 2;
  }
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(argv[1], "r"), TIFFClose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(argv[2], "wb"), std::fclose);
  if (!tiff || !out) return 1;
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (bits != 8 || samples != 3) {
    std::fprintf(stderr, "the TIFF must hold 8-bit RGB\n");
    return 1;
  }
  std::FILE* file = out.get();
  std::fwrite("8BPS", 1, 4, file);
  Put(file, 2, 2);  // version: PSB
  Put(file, 0, 6);
  Put(file, 3, 2);
  Put(file, height, 4);
  Put(file, width, 4);
  Put(file, 16, 2);
  Put(file, 3, 2);  // RGB
  Put(file, 0, 4);  // colour mode data
  Put(file, 0, 4);  // image resources
  Put(file, 0, 8);  // layers and masks
  Put(file, 1, 2);  // RLE
  const long countsAt = std::ftell(file);
  std::vector<uint32_t> counts(std::size_t{height} * 3);
  std::fseek(file, long(counts.size() * 4), SEEK_CUR);

  // The channels one after the other, each read from the TIFF afresh.
  std::vector<uint8_t> pixels(std::size_t{width} * 3), channel(std::size_t{width} * 2), packed;
  for (std::size_t c = 0; c < 3; ++c) {
    for (uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tiff.get(), pixels.data(), y, 0) != 1) return 1;
      for (uint32_t x = 0; x < width; ++x) channel[2 * x] = channel[2 * x + 1] = pixels[3 * x + c];
      Pack(channel, packed);
      counts[c * height + y] = uint32_t(packed.size());
      std::fwrite(packed.data(), 1, packed.size(), file);
    }
  }
  std::fseek(file, countsAt, SEEK_SET);
  for (const uint32_t count : counts) Put(file, count, 4);
  return std::ferror(file) ? 1 : 0;
}
