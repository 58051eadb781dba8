// korvel-vault-gen DIR [NOTES] [SEED]: writes a deterministic test vault.
#include <cstdio>
#include <cstdlib>

#include "vault_gen.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: korvel-vault-gen DIR [NOTES] [SEED]\n");
    return 2;
  }
  korvel::bench::VaultShape shape;
  // The number of hub linkers keeps its default, so with 500 notes all 499 others link to the hub.
  if (argc > 2) shape.notes = std::strtoull(argv[2], nullptr, 10);
  if (argc > 3) shape.seed = std::strtoull(argv[3], nullptr, 10);
  auto stats = korvel::bench::generate_vault(argv[1], shape);
  // Megabytes are decimal: 30,000,000 bytes print as 30.0 MB.
  std::printf("%zu notes, %.1f MB in %s\n", stats.files, stats.bytes / 1e6, argv[1]);
  return 0;
}
