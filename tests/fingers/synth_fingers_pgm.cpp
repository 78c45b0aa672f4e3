// Writes synthetic fingers as PGM files for inspection:
//   synth_fingers_pgm --out DIR [--fingers 10] [--impressions 8] [--size 96x96]
//                     [--seed 1] [--raw16] [--masters] [--swipe] [--nonfinger]
// Files: fNN_<class>_master.pgm, fNN_<class>_iMM.pgm (and _raw.pgm with
// --raw16), fNN_<class>_swipe.pgm, nonfinger_<kind>.pgm.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fingers/synth_fingers.h"

namespace {

const char kUsage[] =
    "usage: synth_fingers_pgm --out DIR [--fingers N] [--impressions N] [--size WxH]\n"
    "                         [--seed S] [--raw16] [--masters] [--swipe] [--nonfinger]\n";

// A bad argument: the usage on stderr, exit status 2.
int Usage() {
  std::cerr << kUsage;
  return 2;
}

// --help: the usage and what is written, on stdout, exit status 0.
int Help() {
  std::cout << kUsage
            << "Writes synthetic fingers (defaults: 10 fingers, 8 impressions of 96x96, seed 1)\n"
               "into DIR, created when missing, as 8-bit PGM files:\n"
               "  fNN_<class>_iMM.pgm     impression MM of finger NN (both from 00)\n"
               "  fNN_<class>_iMM_raw.pgm its 16-bit raw frame (--raw16)\n"
               "  fNN_<class>_master.pgm  the finger's master print (--masters)\n"
               "  fNN_<class>_swipe.pgm   a swipe of it (--swipe)\n"
               "  nonfinger_<kind>.pgm    one frame of each non-finger kind (--nonfinger)\n"
               "and says how many PGM files it wrote. Exit status: 0; 1 when DIR or a file\n"
               "cannot be written; 2 for a bad argument.\n";
  return 0;
}

// Pads to at least two digits, so 7 gives "07" and 123 stays "123"; the 16-byte buffer holds any
// int.
std::string TwoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Counted by Save and, for raw frames written directly with WritePgm16, in main; the total is
// reported at exit.
int g_written = 0;  // files written so far

// Only a successful write is counted, and a failure is reported here so that callers only need to
// return 1.
bool Save(const std::string &path, const fingers::Frame &f) {
  if (!fingers::WritePgm(path, f.width, f.height, f.gray)) {
    std::cerr << "cannot write " << path << "\n";
    return false;
  }
  ++g_written;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string out;
  int n_fingers = 10, n_impressions = 8;
  fingers::SensorSize size{96, 96};
  uint64_t seed = 1;
  bool raw16 = false, masters = false, swipe = false, nonfinger = false;
  // Options are read left to right, so an invalid argument before --help exits with Usage before
  // --help is reached.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--help" || a == "-h") return Help();
    // A value option given as the last argument has no value, so it falls to the final else and
    // gets Usage; --seed goes through strtoull base 0, so "0x10" is read as 16.
    if (a == "--out" && has_value) out = argv[++i];
    else if (a == "--fingers" && has_value) n_fingers = std::atoi(argv[++i]);
    else if (a == "--impressions" && has_value) n_impressions = std::atoi(argv[++i]);
    else if (a == "--seed" && has_value) seed = std::strtoull(argv[++i], nullptr, 0);
    else if (a == "--size" && has_value) {
      // "128x64" sets width 128 and height 64; "128" alone matches one field and is rejected.
      if (std::sscanf(argv[++i], "%dx%d", &size.width, &size.height) != 2) return Usage();
    } else if (a == "--raw16") raw16 = true;
    else if (a == "--masters") masters = true;
    else if (a == "--swipe") swipe = true;
    else if (a == "--nonfinger") nonfinger = true;
    else return Usage();
  }
  // atoi returns 0 for non-numeric text, so "--fingers abc" passes this check and writes no finger
  // files.
  if (out.empty() || n_fingers < 0 || n_impressions < 0) return Usage();

  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing, and a directory that
  // already exists leaves ec clear.
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::cerr << "synth_fingers_pgm: cannot create " << out << ": " << ec.message() << "\n";
    return 1;
  }
  // Any std::exception raised while generating or writing ends the run with status 1; files
  // already written stay in DIR.
  try {
    fingers::Variation variation;
    variation.raw16 = raw16;
    for (int f = 0; f < n_fingers; ++f) {
      const fingers::MasterFinger m = fingers::MakeMaster(fingers::PopulationFinger(seed, f));
      // For example, finger 3 gives a stem like DIR/f03_<class>; each impression, master and swipe
      // file name extends this stem.
      const std::string stem =
          out + "/f" + TwoDigits(f) + "_" + fingers::FingerClassName(m.params.finger_class);
      if (masters) {
        fingers::Frame mf;
        mf.width = m.width;
        mf.height = m.height;
        // Maps a ridge value v to 128 - 120v, so v = 0 gives mid gray 128, v = 1 gives dark 8 and
        // v = -1 gives light 248.
        for (float v : m.ridge) mf.gray.push_back(static_cast<uint8_t>(128 - 120 * v));
        if (!Save(stem + "_master.pgm", mf)) return 1;
      }
      for (int k = 0; k < n_impressions; ++k) {
        // Impression k of finger f takes its press seed from PressSeed(m, k), and every impression
        // shares one variation.
        const fingers::Impression imp = fingers::Render(
            m, fingers::RandomImpression(m, fingers::PressSeed(m, k), size, variation));
        const std::string name = stem + "_i" + TwoDigits(k);
        if (!Save(name + ".pgm", imp.frame)) return 1;
        if (raw16 && !fingers::WritePgm16(name + "_raw.pgm", imp.frame.width,
                                          imp.frame.height, imp.frame.raw,
                                          imp.params.sensor.raw_max)) {
          std::cerr << "cannot write " << name << "_raw.pgm\n";
          return 1;
        }
        // The raw file is written with WritePgm16 directly, not through Save, so it is counted
        // here.
        if (raw16) ++g_written;
      }
      if (swipe) {
        fingers::SwipeParams sp;
        sp.seed = fingers::PressSeed(m, 1000);
        // The swipe starts at the horizontal centre, 15% of the way down; a 200x300 master starts
        // at (100, 45).
        sp.start = {m.width / 2.0, m.height * 0.15};
        sp.lines = 500;
        if (!Save(stem + "_swipe.pgm", fingers::RenderSwipe(m, sp).frame)) return 1;
      }
    }
    if (nonfinger) {
      for (int k = 0; k < fingers::kNonFingerKinds; ++k) {
        fingers::NonFingerParams np;
        // Kind k is seeded with seed + k, so seed 1 gives 1, 2, 3 and so on, and each frame
        // matches the --size dimensions.
        np.seed = seed + static_cast<uint64_t>(k);
        np.kind = static_cast<fingers::NonFingerKind>(k);
        np.width = size.width;
        np.height = size.height;
        if (!Save(out + "/nonfinger_" + fingers::NonFingerKindName(np.kind) + ".pgm",
                  fingers::RenderNonFinger(np))) {
          return 1;
        }
      }
    }
  } catch (const std::exception &e) {
    std::cerr << "synth_fingers_pgm: " << e.what() << "\n";
    return 1;
  }
  std::cout << "synth_fingers_pgm: wrote " << g_written << " PGM files to " << out << "\n";
  return 0;
}
