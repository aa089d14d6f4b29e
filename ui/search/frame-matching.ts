import { charactersOf, isSingleLetter, type SearchFields } from "./search-fields";

// Which frames a non-empty query matches, and by which tests. This is the part of a keystroke
// that reads every frame's text, so it remembers what it found for the previous query over the
// same frames: typing on extends the query, and a frame that did not hold the shorter text
// cannot hold the longer one, nor can a longer term occur where its shorter form did not. Each
// field's character set rules out most fields a piece cannot occur in without reading them, and
// answers a single letter outright.

/** Bits of the whole-query tests in label order: exact frame, frame, page, file, text, tag. */
export const EXACT_NAME = 1;
const FIELD_BITS = [2, 4, 8, 16, 32];
export const ALL_LABELS = 63;
/** Set when q occurs anywhere in the joined fields; every term then occurs too. */
const IN_JOINED = 64;
const WEIGHTS = [120, 80, 45, 30, 25, 35];
const WEIGHT_BY_MASK = Array.from({ length: 64 }, (_, mask) =>
  WEIGHTS.reduce((sum, weight, bit) => (mask & (1 << bit) ? sum + weight : sum), 0),
);
const MAX_REMEMBERED_TERMS = 31;

export interface Matches {
  /** How many frames match; the arrays below hold one entry per match from the start. */
  count: number;
  /** Positions of the matching frames, in the given order. */
  positions: Int32Array;
  relevances: Int32Array;
  scores: Float64Array;
  /** Which whole-query tests held (bits as above). */
  masks: Uint8Array;
}

interface Previous {
  fields: readonly SearchFields[];
  q: string;
  terms: string[];
  found: Uint8Array;
  firstAt: Int32Array;
  /** Bit t set when term t occurred; absent for queries with very many terms. */
  termHits: Uint32Array | undefined;
}

let previous: Previous | undefined;

export function matchFrames(fields: readonly SearchFields[], q: string): Matches {
  const terms = q.split(/\s+/);
  const known = previous && previous.fields === fields ? previous : undefined;
  const narrows = known !== undefined && q.includes(known.q);
  const resumes = narrows && q.startsWith(known.q);
  const plans = terms.map((term) => termPlan(term, known));
  const allTerms = terms.length > MAX_REMEMBERED_TERMS ? 0 : 2 ** terms.length - 1;
  const qChars = charactersOf(q);
  const letter = isSingleLetter(q);

  const count = fields.length;
  const found = new Uint8Array(count);
  const firstAt = new Int32Array(count);
  const termHits = terms.length > MAX_REMEMBERED_TERMS ? undefined : new Uint32Array(count);
  const positions = new Int32Array(count);
  const relevances = new Int32Array(count);
  const scores = new Float64Array(count);
  const masks = new Uint8Array(count);
  let matched = 0;

  for (let i = 0; i < count; i += 1) {
    const f = fields[i];
    let at = -1;
    let hit = 0;
    const ruledOut =
      (f.joinedChars & qChars) !== qChars ||
      (narrows && (known.found[i] & IN_JOINED) === 0) ||
      (terms.length === 1 && plans[0].absentIn(i));
    if (ruledOut) {
      // q does not occur.
    } else if (letter) {
      hit = letterHolding(f, qChars);
      // Any place up to the first occurrence is where a longer query may resume its search.
      at = 0;
    } else {
      at = f.joined.indexOf(q, resumes ? known.firstAt[i] : 0);
      if (at >= 0) hit = fieldsHolding(f, q, qChars, at);
    }
    found[i] = hit;
    firstAt[i] = at;

    let occurring = 0;
    let bits = 0;
    if (hit !== 0) {
      occurring = terms.length;
      bits = allTerms;
    } else if (terms.length > 1) {
      for (let t = 0; t < terms.length; t += 1) {
        if (plans[t].occursIn(i, f)) {
          occurring += 1;
          if (t < MAX_REMEMBERED_TERMS) bits |= 1 << t;
        }
      }
    }
    if (termHits) termHits[i] = bits;

    let relevance = WEIGHT_BY_MASK[hit & ALL_LABELS];
    if (occurring === terms.length) relevance += 18 * terms.length;
    if (occurring > 0) relevance += 8 * occurring;
    if (relevance > 0) {
      positions[matched] = i;
      relevances[matched] = relevance;
      scores[matched] = relevance + f.recency;
      masks[matched] = hit & ALL_LABELS;
      matched += 1;
    }
  }

  previous = { fields, q, terms, found, firstAt, termHits };
  return { count: matched, positions, relevances, scores, masks };
}

/** Which fields hold a single letter a–z that occurs in the frame: their character sets say. */
function letterHolding(f: SearchFields, letter: number): number {
  let found = IN_JOINED;
  for (let field = 0; field < FIELD_BITS.length; field += 1) {
    if ((fieldCharacters(f, field) & letter) !== 0) found |= FIELD_BITS[field];
  }
  if (f.nameEnd === 1 && (f.nameChars & letter) !== 0) found |= EXACT_NAME;
  return found;
}

/**
 * Given the first occurrence of q in the joined fields, which fields hold q whole. Fields whose
 * characters cannot make q are passed over; otherwise the occurrence in hand is used while it
 * starts inside the field, so the text is read at most once.
 */
function fieldsHolding(f: SearchFields, q: string, qChars: number, first: number): number {
  let found = IN_JOINED;
  let at = first;
  let start = 0;
  for (let field = 0; field < FIELD_BITS.length; field += 1) {
    const end = fieldEnd(f, field);
    if ((fieldCharacters(f, field) & qChars) === qChars) {
      if (at < start) at = f.joined.indexOf(q, start);
      if (at < 0) return found;
      // The first occurrence from the field's start; if it does not end inside the field, no later one does.
      if (at + q.length <= end) {
        found |= FIELD_BITS[field];
        if (field === 0 && at === 0 && q.length === end) found |= EXACT_NAME;
      }
    }
    start = end + 1;
  }
  return found;
}

function fieldCharacters(f: SearchFields, field: number): number {
  switch (field) {
    case 0:
      return f.nameChars;
    case 1:
      return f.pageChars;
    case 2:
      return f.fileChars;
    case 3:
      return f.textChars;
    default:
      return f.tagsChars;
  }
}

function fieldEnd(f: SearchFields, field: number): number {
  switch (field) {
    case 0:
      return f.nameEnd;
    case 1:
      return f.pageEnd;
    case 2:
      return f.fileEnd;
    case 3:
      return f.textEnd;
    default:
      return f.joined.length;
  }
}

interface TermPlan {
  /** True when the previous search shows the term cannot occur in frame i. */
  absentIn(i: number): boolean;
  occursIn(i: number, f: SearchFields): boolean;
}

/** How to test one term: from the previous search's answer when it had the same term, pruned by
 * it when it had a shorter piece of the term, by reading the text otherwise. */
function termPlan(term: string, known: Previous | undefined): TermPlan {
  const chars = charactersOf(term);
  const letter = isSingleLetter(term);
  const occurs = (f: SearchFields) => (f.joinedChars & chars) === chars && (letter || f.joined.includes(term));
  const hits = known?.termHits;
  const bitOf = (index: number) => (index >= 0 && index < MAX_REMEMBERED_TERMS ? 1 << index : 0);
  const same = hits ? bitOf(known!.terms.indexOf(term)) : 0;
  if (hits && same !== 0) {
    return { absentIn: (i) => (hits[i] & same) === 0, occursIn: (i) => (hits[i] & same) !== 0 };
  }
  const within = hits ? bitOf(known!.terms.findIndex((earlier) => term.includes(earlier))) : 0;
  if (hits && within !== 0) {
    return {
      absentIn: (i) => (hits[i] & within) === 0,
      occursIn: (i, f) => (hits[i] & within) !== 0 && occurs(f),
    };
  }
  return { absentIn: () => false, occursIn: (_i, f) => occurs(f) };
}
