/*
 * Finds the one metadata block in an image file by walking the container's own structure, without
 * decoding pixels. ReadXmpPacket picks the walker by kind: TIFF goes through libtiff, the others
 * read a shared ifstream from its start and hop from block to block. Each walker relies on the
 * stream standing exactly at a block boundary when its loop turns. Damage, absence and refusal all
 * end in an empty string.
 */
#include "source/XmpPacket.h"

#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace pyratile {

namespace {

// No packet is larger: a file that says otherwise is damaged, and nothing is read for it.
constexpr uint32_t kLargestPacket = 64u << 20;

// The most significant byte comes first: 12 34 in hex gives 0x1234. More than 4 bytes would push
// the first ones out of the result.
uint32_t BigEndian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  return value;
}

// A short read counts as failure and leaves the stream failed, so later reads fail too and the
// walkers' loops end.
bool ReadBytes(std::ifstream& in, uint8_t* into, std::size_t count) {
  return count == 0 || bool(in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count)));
}

std::string ReadText(std::ifstream& in, uint32_t length) {
  // Tested before the string is allocated, so a damaged length can't claim gigabytes of memory.
  if (length > kLargestPacket) return {};
  std::string text(length, '\0');
  return ReadBytes(in, reinterpret_cast<uint8_t*>(text.data()), length) ? text : std::string();
}

std::string FromJpeg(std::ifstream& in) {
  static constexpr char kNamespace[] = "http://ns.adobe.com/xap/1.0/";  // with its terminating zero
  uint8_t marker[4];
  if (!ReadBytes(in, marker, 2) || marker[0] != 0xFF || marker[1] != 0xD8) return {};
  while (ReadBytes(in, marker, 4) && marker[0] == 0xFF) {
    const uint8_t kind = marker[1];
    // The stored length counts its own two bytes, hence the length - 2 below and the refusal of
    // anything under 2.
    const uint32_t length = BigEndian(marker + 2, 2);
    if (kind == 0xDA || kind == 0xD9 || length < 2) return {};  // the image data: no more metadata before it
    // Other metadata such as Exif also uses this marker, so the identifier decides. It takes 29
    // bytes with its zero: a stored length of 1031 means 1029 bytes of body and a packet of 1000.
    if (kind == 0xE1 && length - 2 > sizeof kNamespace) {
      std::string segment = ReadText(in, length - 2);
      if (segment.compare(0, sizeof kNamespace, kNamespace, sizeof kNamespace) == 0)
        return segment.substr(sizeof kNamespace);
      // ReadText has already consumed the segment, so seeking as well would skip the next one.
      continue;
    }
    in.seekg(length - 2, std::ios::cur);
  }
  return {};
}

std::string Inflate(const std::string& packed) {
  std::string out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  char chunk[16384];
  int status = Z_OK;
  // Ends at the end of the stream, on an error, or at the size limit. Input that stops early makes
  // inflate report an error once it can get no further.
  while (status == Z_OK && out.size() < kLargestPacket) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  inflateEnd(&z);
  // Only a stream that reached its end counts; partial output is dropped.
  return status == Z_STREAM_END ? out : std::string();
}

std::string FromPng(std::ifstream& in) {
  static constexpr char kKeyword[] = "XML:com.adobe.xmp";  // with its terminating zero
  uint8_t head[8];
  if (!ReadBytes(in, head, 8) || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0) return {};
  while (ReadBytes(in, head, 8)) {
    const uint32_t length = BigEndian(head, 4);
    if (std::memcmp(head + 4, "IEND", 4) == 0) return {};
    // Past the 18 bytes of keyword and zero come the flag and the method, so a longer chunk makes
    // the flag's index valid.
    if (std::memcmp(head + 4, "iTXt", 4) == 0 && length > sizeof kKeyword + 2) {
      const std::string chunk = ReadText(in, length);
      if (chunk.compare(0, sizeof kKeyword, kKeyword, sizeof kKeyword) == 0) {
        // Compression flag and method, then a language tag and a translated keyword, each ending in zero.
        const bool compressed = chunk[sizeof kKeyword] != 0;
        // The language tag starts at index 20. When it and the translated keyword are both empty,
        // their zeros are at 20 and 21 and the text starts at 22.
        std::size_t at = chunk.find('\0', sizeof kKeyword + 2);
        if (at != std::string::npos) at = chunk.find('\0', at + 1);
        if (at == std::string::npos) return {};
        const std::string text = chunk.substr(at + 1);
        return compressed ? Inflate(text) : text;
      }
      in.seekg(4, std::ios::cur);  // the chunk's CRC
      continue;
    }
    // Widened to streamoff first, since adding 4 to a length near the 32-bit limit would wrap.
    in.seekg(std::streamoff{length} + 4, std::ios::cur);
  }
  return {};
}

std::string FromPhotoshop(std::ifstream& in) {
  uint8_t header[26];
  uint8_t length[4];
  if (!ReadBytes(in, header, 26) || std::memcmp(header, "8BPS", 4) != 0) return {};
  // The colour mode data, then the image resources.
  if (!ReadBytes(in, length, 4)) return {};
  in.seekg(BigEndian(length, 4), std::ios::cur);
  if (!ReadBytes(in, length, 4)) return {};
  int64_t left = BigEndian(length, 4);
  uint8_t resource[6];
  // A resource with no name and no data takes 12 bytes: signature 4, id 2, padded name 2, size 4.
  // Counting left down keeps the walk from running on into the section after the resources.
  while (left > 12 && ReadBytes(in, resource, 6) && std::memcmp(resource, "8BIM", 4) == 0) {
    const uint32_t id = BigEndian(resource + 4, 2);
    uint8_t nameLength = 0;
    if (!ReadBytes(in, &nameLength, 1)) return {};
    // A name of 0 characters takes 2 bytes, one of 3 takes 4, and one of 4 takes 6. The seek below
    // is one less because the length byte has been read.
    const uint32_t namePadded = (nameLength + 2u) & ~1u;  // the length byte and the name, to an even size
    in.seekg(namePadded - 1, std::ios::cur);
    if (!ReadBytes(in, length, 4)) return {};
    const uint32_t size = BigEndian(length, 4);
    if (id == 1060) return ReadText(in, size);
    // Data of odd size is followed by one padding byte that the size doesn't count.
    in.seekg(std::streamoff{size} + (size & 1), std::ios::cur);
    left -= 6 + namePadded + 4 + size + (size & 1);
  }
  return {};
}

std::string FromTiff(const std::string& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // Damage is the reader's to report; here it only means no packet.
  TIFFOpenOptionsSetErrorHandlerExtR(
      options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(
      options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpenExt(path.c_str(), "r", options), TIFFClose);
  // libtiff has taken what it needs from the options by now, so they can go whether or not the
  // open succeeded.
  TIFFOpenOptionsFree(options);
  uint32_t count = 0;
  const char* data = nullptr;
  if (!tiff || TIFFGetField(tiff.get(), TIFFTAG_XMLPACKET, &count, &data) != 1 || !data) return {};
  // The bytes belong to the TIFF handle, so they are copied before it closes. The count is passed
  // because the tag's data need not end in a zero.
  return std::string(data, count);
}

}  // namespace

std::string ReadXmpPacket(const std::string& path, TSourceKind kind) {
  // Handled before the stream is opened because libtiff opens the file itself.
  if (kind == skTiff) return FromTiff(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  switch (kind) {
    case skJpeg:
      return FromJpeg(in);
    case skPng:
      return FromPng(in);
    case skPsd:
      return FromPhotoshop(in);
    default:
      return {};
  }
}

}  // namespace pyratile
