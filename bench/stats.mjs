// The summaries the JavaScript benchmarks report, defined as bench/timing.h defines them.

/** The value below which p percent of the values lie (p = 50: the median). */
export const percentile = (values, p) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];

export const median = (values) => percentile(values, 50);
