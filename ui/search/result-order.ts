// Orders search results. Listings arrive newest first, so within one relevance the recency
// bonus already falls; grouping by relevance and checking that is far cheaper than sorting a
// whole library on every keystroke. Whenever the shortcut's conditions do not hold, a full
// stable sort gives the same order.

/** Positions 0…count-1 by score, highest first, equal scores in their given order. */
export function orderByScore(relevances: Int32Array, scores: Float64Array, count: number): Int32Array {
  // Counting sort by relevance, highest first, each level in its given order.
  let top = 0;
  for (let k = 0; k < count; k += 1) if (relevances[k] > top) top = relevances[k];
  const next = new Int32Array(top + 1);
  for (let k = 0; k < count; k += 1) next[relevances[k]] += 1;
  for (let level = top, at = 0; level >= 0; level -= 1) {
    const size = next[level];
    next[level] = at;
    at += size;
  }
  const order = new Int32Array(count);
  for (let k = 0; k < count; k += 1) order[next[relevances[k]]++] = k;
  // Scores must fall within a level and stay strictly below the level before it.
  for (let j = 1; j < count; j += 1) {
    const previous = order[j - 1];
    const k = order[j];
    const sameLevel = relevances[k] === relevances[previous];
    if (sameLevel ? scores[k] > scores[previous] : !(scores[k] < scores[previous])) {
      return Int32Array.from(stableSortDescending(Array.from(scores.subarray(0, count))));
    }
  }
  return order;
}

/** Positions by text, greatest first (plain code-unit comparison), equal texts in their given order. */
export function orderByTextDescending(keys: readonly string[]): number[] {
  let sorted = true;
  for (let i = 1; i < keys.length && sorted; i += 1) sorted = keys[i - 1] >= keys[i];
  return sorted ? keys.map((_, i) => i) : stableSortDescending(keys);
}

function stableSortDescending<K extends number | string>(keys: readonly K[]): number[] {
  return keys
    .map((_, i) => i)
    .sort((a, b) => (keys[a] < keys[b] ? 1 : keys[a] > keys[b] ? -1 : a - b));
}
