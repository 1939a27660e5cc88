// Seeded mutations of valid text files, for the tests that feed a reader thousands of
// damaged inputs: every outcome must be a value or a clear stop, never a crash, a hang or an
// exception of another kind (the sanitizers watch the rest).
#pragma once

#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace hs::testing {

// One to four random edits of text: bytes flipped, inserted or deleted, lines dropped,
// doubled or swapped, numbers made huge, NUL, tab and CR bytes planted, the end cut off.
inline std::string mutate(std::string text, std::mt19937& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? std::size_t(0) : std::size_t(rng() % n); };
  static const char* const kPlants[] = {"1e999", "-1e999", "1+736", "99999999999999999999", "NaN", "-0",
                                        "\t", "\r", "", "*****", ".", "E", "+", " "};
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
      if (i == text.size() || text[i] == '\n') {
        lines.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    auto join = [&] {
      std::string t;
      for (std::size_t i = 0; i < lines.size(); ++i) t += lines[i] + (i + 1 < lines.size() ? "\n" : "");
      return t;
    };
    switch (rng() % 9) {
      case 0:
        if (!text.empty()) text[pick(text.size())] = static_cast<char>(rng() % 256);
        break;
      case 1: text.insert(pick(text.size() + 1), 1, static_cast<char>(rng() % 256)); break;
      case 2:
        if (!text.empty()) text.erase(pick(text.size()), 1 + pick(8));
        break;
      case 3:
        if (!lines.empty()) lines.erase(lines.begin() + static_cast<long>(pick(lines.size())));
        text = join();
        break;
      case 4:
        if (!lines.empty()) {
          std::size_t i = pick(lines.size());
          lines.insert(lines.begin() + static_cast<long>(i), lines[i]);
        }
        text = join();
        break;
      case 5:
        if (lines.size() > 1) std::swap(lines[pick(lines.size())], lines[pick(lines.size())]);
        text = join();
        break;
      case 6: {
        const std::size_t n = sizeof kPlants / sizeof kPlants[0];
        const std::size_t k = pick(n);
        std::string plant = k == 8 ? std::string(1, '\0') : std::string(kPlants[k]);  // "" stands for NUL
        std::size_t at = pick(text.size() + 1);
        if (rng() % 2 && at + plant.size() <= text.size()) text.replace(at, plant.size(), plant);
        else text.insert(at, plant);
        break;
      }
      case 7: text.resize(pick(text.size() + 1)); break;
      default:
        if (!text.empty()) {  // a digit changed: values stay numbers but move
          std::size_t at = pick(text.size());
          if (std::isdigit(static_cast<unsigned char>(text[at]))) text[at] = static_cast<char>('0' + rng() % 10);
        }
        break;
    }
  }
  return text;
}

}  // namespace hs::testing
