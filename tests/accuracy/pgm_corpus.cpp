/*
 * Lists a folder of impression files, parses their names, decodes 8-bit binary PGM and picks the
 * sensor size of a corpus. ListCorpus keeps the regular files whose names parse and sorts them
 * numerically. ReadPgm reads a whole file and hands its bytes to DecodePgm, which walks the header
 * with HeaderNumber and copies the pixel block. CorpusSensorSize and ReadSensorPgm build on
 * ReadPgm, so a read or decode error surfaces from them with the file named.
 */
#include "accuracy/pgm_corpus.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace accuracy {

namespace {

// Parses a decimal number of 1..9 digits filling s[begin, end).
bool Number(const std::string &s, size_t begin, size_t end, int *out) {
  // At most 9 digits keep v below 10^9, within int. An empty range fails, and leading zeros are
  // allowed, so "007" gives 7.
  if (end <= begin || end - begin > 9) return false;
  int v = 0;
  for (size_t i = begin; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Reads the next header number of a PGM at *pos, skipping white space and
// comments; false when there is none.
bool HeaderNumber(const std::string &b, size_t *pos, long *out) {
  size_t p = *pos;
  while (p < b.size()) {
    if (b[p] == '#') {
      while (p < b.size() && b[p] != '\n') ++p;
    } else if (std::isspace(static_cast<unsigned char>(b[p]))) {
      ++p;
    } else {
      break;
    }
  }
  const size_t start = p;
  long v = 0;
  // Digits stop at 9. A tenth digit right after them makes the check below fail, so an overlong
  // number is refused rather than truncated.
  while (p < b.size() && std::isdigit(static_cast<unsigned char>(b[p])) && p - start < 9) {
    v = v * 10 + (b[p] - '0');
    ++p;
  }
  if (p == start || (p < b.size() && std::isdigit(static_cast<unsigned char>(b[p])))) return false;
  *pos = p;
  *out = v;
  return true;
}

}  // namespace

std::string CorpusEntry::Name() const {
  return std::to_string(finger) + "_" + std::to_string(impression);
}

bool ParseCorpusName(const std::string &file_name, int *finger, int *impression) {
  const std::string ext = ".pgm";
  // ".pgm" alone is no longer than the extension and is refused.
  if (file_name.size() <= ext.size() ||
      file_name.compare(file_name.size() - ext.size(), ext.size(), ext) != 0) {
    return false;
  }
  const size_t stem_end = file_name.size() - ext.size();
  // The first underscore splits the stem. In "1_1_raw.pgm" the impression part "1_raw" fails
  // Number, and in "_1.pgm" the finger part is empty.
  const size_t us = file_name.find('_');
  if (us == std::string::npos || us > stem_end) return false;
  return Number(file_name, 0, us, finger) && Number(file_name, us + 1, stem_end, impression);
}

std::vector<CorpusEntry> ListCorpus(const std::string &dir) {
  std::vector<CorpusEntry> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) throw std::runtime_error("cannot read folder " + dir + ": " + ec.message());
  for (const auto &e : it) {
    CorpusEntry c;
    // A directory error counts as not regular, so the entry is skipped, as are folders named like
    // impressions.
    if (!e.is_regular_file(ec)) continue;
    if (!ParseCorpusName(e.path().filename().string(), &c.finger, &c.impression)) continue;
    c.path = e.path().string();
    entries.push_back(std::move(c));
  }
  if (entries.empty()) throw std::runtime_error("no <finger>_<impression>.pgm file in " + dir);
  // Directory iteration order is unspecified, and the sort is numeric, so 2_2 precedes 2_10 and
  // finger 2 precedes finger 10.
  std::sort(entries.begin(), entries.end(), [](const CorpusEntry &a, const CorpusEntry &b) {
    return a.finger != b.finger ? a.finger < b.finger : a.impression < b.impression;
  });
  return entries;
}

bool DecodePgm(const std::string &bytes, GrayImage *image, std::string *error) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '5') {
    *error = "not a binary PGM (P5)";
    return false;
  }
  size_t pos = 2;
  long w = 0, h = 0, maxval = 0;
  if (!HeaderNumber(bytes, &pos, &w) || !HeaderNumber(bytes, &pos, &h) ||
      !HeaderNumber(bytes, &pos, &maxval)) {
    *error = "bad PGM header";
    return false;
  }
  // Each side is capped at 4096, so w * h stays at most 16M.
  if (w < 1 || h < 1 || w > 4096 || h > 4096) {
    *error = "PGM size out of range";
    return false;
  }
  if (maxval < 1 || maxval > 255) {
    *error = "not an 8-bit PGM";
    return false;
  }
  // Exactly one white-space byte ends the header.
  if (pos >= bytes.size() || !std::isspace(static_cast<unsigned char>(bytes[pos]))) {
    *error = "bad PGM header";
    return false;
  }
  // Pixels start right after that one byte, even when the next byte is white space. For example,
  // "255\n\n\x07" yields the pixels 10 and 7.
  ++pos;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  // Bytes past the n pixels are ignored.
  if (bytes.size() - pos < n) {
    *error = "PGM pixel block too short";
    return false;
  }
  image->width = static_cast<int>(w);
  image->height = static_cast<int>(h);
  image->pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                       bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
  return true;
}

GrayImage ReadPgm(const std::string &path) {
  // errno is cleared so that a stale value is not reported; when opening fails without setting it,
  // "unknown error" is used.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot open " + path + ": " +
                             (errno != 0 ? std::strerror(errno) : "unknown error"));
  }
  std::ostringstream s;
  s << in.rdbuf();
  GrayImage img;
  std::string error;
  if (!DecodePgm(s.str(), &img, &error)) throw std::runtime_error(path + ": " + error);
  return img;
}

void CorpusSensorSize(const std::vector<CorpusEntry> &corpus, int *width, int *height) {
  // Each size with its count, in the order of its first impression.
  std::vector<std::pair<std::pair<int, int>, size_t>> sizes;
  for (const CorpusEntry &e : corpus) {
    // Every impression is read in full, and the first one that fails to read or decode throws with
    // its name.
    const GrayImage img = ReadPgm(e.path);
    const std::pair<int, int> size(img.width, img.height);
    auto it = std::find_if(sizes.begin(), sizes.end(),
                           [&](const auto &s) { return s.first == size; });
    if (it == sizes.end()) {
      sizes.emplace_back(size, 1);
    } else {
      ++it->second;
    }
  }
  if (sizes.empty()) throw std::runtime_error("no impression to take the sensor size from");
  auto most = sizes.begin();
  for (auto it = sizes.begin(); it != sizes.end(); ++it) {
    // The strict comparison keeps the earliest size on a tie. For sides {12, 96, 8, 96, 8}, 96 and
    // 8 both count 2, and 96 wins because it was seen first.
    if (it->second > most->second) most = it;
  }
  *width = most->first.first;
  *height = most->first.second;
}

GrayImage ReadSensorPgm(const std::string &path, int width, int height) {
  GrayImage img = ReadPgm(path);
  if (img.width != width || img.height != height) {
    throw std::runtime_error(path + ": " + std::to_string(img.width) + "x" +
                             std::to_string(img.height) + ", not the sensor's " +
                             std::to_string(width) + "x" + std::to_string(height));
  }
  return img;
}

}  // namespace accuracy
