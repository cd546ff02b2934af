#pragma once
// --shard K/N: the part of a batch one of N tasks takes, so that N tasks over the same list share it
// without overlap or gap. Job runners hand each task its number (a Slurm array task, a Kubernetes
// indexed Job's pod, a GNU parallel slot); nothing here reads them.

#include <optional>
#include <string>
#include <vector>

namespace pyratile::cli {

struct Shard {
  unsigned Index = 0;  // K, from 0
  unsigned Count = 1;  // N
};

// "2/4" -> {2, 4}; empty unless K and N are whole numbers with 0 <= K < N.
std::optional<Shard> ParseShard(const std::string& text);

// The items at K, K + N, K + 2N, ... of items.
template <typename Item>
std::vector<Item> TakeShard(const std::vector<Item>& items, Shard shard) {
  std::vector<Item> taken;
  for (std::size_t i = shard.Index; i < items.size(); i += shard.Count) taken.push_back(items[i]);
  return taken;
}

}  // namespace pyratile::cli
