// Writes the seed corpus of the SNA fuzz targets from the reference frames of the unit tests:
// each frame whole (link), the information field of each UI frame (nlp), the data of each NLP
// that opens with a TH (session), and each RU with what it carries (ru).
//
//   sna_fuzz_seeds FOLDER      (FOLDER/link, FOLDER/nlp, FOLDER/session, FOLDER/ru)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "reference_frames.h"

namespace {

using tavrin::sna::ByteView;

bool write(const std::filesystem::path& folder, const std::string& name, ByteView bytes) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin::sna;
  if (argc != 2) {
    std::fprintf(stderr, "usage: sna_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  bool ok = true;
  for (const auto& frame : testing::reference_frames()) {
    char name[16];
    std::snprintf(name, sizeof name, "frame-%02d", frame.number);
    const Bytes bytes = testing::encode_frame(frame.model);
    ok &= write(root / "link", name, bytes);
    const auto llc = decode_llc(bytes);
    if (!llc || llc->header.kind != LlcKind::kUi) continue;
    ok &= write(root / "nlp", name, llc->information);
    const auto nlp = decode_nlp(llc->information);
    if (!nlp || !nlp->thdr.start_of_message || nlp->data.empty()) continue;
    const auto piu = decode_piu(nlp->data);
    if (!piu) {
      ok &= write(root / "ru", name, nlp->data);  // Route Setup
      continue;
    }
    ok &= write(root / "session", name, nlp->data);
    if (!piu->ru.empty()) ok &= write(root / "ru", name, piu->ru);
  }
  if (!ok) std::fprintf(stderr, "sna_fuzz_seeds: cannot write under %s\n", root.c_str());
  return ok ? 0 : 1;
}
