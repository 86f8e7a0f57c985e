/*
 * Sorts indices by time and name, picks the best in that order, then walks back from the newest to
 * list the removals; the runs themselves are untouched.
 */
#include "hosts/core/keeping.h"

#include <algorithm>
#include <numeric>

namespace rovenda {

Keeping keepingOf(std::span<const KeptRun> runs, std::size_t last) {
    Keeping k;
    k.order.resize(runs.size());
    std::iota(k.order.begin(), k.order.end(), std::size_t{0});
    std::stable_sort(k.order.begin(), k.order.end(), [&](std::size_t a, std::size_t b) {
        if (runs[a].written != runs[b].written) return runs[a].written < runs[b].written;
        return runs[a].name < runs[b].name;
    });
    for (const std::size_t i : k.order)
        if (runs[i].score && (!k.best || *runs[i].score > *runs[*k.best].score)) k.best = i;
    // The last `last` runs stay, counted from the newest; the best stays besides them.
    std::size_t newer = 0;
    for (auto it = k.order.rbegin(); it != k.order.rend(); ++it) {
        if (*it == k.best) continue;
        // An open run takes up a place too. With `last` 2, five closed runs and run 1 best: 4 and
        // 3 stay, 2 and 0 go.
        if (++newer > last && !runs[*it].open) k.removed.push_back(*it);
    }
    std::reverse(k.removed.begin(), k.removed.end());
    return k;
}

}  // namespace rovenda
