import { charactersOf, isSingleLetter, type SearchFields } from "./search-fields";

// Which frames a non-empty query matches, and by which tests. This is the part of a keystroke
// that reads every frame's text, so it remembers what it found for the previous query over the
// same frames: typing on extends the query, and a field that did not hold the shorter text
// cannot hold the longer one, nor can a longer term occur where its shorter form did not. Each
// field's character set rules out most fields a piece cannot occur in without reading them, and
// answers a single letter outright.
//
// Terms hold no blanks, so a term occurs in the five fields joined by blanks exactly when it
// occurs in one of them; and when q occurs in a field, every term does. The fields are
// therefore searched one by one and never joined.

/** Bits of the whole-query tests in label order: exact frame, frame, page, file, text, tag. */
export const EXACT_NAME = 1;
const NAME = 2;
const PAGE = 4;
const FILE = 8;
const TEXT = 16;
const TAGS = 32;
const IN_A_FIELD = NAME | PAGE | FILE | TEXT | TAGS;
export const ALL_LABELS = 63;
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
  /** The whole-query bits of each frame. */
  found: Uint8Array;
  /** Where q may first occur in each frame's text: at or before its first occurrence. */
  textAt: Int32Array;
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
  const textAt = new Int32Array(count);
  const termHits = terms.length > MAX_REMEMBERED_TERMS ? undefined : new Uint32Array(count);
  const positions = new Int32Array(count);
  const relevances = new Int32Array(count);
  const scores = new Float64Array(count);
  const masks = new Uint8Array(count);
  let matched = 0;

  for (let i = 0; i < count; i += 1) {
    const f = fields[i];
    // The fields that may still hold q: those that held the previous query when q contains it.
    const open = narrows ? known.found[i] & IN_A_FIELD : IN_A_FIELD;
    let hit = 0;
    textAt[i] = -1;
    if (open === 0 || (f.allChars & qChars) !== qChars || (terms.length === 1 && plans[0].absentIn(i))) {
      // q occurs in no field.
    } else if (letter) {
      hit = letterHolding(f, qChars);
      if (hit & TEXT) textAt[i] = 0;
    } else {
      hit = fieldsHolding(f, q, qChars, open);
      if (hit & TEXT) {
        // The text is by far the longest field: a longer query resumes where the shorter one was first found.
        const at = f.text.indexOf(q, resumes ? Math.max(0, known.textAt[i]) : 0);
        if (at < 0) hit &= ~TEXT;
        else textAt[i] = at;
      }
    }
    found[i] = hit;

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

    let relevance = WEIGHT_BY_MASK[hit];
    if (occurring === terms.length) relevance += 18 * terms.length;
    if (occurring > 0) relevance += 8 * occurring;
    if (relevance > 0) {
      positions[matched] = i;
      relevances[matched] = relevance;
      scores[matched] = relevance + f.recency;
      masks[matched] = hit;
      matched += 1;
    }
  }

  previous = { fields, q, terms, found, textAt, termHits };
  return { count: matched, positions, relevances, scores, masks };
}

/** Which fields hold a single letter a–z: their character sets say. */
function letterHolding(f: SearchFields, letter: number): number {
  let found = 0;
  if (f.nameChars & letter) found |= f.name.length === 1 ? EXACT_NAME | NAME : NAME;
  if (f.pageChars & letter) found |= PAGE;
  if (f.fileChars & letter) found |= FILE;
  if (f.textChars & letter) found |= TEXT;
  if (f.tagsChars & letter) found |= TAGS;
  return found;
}

/**
 * Which of the open fields hold q whole; a field whose characters cannot make q is not read. The
 * text is only ruled in here (its bit means it may hold q): the caller searches it.
 */
function fieldsHolding(f: SearchFields, q: string, qChars: number, open: number): number {
  let found = 0;
  if (open & NAME && (f.nameChars & qChars) === qChars && f.name.includes(q)) {
    found |= f.name.length === q.length ? EXACT_NAME | NAME : NAME;
  }
  if (open & PAGE && (f.pageChars & qChars) === qChars && f.page.includes(q)) found |= PAGE;
  if (open & FILE && (f.fileChars & qChars) === qChars && f.file.includes(q)) found |= FILE;
  if (open & TEXT && (f.textChars & qChars) === qChars) found |= TEXT;
  if (open & TAGS && (f.tagsChars & qChars) === qChars && f.tags.includes(q)) found |= TAGS;
  return found;
}

/** Whether a term (no blanks) occurs in any field. */
function termOccurs(f: SearchFields, term: string, chars: number, letter: boolean): boolean {
  if ((f.allChars & chars) !== chars) return false;
  // A letter's bit is exact in every field's set.
  if (letter) return true;
  return (
    ((f.textChars & chars) === chars && f.text.includes(term)) ||
    ((f.nameChars & chars) === chars && f.name.includes(term)) ||
    ((f.pageChars & chars) === chars && f.page.includes(term)) ||
    ((f.fileChars & chars) === chars && f.file.includes(term)) ||
    ((f.tagsChars & chars) === chars && f.tags.includes(term))
  );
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
  const occurs = (f: SearchFields) => termOccurs(f, term, chars, letter);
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
