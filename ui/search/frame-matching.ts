import { charactersOf, isSingleLetter, readTable, type FieldTable } from "./search-fields";

// Which frames a non-empty query matches, and by which tests. This is the part of a keystroke
// that reads every frame's text, so it remembers what it found for the previous query over the
// same frames: typing on extends the query, and a field that did not hold the shorter text
// cannot hold the longer one, nor can a longer term occur where its shorter form did not. Where
// the shorter text first stood in a frame's text also bounds where the longer one can first
// stand, so the text is read on from there. The character sets of a frame's name, text and tags
// rule out most of those fields a piece cannot occur in without reading them, and answer a
// single letter outright.
//
// Terms hold no blanks, so a term occurs in the five fields joined by blanks exactly when it
// occurs in one of them; and when q occurs in a field, every term does. The fields are
// therefore searched one by one and never joined. Page and file names are shared by many frames,
// so each distinct name is searched once for the query (and once for each term that needs it),
// and frames look their answer up.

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
/** A piece's place in a text that does not hold it. */
const NOT_IN_TEXT = -1;
// Typing on mostly adds a letter that already follows q where it first stands. The characters
// after that place are kept, so such a keystroke confirms the longer query without reading the
// text, which lies scattered over the whole library and costs a cache miss per frame.
const AHEAD = 8;

/**
 * The frames a query matches. The arrays are the matcher's own and are filled again by the next
 * search: read them before searching again.
 */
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

/** What one search found in each frame, kept for the next. */
interface Found {
  /** The whole-query bits. */
  fields: Uint8Array;
  /** Where q first stands in the text, or NOT_IN_TEXT; for a single letter, 0 (at or before it). */
  textAt: Int32Array;
  /** Bit t set when term t occurred in some field (unused for queries with very many terms). */
  termHits: Uint32Array;
  /** A place at or before the last term's first place in the text, or NOT_IN_TEXT. */
  lastTermAt: Int32Array;
  /** How many characters after q's first place in the text `ahead` holds (0 when not known). */
  aheadCount: Uint8Array;
  /** The AHEAD characters after q's first place in each frame's text, AHEAD slots per frame. */
  ahead: Uint16Array;
}

interface Previous extends Found {
  table: FieldTable;
  q: string;
  terms: string[];
  remembersTerms: boolean;
}

let previous: Previous | undefined;
// Two sets of per-frame arrays, one holding the previous search's findings while the other is
// filled, and one set for the answer: a keystroke allocates nothing per frame.
let spare: Found | undefined;
let answer: Matches | undefined;

export function matchFrames(table: FieldTable, q: string): Matches {
  readTable(table);
  const { fields, nameChars, textChars, tagsChars, allChars, shortName, recency, pageOrdinal, fileOrdinal } = table;
  const count = fields.length;
  const terms = q.split(/\s+/);
  const last = terms.length - 1;
  const known = previous && previous.table === table ? previous : undefined;
  const inPage = holdersOf(table.pageTexts, q);
  const inFile = holdersOf(table.fileTexts, q);
  // Where the previous query sits in this one: the text cannot hold q before (its first place - shift).
  const shift = known ? q.indexOf(known.q) : -1;
  const narrows = shift >= 0;
  const remembersTerms = terms.length <= MAX_REMEMBERED_TERMS;
  const plans = terms.map((term, t) => termPlan(term, t === last, known, table));
  const allTerms = remembersTerms ? 2 ** terms.length - 1 : 0;
  const qChars = charactersOf(q);
  const letter = isSingleLetter(q);
  const single = terms.length === 1 ? plans[0] : undefined;
  // When q is the previous query and more, the characters typed since.
  // UTF-16 units, as the kept characters are: a character outside the basic plane is two.
  const typed =
    known && shift === 0
      ? Array.from({ length: q.length - known.q.length }, (_, j) => q.charCodeAt(known.q.length + j))
      : undefined;
  const typedCount = typed ? typed.length : 0;

  const now = freshFindings(count);
  const out = answerArrays(count);
  const { positions, relevances, scores, masks } = out;
  let matched = 0;

  for (let i = 0; i < count; i += 1) {
    // The fields that may still hold q: those that held the previous query when q contains it.
    const open = narrows ? known!.fields[i] & IN_A_FIELD : IN_A_FIELD;
    let hit = 0;
    let textAt = NOT_IN_TEXT;
    let aheadCount = 0;
    if (open === 0 || (allChars[i] & qChars) !== qChars || (single !== undefined && single.absentIn(i))) {
      // q occurs in no field.
    } else if (letter) {
      if (nameChars[i] & qChars) hit |= shortName[i] ? EXACT_NAME | NAME : NAME;
      if (inPage[pageOrdinal[i]]) hit |= PAGE;
      if (inFile[fileOrdinal[i]]) hit |= FILE;
      if (textChars[i] & qChars) hit |= TEXT;
      if (tagsChars[i] & qChars) hit |= TAGS;
      if (hit & TEXT) textAt = 0;
    } else {
      // Each frame's record is read only when one of its fields must be: most keystrokes settle
      // most frames from the arrays alone.
      if (open & NAME && (nameChars[i] & qChars) === qChars) {
        const name = fields[i].name;
        if (name.includes(q)) hit |= name.length === q.length ? EXACT_NAME | NAME : NAME;
      }
      if (open & PAGE && inPage[pageOrdinal[i]]) hit |= PAGE;
      if (open & FILE && inFile[fileOrdinal[i]]) hit |= FILE;
      if (open & TAGS && (tagsChars[i] & qChars) === qChars && fields[i].tags.includes(q)) hit |= TAGS;
      if (open & TEXT && (textChars[i] & qChars) === qChars) {
        const kept = typed ? known!.aheadCount[i] : 0;
        if (typed && kept >= typedCount && followsInText(known!.ahead, i * AHEAD, typed)) {
          // Still where the previous query first stood: pass on what is known to follow.
          textAt = known!.textAt[i];
          for (let j = 0; j < kept - typedCount; j += 1) now.ahead[i * AHEAD + j] = known!.ahead[i * AHEAD + typedCount + j];
          aheadCount = kept - typedCount;
        } else {
          // The text is by far the longest field: read it from where q can first stand.
          const text = fields[i].text;
          const from = narrows ? Math.max(0, known!.textAt[i] - shift) : 0;
          textAt = text.startsWith(q, from) ? from : text.indexOf(q, from + 1);
          if (textAt >= 0) aheadCount = noteAhead(now.ahead, i * AHEAD, text, textAt + q.length);
        }
        if (textAt >= 0) hit |= TEXT;
      }
    }
    now.fields[i] = hit;
    now.textAt[i] = textAt;
    now.aheadCount[i] = aheadCount;

    let occurring = 0;
    let bits = 0;
    // For one term, q is the term; when q occurs whole, every term does and 0 bounds the last.
    let lastTermAt = single !== undefined ? textAt : 0;
    if (hit !== 0) {
      occurring = terms.length;
      bits = allTerms;
    } else if (single === undefined) {
      for (let t = 0; t <= last; t += 1) {
        const at = plans[t].placeIn(i, table);
        if (t === last) lastTermAt = at >= 0 ? at : NOT_IN_TEXT;
        if (at !== ABSENT) {
          occurring += 1;
          if (t < MAX_REMEMBERED_TERMS) bits |= 1 << t;
        }
      }
    }
    now.termHits[i] = bits;
    now.lastTermAt[i] = lastTermAt;

    let relevance = WEIGHT_BY_MASK[hit];
    if (occurring === terms.length) relevance += 18 * terms.length;
    if (occurring > 0) relevance += 8 * occurring;
    if (relevance > 0) {
      positions[matched] = i;
      relevances[matched] = relevance;
      scores[matched] = relevance + recency[i];
      masks[matched] = hit;
      matched += 1;
    }
  }

  if (previous) spare = previous;
  previous = { ...now, table, q, terms, remembersTerms };
  out.count = matched;
  return out;
}

/** 1 for each text holding `piece`, by place. */
function holdersOf(texts: readonly string[], piece: string): Uint8Array {
  const holds = new Uint8Array(texts.length);
  for (let k = 0; k < texts.length; k += 1) holds[k] = texts[k].includes(piece) ? 1 : 0;
  return holds;
}

/** Whether the characters kept at `at` begin with those typed. */
function followsInText(ahead: Uint16Array, at: number, typed: number[]): boolean {
  for (let j = 0; j < typed.length; j += 1) if (ahead[at + j] !== typed[j]) return false;
  return true;
}

/** Keeps up to AHEAD characters of `text` from `from` at `at`; answers how many there were. */
function noteAhead(ahead: Uint16Array, at: number, text: string, from: number): number {
  const count = Math.min(AHEAD, text.length - from);
  for (let j = 0; j < count; j += 1) ahead[at + j] = text.charCodeAt(from + j);
  return count;
}

/** The per-frame arrays not holding the previous search's findings, with room for `count`. */
function freshFindings(count: number): Found {
  let found = spare;
  spare = undefined;
  if (!found || found.fields.length < count) {
    found = {
      fields: new Uint8Array(count),
      textAt: new Int32Array(count),
      termHits: new Uint32Array(count),
      lastTermAt: new Int32Array(count),
      aheadCount: new Uint8Array(count),
      ahead: new Uint16Array(count * AHEAD),
    };
  }
  return found;
}

function answerArrays(count: number): Matches {
  if (!answer || answer.positions.length < count) {
    answer = {
      count: 0,
      positions: new Int32Array(count),
      relevances: new Int32Array(count),
      scores: new Float64Array(count),
      masks: new Uint8Array(count),
    };
  }
  return answer;
}

/** A term's answer in a frame where it occurs only outside the text. */
const OUTSIDE_TEXT = -2;
/** A term's answer in a frame where it does not occur. */
const ABSENT = -3;

interface TermPlan {
  /** True when the previous search shows the term cannot occur in frame i. */
  absentIn(i: number): boolean;
  /**
   * Where the term stands in frame i: a place at or before its first place in the text when the
   * text holds it, OUTSIDE_TEXT when only other fields do, ABSENT when none does.
   */
  placeIn(i: number, table: FieldTable): number;
}

/**
 * How to test one term: from the previous search's answer when it had the same term, pruned by
 * it when it had a shorter piece of the term, by reading the fields otherwise. A term holding
 * the previous query's last term is read in the text from where that one first stood.
 */
function termPlan(term: string, isLast: boolean, known: Previous | undefined, table: FieldTable): TermPlan {
  const chars = charactersOf(term);
  const letter = isSingleLetter(term);
  const hits = known?.remembersTerms ? known.termHits : undefined;
  const bitOf = (index: number) => (hits && index >= 0 && index < MAX_REMEMBERED_TERMS ? 1 << index : 0);
  const knownLast = known ? known.terms[known.terms.length - 1] : undefined;
  const knownLastAt = known?.lastTermAt;
  const sameBit = bitOf(known ? known.terms.indexOf(term) : -1);
  if (sameBit !== 0) {
    // Its place in the text is known only when it was the last term before too.
    const carried = isLast && term === knownLast ? knownLastAt : undefined;
    return {
      absentIn: (i) => (hits![i] & sameBit) === 0,
      placeIn: (i, table) => {
        if ((hits![i] & sameBit) === 0) return ABSENT;
        if (carried) return carried[i] === NOT_IN_TEXT ? OUTSIDE_TEXT : carried[i];
        return (table.textChars[i] & chars) === chars ? 0 : OUTSIDE_TEXT;
      },
    };
  }
  const withinBit = bitOf(known ? known.terms.findIndex((earlier) => term.includes(earlier)) : -1);
  const offset = knownLast !== undefined ? term.indexOf(knownLast) : -1;
  const absentIn = (i: number) => withinBit !== 0 && (hits![i] & withinBit) === 0;
  const inPage = holdersOf(table.pageTexts, term);
  const inFile = holdersOf(table.fileTexts, term);
  return {
    absentIn,
    placeIn: (i, table) => {
      if (absentIn(i) || (table.allChars[i] & chars) !== chars) return ABSENT;
      let at = NOT_IN_TEXT;
      if ((table.textChars[i] & chars) === chars) {
        if (letter) {
          at = 0;
        } else if (offset < 0) {
          at = table.fields[i].text.indexOf(term);
        } else if (knownLastAt![i] !== NOT_IN_TEXT) {
          at = table.fields[i].text.indexOf(term, Math.max(0, knownLastAt![i] - offset));
        }
      }
      if (at >= 0) return at;
      if (letter) return OUTSIDE_TEXT;
      const f = table.fields[i];
      const outside =
        ((table.nameChars[i] & chars) === chars && f.name.includes(term)) ||
        inPage[table.pageOrdinal[i]] === 1 ||
        inFile[table.fileOrdinal[i]] === 1 ||
        ((table.tagsChars[i] & chars) === chars && f.tags.includes(term));
      return outside ? OUTSIDE_TEXT : ABSENT;
    },
  };
}
