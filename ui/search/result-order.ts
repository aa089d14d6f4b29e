// Orders search results. Listings arrive newest first, so within one relevance the recency
// bonus already falls; grouping by relevance and checking that is far cheaper than sorting a
// whole library on every keystroke. Whenever the shortcut's conditions do not hold, a full
// stable sort gives the same order.

/** Positions by score, highest first, equal scores in their given order. */
export function orderByScore(relevances: readonly number[], scores: readonly number[]): number[] {
  const groups = new Map<number, number[]>();
  for (let k = 0; k < relevances.length; k += 1) {
    const group = groups.get(relevances[k]);
    if (group) group.push(k);
    else groups.set(relevances[k], [k]);
  }
  const levels = [...groups.keys()].sort((a, b) => b - a);
  const order: number[] = [];
  let previousLowest = Infinity;
  for (const level of levels) {
    const group = groups.get(level)!;
    // Scores must fall within the group and stay strictly below the group before it.
    if (!(scores[group[0]] < previousLowest)) return stableSortDescending(scores);
    for (let j = 1; j < group.length; j += 1) {
      if (scores[group[j]] > scores[group[j - 1]]) return stableSortDescending(scores);
    }
    previousLowest = scores[group[group.length - 1]];
    for (const k of group) order.push(k);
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
