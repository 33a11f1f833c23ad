// Script lines kept for later: read back whole wherever they were kept, in
// memory or in the scratch file, in any order.
#include "adopt/text_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace zolk::inspect {
namespace {

TEST(TextStore, GivesBackEveryPieceWhereverItWasKept) {
  struct Case {
    const char* what;
    std::size_t memory_bytes;
    bool spills;
  };
  const Case cases[] = {
      {"all in memory", std::size_t{1} << 30, false},
      {"nearly all in the scratch file", 100, true},
      {"in the file at once", 0, true},
  };
  for (const Case& c : cases) {
    TextStore store(c.memory_bytes);
    std::mt19937 random(7);
    std::vector<std::string> texts;
    std::vector<TextStore::Piece> pieces;
    // Lines of all lengths, one longer than a read of the file, and empty ones.
    for (int i = 0; i < 3000; ++i) {
      const std::size_t size = i == 1500 ? 200'000 : random() % 120;
      texts.push_back(std::string(size, static_cast<char>('a' + i % 26)) + std::to_string(i));
      if (i % 500 == 7) texts.back().clear();
      pieces.push_back(store.Append(texts.back()));
    }
    EXPECT_EQ(store.spilled(), c.spills) << c.what;
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i : order) ASSERT_EQ(store.Read(pieces[i]), texts[i]) << c.what << " " << i;
      std::shuffle(order.begin(), order.end(), random);
    }
  }
}

}  // namespace
}  // namespace zolk::inspect
