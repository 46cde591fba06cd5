// soundCardOrder: the one rule by which every sound server's cards get their device numbers.
//
// Cards with an ALSA card number come first, by that number, so that on a plain ALSA desktop device i
// is ALSA card i under every backend; the others follow in the server's own order. Ties keep the
// server's order (a card the server lists before a card-less group of the same number).
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Candidate: { Entry entry (with int alsaCard, -1 for none); size_t order (the server's order) }.
template <class Candidate>
auto inSoundCardOrder(std::vector<Candidate> all) {
  std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
    const bool aNumbered = a.entry.alsaCard >= 0;
    const bool bNumbered = b.entry.alsaCard >= 0;
    if (aNumbered != bNumbered) return aNumbered;
    if (aNumbered && a.entry.alsaCard != b.entry.alsaCard) return a.entry.alsaCard < b.entry.alsaCard;
    return a.order < b.order;
  });
  std::vector<decltype(Candidate::entry)> entries;
  entries.reserve(all.size());
  for (Candidate& c : all) entries.push_back(std::move(c.entry));
  return entries;
}
